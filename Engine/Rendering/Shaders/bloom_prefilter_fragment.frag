#version 450
// First bloom level: the scene colour (texture 0) averaged over the footprint of one level texel, keeping
// what lies above a soft threshold (bytes 0: threshold, knee, footprint in source texels). Function constant
// 0: the source is exactly twice the level on both axes.
#pragma sv_sampler(sourceTexture, 0)
#ifndef SV_FC_0
#define SV_FC_0 0
#endif
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D sourceTexture;
layout(std140, binding = 0) uniform BloomPrefilterUniforms {
    vec4 thresholdKneeFootprint;
} u_params;

void main()
{
#if SV_FC_0
    // The pixel centre falls on the corner of four source texels, each of the four taps below would land on
    // one texel centre: one bilinear tap at the corner averages the same four.
    vec3 color = texture(sourceTexture, v_uv).rgb;
#else
    vec2 d = u_params.thresholdKneeFootprint.z * 0.5 / vec2(textureSize(sourceTexture, 0));
    vec3 color = 0.25
        * (texture(sourceTexture, v_uv + vec2(-d.x, -d.y)).rgb + texture(sourceTexture, v_uv + vec2(d.x, -d.y)).rgb
            + texture(sourceTexture, v_uv + vec2(-d.x, d.y)).rgb + texture(sourceTexture, v_uv + vec2(d.x, d.y)).rgb);
#endif
    color = min(max(color, vec3(0.0)), vec3(64.0));
    float brightness = max(color.r, max(color.g, color.b));
    float threshold = u_params.thresholdKneeFootprint.x;
    float knee = max(u_params.thresholdKneeFootprint.y, 1e-4);
    float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee);
    float contribution = max(soft, brightness - threshold) / max(brightness, 1e-4);
    o_color = vec4(color * contribution, 1.0);
}
