#version 450
// Contact shadows alone (green; red stays open) for frames without ambient occlusion: only the march towards
// the main light, jittered by the 4 x 4 noise (texture 2, repeating through sampler 1) as in the occlusion
// pass, so the blur that follows gives the same picture.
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
    float jitter = texture(noiseTexture, v_uv * u_ao.noiseScaleInverseSize.xy).x * 2.0 - 1.0;
    o_ao = vec2(1.0, contactShadowAt(position, normal, 0.5 + 0.5 * jitter));
}
