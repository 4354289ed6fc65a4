#version 450
// First bloom level: the bright part of the scene colour (texture 0) above a soft threshold.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D sourceTexture;
layout(std140, binding = 0) uniform BloomPrefilterParams {
    vec4 thresholdKnee; // x: threshold, y: soft knee
} u_params;

void main()
{
    vec3 color = texture(sourceTexture, v_uv).rgb;
    float brightness = max(color.r, max(color.g, color.b));
    float threshold = u_params.thresholdKnee.x;
    float knee = max(threshold * u_params.thresholdKnee.y, 1e-4);
    float soft = clamp(brightness - threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee);
    float contribution = max(soft, brightness - threshold) / max(brightness, 1e-4);
    o_color = vec4(color * contribution, 1.0);
}
