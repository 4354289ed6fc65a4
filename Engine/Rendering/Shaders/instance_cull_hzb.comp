#version 450
// Occlusion phase: only the survivors of the previous phase (their count per batch in buffer 6) are tested,
// against the frustum and the depth pyramid (texture 0, R32Float, farthest depth per texel, all mips).
#include "instance_cull_common.glsl"

layout(std430, binding = 6) readonly buffer PreviousCounts {
    uint counts[];
} b_previous;
layout(binding = 0) uniform sampler2D hzbTexture;
layout(std140, binding = 4) uniform FrameUniforms {
    mat4 view;
    mat4 projection;
    mat4 projectionNoJitter;
    mat4 inverseProjectionNoJitter;
    mat4 viewProjection;
    mat4 inverseView;
    mat4 inverseProjection;
    vec4 cameraPositionTime;
    vec4 previousCameraPositionTime;
} u_frame;

bool occluded(CullParams p, vec3 centre, vec3 extent)
{
    mat4 viewProjection = u_frame.projectionNoJitter * u_frame.view;
    vec2 minUv = vec2(1.0), maxUv = vec2(0.0);
    float nearest = 1.0;
    for (int corner = 0; corner < 8; ++corner) {
        vec3 offset = vec3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1) * 2.0 - 1.0;
        vec4 clip = viewProjection * vec4(centre + offset * extent, 1.0);
        // A box reaching behind the camera is never occluded.
        if (clip.w <= 1e-4)
            return false;
        vec3 ndc = clip.xyz / clip.w;
        vec2 uv = vec2(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5);
        minUv = min(minUv, uv);
        maxUv = max(maxUv, uv);
        nearest = min(nearest, ndc.z);
    }
    if (nearest <= 0.0)
        return false;
    minUv = clamp(minUv, 0.0, 1.0);
    maxUv = clamp(maxUv, 0.0, 1.0);
    int mips = max(int(floatBitsToUint(p.viewportMips.z)), 1);
    vec2 pixels = (maxUv - minUv) * p.viewportMips.xy;
    // The level where the box spans at most two texels each way, so its four corner texels cover it.
    int level = clamp(int(ceil(log2(max(max(pixels.x, pixels.y), 1.0)))), 0, mips - 1);
    // Derived from level 0: llvmpipe's textureSize with a non-constant level answers for another level.
    ivec2 size = max(textureSize(hzbTexture, 0) >> level, ivec2(1));
    ivec2 lo = clamp(ivec2(minUv * vec2(size)), ivec2(0), size - 1);
    ivec2 hi = clamp(ivec2(maxUv * vec2(size)), ivec2(0), size - 1);
    // A box no wider than a texel of this level touches at most two each way; one that reaches further (by
    // rounding) is not claimed hidden. Four fixed reads: loops would cost a software rasteriser their longest
    // trip and one more for every thread.
    if (hi.x > lo.x + 1 || hi.y > lo.y + 1)
        return false;
    float farthest = max(max(texelFetch(hzbTexture, lo, level).r, texelFetch(hzbTexture, ivec2(hi.x, lo.y), level).r),
        max(texelFetch(hzbTexture, ivec2(lo.x, hi.y), level).r, texelFetch(hzbTexture, hi, level).r));
    return nearest > farthest;
}

void main()
{
    WorkItem item = loadWorkItem(gl_WorkGroupID.x);
    // A group wholly past the previous phase's survivors has no lane in the batch. It runs on rather than
    // leave early: a software rasteriser pays for a return ahead of the barriers in every group.
    uint previous = b_previous.counts[item.batchIndex];
    CullParams p = loadParams(item.batchIndex);
    uint instance = item.firstInstance + gl_LocalInvocationID.x;
    bool inBatch = instance < min(p.bases.z, previous);
    uint source = p.bases.y + (inBatch ? instance : 0u);
    vec3 centre, extent;
    instanceWorldBox(p, loadModel(source), centre, extent);
    appendSurvivors(p, inBatch && boxInFrustum(p, centre, extent) && !occluded(p, centre, extent), source);
}
