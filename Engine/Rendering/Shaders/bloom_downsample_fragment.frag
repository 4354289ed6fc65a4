#version 450
// Next smaller bloom level: a 13-tap filter of the level above (texture 0; bytes 0: its texel size).
#pragma sv_sampler(sourceTexture, 0)
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D sourceTexture;
layout(std140, binding = 0) uniform BloomDownsampleUniforms {
    vec4 texel;
} u_params;

vec3 tap(vec2 offset)
{
    return texture(sourceTexture, v_uv + offset * u_params.texel.xy).rgb;
}

void main()
{
    vec3 inner = tap(vec2(-1, -1)) + tap(vec2(1, -1)) + tap(vec2(-1, 1)) + tap(vec2(1, 1));
    vec3 outer = tap(vec2(-2, -2)) + tap(vec2(2, -2)) + tap(vec2(-2, 2)) + tap(vec2(2, 2));
    vec3 cross = tap(vec2(-2, 0)) + tap(vec2(2, 0)) + tap(vec2(0, -2)) + tap(vec2(0, 2));
    vec3 color = tap(vec2(0)) * 0.125 + inner * 0.125 + outer * 0.03125 + cross * 0.0625;
    o_color = vec4(color, 1.0);
}
