#version 450
// Adds the smaller bloom level (texture 0) into the larger one with a 3 x 3 tent (the pipeline blends
// additively; bytes 0: the source texel size and the tent radius in texels). Function constant 0: the target
// is exactly twice the source on both axes.
#pragma sv_sampler(sourceTexture, 0)
#ifndef SV_FC_0
#define SV_FC_0 0
#endif
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D sourceTexture;
layout(std140, binding = 0) uniform BloomUpsampleUniforms {
    vec4 texelRadius;
} u_params;

#if SV_FC_0
// At twice the size every pixel centre sits a quarter texel from a source centre, so the three bilinear taps
// of one axis touch four texels (for radii from 1 to 1.25 texels). Their weights fold into two bilinear taps
// per axis: the same sum from four fetches instead of nine.
void foldAxis(float centre, float radius, float texel, out vec2 position, out vec2 weight)
{
    float u = centre / texel - 0.5;
    float n = floor(u);
    float f = u - n;
    float extra = radius - 1.0;
    float a = (1.0 - f + extra) * 0.25;
    float b = (f - extra) * 0.25 + (1.0 - f) * 0.5;
    float c = f * 0.5 + (1.0 - f - extra) * 0.25;
    float e = (f + extra) * 0.25;
    weight = vec2(a + b, c + e);
    position = (vec2(n - 1.0 + b / weight.x, n + 1.0 + e / weight.y) + 0.5) * texel;
}

void main()
{
    vec2 px, wx, py, wy;
    foldAxis(v_uv.x, u_params.texelRadius.z, u_params.texelRadius.x, px, wx);
    foldAxis(v_uv.y, u_params.texelRadius.z, u_params.texelRadius.y, py, wy);
    vec3 sum = texture(sourceTexture, vec2(px.x, py.x)).rgb * (wx.x * wy.x)
        + texture(sourceTexture, vec2(px.y, py.x)).rgb * (wx.y * wy.x)
        + texture(sourceTexture, vec2(px.x, py.y)).rgb * (wx.x * wy.y)
        + texture(sourceTexture, vec2(px.y, py.y)).rgb * (wx.y * wy.y);
    o_color = vec4(sum, 1.0);
}
#else
void main()
{
    vec2 d = u_params.texelRadius.xy * u_params.texelRadius.z;
    vec3 sum = texture(sourceTexture, v_uv).rgb * 4.0;
    sum += (texture(sourceTexture, v_uv + vec2(-d.x, 0)).rgb + texture(sourceTexture, v_uv + vec2(d.x, 0)).rgb
               + texture(sourceTexture, v_uv + vec2(0, -d.y)).rgb + texture(sourceTexture, v_uv + vec2(0, d.y)).rgb)
        * 2.0;
    sum += texture(sourceTexture, v_uv + vec2(-d.x, -d.y)).rgb + texture(sourceTexture, v_uv + vec2(d.x, -d.y)).rgb
        + texture(sourceTexture, v_uv + vec2(-d.x, d.y)).rgb + texture(sourceTexture, v_uv + vec2(d.x, d.y)).rgb;
    o_color = vec4(sum / 16.0, 1.0);
}
#endif
