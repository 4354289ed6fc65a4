#version 450
// Blends this frame's reflections (texture 0) with the reprojected history (texture 1) using the
// velocity (texture 2).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_reflection;

layout(binding = 0) uniform sampler2D currentTexture;
layout(binding = 1) uniform sampler2D historyTexture;
layout(binding = 2) uniform sampler2D velocityTexture;
layout(std140, binding = 0) uniform SSRTemporalParams {
    vec4 blendValid; // x: history weight, y: 1 when the history is valid
} u_params;

void main()
{
    vec4 current = texture(currentTexture, v_uv);
    vec2 previousUv = v_uv - texture(velocityTexture, v_uv).xy;
    float weight = u_params.blendValid.y > 0.5 && all(greaterThanEqual(previousUv, vec2(0.0)))
            && all(lessThanEqual(previousUv, vec2(1.0)))
        ? u_params.blendValid.x
        : 0.0;
    o_reflection = mix(current, texture(historyTexture, previousUv), weight);
}
