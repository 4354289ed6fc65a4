#version 450
// Adds the smaller bloom level (texture 0) into the larger one with a 3 x 3 tent (the pipeline blends
// additively; bytes 0: the source texel size and the tent radius in texels).
#pragma sv_sampler(sourceTexture, 0)
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D sourceTexture;
layout(std140, binding = 0) uniform BloomUpsampleUniforms {
    vec4 texelRadius;
} u_params;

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
