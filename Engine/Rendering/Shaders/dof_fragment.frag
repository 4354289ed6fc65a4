#version 450
// Depth of field: the scene colour (texture 0) blurred on a disc whose size follows the circle of
// confusion from depth (texture 1).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D depthTexture;
layout(std140, binding = 0) uniform DOFParams {
    vec4 focusRangeMaxNearFar; // focus distance, focus range, max radius in pixels, unused
    vec4 clipPlanes;           // near, far
} u_params;

const vec2 kDisc[12] = vec2[](vec2(1.0, 0.0), vec2(0.5, 0.866), vec2(-0.5, 0.866), vec2(-1.0, 0.0),
    vec2(-0.5, -0.866), vec2(0.5, -0.866), vec2(0.5, 0.0), vec2(0.25, 0.433), vec2(-0.25, 0.433),
    vec2(-0.5, 0.0), vec2(-0.25, -0.433), vec2(0.25, -0.433));

void main()
{
    float depth = texture(depthTexture, v_uv).r;
    float n = u_params.clipPlanes.x, f = max(u_params.clipPlanes.y, n + 1e-3);
    float linearDepth = n * f / max(f - depth * (f - n), 1e-6);
    float coc = clamp(abs(linearDepth - u_params.focusRangeMaxNearFar.x)
            / max(u_params.focusRangeMaxNearFar.y, 1e-3), 0.0, 1.0);
    vec2 radius = coc * u_params.focusRangeMaxNearFar.z / vec2(textureSize(colorTexture, 0));
    vec4 sum = texture(colorTexture, v_uv);
    for (int i = 0; i < 12; ++i)
        sum += texture(colorTexture, v_uv + kDisc[i] * radius);
    o_color = sum / 13.0;
}
