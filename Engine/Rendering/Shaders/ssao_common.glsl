// What the occlusion pass and the contact-shadow pass share: the depth (texture 0) and view-space normals
// (texture 1) at half size, the 64-byte block at bytes 1, and the short march towards the main light.
#include "post_frame.glsl"

layout(binding = 0) uniform sampler2D depthTexture;
layout(binding = 1) uniform sampler2D normalTexture;
layout(std140, binding = 1) uniform SSAOUniforms {
    vec4 radiusBiasStrengthFalloff;
    vec4 noiseScaleInverseSize;
    vec4 lightDirectionDistance; // towards the light in view space; contact distance
    vec4 contact;                // thickness, strength, steps, occlusion samples
} u_ao;

vec2 projectToUv(vec3 position)
{
    vec4 clip = u_frame.projection * vec4(position, 1.0);
    return vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
}

float sceneZ(vec2 uv)
{
    return viewPositionAt(uv, texture(depthTexture, uv).r).z;
}

// 1 - strength where a step towards the light passes just behind a nearer surface, else 1. `offset` (0..1)
// places the first step within its interval.
float contactShadowAt(vec3 position, vec3 normal, float offset)
{
    float contactStrength = u_ao.contact.y;
    vec3 towards = u_ao.lightDirectionDistance.xyz;
    // Surfaces turned away from the light get nothing from it: they stay open, so the half-size result does
    // not darken the lit side of an edge.
    if (!(contactStrength > 0.0 && dot(normal, towards) > 0.0))
        return 1.0;
    int steps = int(clamp(u_ao.contact.z, 1.0, 32.0));
    float stepLength = u_ao.lightDirectionDistance.w / float(steps);
    vec3 start = position + normal * 0.01;
    for (int i = 0; i < steps; ++i) {
        vec3 p = start + towards * stepLength * (float(i) + offset);
        vec2 uv = projectToUv(p);
        if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
            break;
        float gap = sceneZ(uv) - p.z;
        if (gap > 0.0 && gap < u_ao.contact.x)
            return 1.0 - contactStrength;
    }
    return 1.0;
}
