#version 450
// Ambient occlusion (red) and contact shadows towards the main light (green) at half size, 1 meaning open.
// Inputs: depth (texture 0), view-space normals (texture 1), the 4 x 4 rotation noise (texture 2, repeating
// through sampler 1) and the 64-byte block at bytes 1.
#pragma sv_sampler(depthTexture, 0)
#pragma sv_sampler(normalTexture, 0)
#pragma sv_sampler(noiseTexture, 1)
#include "post_frame.glsl"
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec2 o_ao;

layout(binding = 0) uniform sampler2D depthTexture;
layout(binding = 1) uniform sampler2D normalTexture;
layout(binding = 2) uniform sampler2D noiseTexture;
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

void main()
{
    float depth = texture(depthTexture, v_uv).r;
    if (depth >= 1.0) {
        o_ao = vec2(1.0);
        return;
    }
    vec3 position = viewPositionAt(v_uv, depth);
    vec3 normal = normalize(texture(normalTexture, v_uv).xyz * 2.0 - 1.0);
    vec2 random = texture(noiseTexture, v_uv * u_ao.noiseScaleInverseSize.xy).xy * 2.0 - 1.0;

    float occlusion = 1.0;
    float strength = u_ao.radiusBiasStrengthFalloff.z;
    if (strength > 0.0) {
        vec3 tangent = normalize(vec3(random, 0.0) - normal * dot(vec3(random, 0.0), normal) + vec3(1e-4));
        mat3 basis = mat3(tangent, cross(normal, tangent), normal);
        float radius = u_ao.radiusBiasStrengthFalloff.x;
        float bias = u_ao.radiusBiasStrengthFalloff.y;
        int samples = int(clamp(u_ao.contact.w, 1.0, 32.0));
        float occluded = 0.0;
        for (int i = 0; i < samples; ++i) {
            // Directions spread evenly over the hemisphere (golden-angle azimuth, uniform height) and lengths
            // from their own sequence, denser near the point.
            float t = (float(i) + 0.5) / float(samples);
            float height = fract(t * 7.0 + 0.5 * random.y + 0.5);
            float angle = float(i) * 2.39996;
            float r = sqrt(max(1.0 - height * height, 0.0));
            vec3 direction = vec3(cos(angle) * r, sin(angle) * r, max(height, 0.05));
            float scale = mix(0.1, 1.0, t * t);
            vec3 samplePosition = position + basis * direction * radius * scale;
            float z = sceneZ(projectToUv(samplePosition));
            float range = smoothstep(0.0, 1.0, u_ao.radiusBiasStrengthFalloff.w * radius / max(abs(position.z - z), 1e-4));
            occluded += (z >= samplePosition.z + bias ? 1.0 : 0.0) * range;
        }
        // The open share of the hemisphere, deepened by the strength (the falloff sets how fast).
        float open = clamp(1.0 - occluded / float(samples), 0.0, 1.0);
        occlusion = pow(open, strength * 4.0 * u_ao.radiusBiasStrengthFalloff.w);
    }

    float contactShadow = 1.0;
    float contactStrength = u_ao.contact.y;
    vec3 towards = u_ao.lightDirectionDistance.xyz;
    // Surfaces turned away from the light get nothing from it: they stay open, so the half-size result does
    // not darken the lit side of an edge.
    if (contactStrength > 0.0 && dot(normal, towards) > 0.0) {
        int steps = int(clamp(u_ao.contact.z, 1.0, 32.0));
        float stepLength = u_ao.lightDirectionDistance.w / float(steps);
        float offset = 0.5 + 0.5 * random.x;
        vec3 start = position + normal * 0.01;
        for (int i = 0; i < steps; ++i) {
            vec3 p = start + towards * stepLength * (float(i) + offset);
            vec2 uv = projectToUv(p);
            if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
                break;
            float gap = sceneZ(uv) - p.z;
            if (gap > 0.0 && gap < u_ao.contact.x) {
                contactShadow = 1.0 - contactStrength;
                break;
            }
        }
    }
    o_ao = vec2(occlusion, contactShadow);
}
