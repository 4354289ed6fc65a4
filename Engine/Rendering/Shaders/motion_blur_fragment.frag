#version 450
// Motion blur along the per-pixel velocity (texture 1, uv units) over the scene colour (texture 0).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D velocityTexture;
layout(std140, binding = 0) uniform MotionBlurParams {
    vec4 intensitySamples; // x: shutter fraction, y: sample count
} u_params;

void main()
{
    vec2 velocity = texture(velocityTexture, v_uv).xy * u_params.intensitySamples.x;
    int samples = int(clamp(u_params.intensitySamples.y, 1.0, 32.0));
    vec4 sum = vec4(0.0);
    for (int i = 0; i < samples; ++i) {
        float t = samples > 1 ? float(i) / float(samples - 1) - 0.5 : 0.0;
        sum += texture(colorTexture, clamp(v_uv - velocity * t, vec2(0.0), vec2(1.0)));
    }
    o_color = sum / float(samples);
}
