#version 450
// Frustum and occlusion culling of instances against last frame's depth pyramid (texture 0, R32Float,
// farthest depth per texel).
#include "instance_cull_common.glsl"

layout(binding = 0) uniform sampler2D hzbTexture;

bool occluded(vec4 sphere)
{
    vec2 minUv = vec2(1.0), maxUv = vec2(0.0);
    float nearestDepth = 1.0;
    for (int corner = 0; corner < 8; ++corner) {
        vec3 offset = vec3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1) * 2.0 - 1.0;
        vec4 clip = u_cull.viewProjection * vec4(sphere.xyz + offset * sphere.w, 1.0);
        if (clip.w <= 1e-4)
            return false;
        vec3 ndc = clip.xyz / clip.w;
        vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
        minUv = min(minUv, uv);
        maxUv = max(maxUv, uv);
        nearestDepth = min(nearestDepth, ndc.z);
    }
    minUv = clamp(minUv, 0.0, 1.0);
    maxUv = clamp(maxUv, 0.0, 1.0);
    vec2 extent = (maxUv - minUv) * u_cull.hzbSize.xy;
    float level = clamp(ceil(log2(max(max(extent.x, extent.y), 1.0))), 0.0, float(max(u_cull.countMips.y, 1u) - 1u));
    float farthest = max(max(textureLod(hzbTexture, minUv, level).r, textureLod(hzbTexture, maxUv, level).r),
        max(textureLod(hzbTexture, vec2(minUv.x, maxUv.y), level).r,
            textureLod(hzbTexture, vec2(maxUv.x, minUv.y), level).r));
    return nearestDepth > farthest;
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= sv_ThreadsPerGrid.x || i >= u_cull.countMips.x)
        return;
    vec4 sphere = b_bounds.spheres[i];
    b_visibility.visible[i] = insideFrustum(sphere) && !occluded(sphere) ? 1u : 0u;
}
