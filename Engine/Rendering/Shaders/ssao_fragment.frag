#version 450
// Ambient occlusion (red) and contact shadows towards the main light (green) at half size, 1 meaning open.
// Inputs: depth (texture 0), view-space normals (texture 1), the 4 x 4 rotation noise (texture 2, repeating
// through sampler 1) and the 64-byte block at bytes 1.
#pragma sv_sampler(depthTexture, 0)
#pragma sv_sampler(normalTexture, 0)
#pragma sv_sampler(noiseTexture, 1)
#include "ssao_common.glsl"
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec2 o_ao;

layout(binding = 2) uniform sampler2D noiseTexture;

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

    float contactShadow = contactShadowAt(position, normal, 0.5 + 0.5 * random.x);
    o_ao = vec2(occlusion, contactShadow);
}
