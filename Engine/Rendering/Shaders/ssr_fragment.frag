#version 450
// Screen-space reflection trace at the reflection target's size: the reflected scene colour in rgb and the
// hit's confidence in a. Marches the reflected view ray in view space, then refines the first crossing by
// bisection. Inputs: scene colour (texture 0), depth (1), view normals with smoothness in alpha (2).
// Variants: the host builds one per quality tier (SV_SSR_TIER0..3 set to 1), whose step and refinement
// counts and jitter are fixed at compile time and which serves projections whose depth terms ignore x and y
// (the host checks); the build without one reads the counts from the block and serves any projection.
#if defined(SV_SSR_TIER3) && SV_SSR_TIER3
#define SV_SSR_TIER 3
#define SV_SSR_STEPS 64
#define SV_SSR_REFINEMENTS 6
#define SV_SSR_JITTER 0
#elif defined(SV_SSR_TIER2) && SV_SSR_TIER2
#define SV_SSR_TIER 2
#define SV_SSR_STEPS 48
#define SV_SSR_REFINEMENTS 5
#define SV_SSR_JITTER 0
#elif defined(SV_SSR_TIER1) && SV_SSR_TIER1
#define SV_SSR_TIER 1
#define SV_SSR_STEPS 36
#define SV_SSR_REFINEMENTS 3
#define SV_SSR_JITTER 1
#elif defined(SV_SSR_TIER0) && SV_SSR_TIER0
#define SV_SSR_TIER 0
#define SV_SSR_STEPS 24
#define SV_SSR_REFINEMENTS 2
#define SV_SSR_JITTER 1
#else
#define SV_SSR_TIER -1
#define SV_SSR_JITTER 1
#endif
#pragma sv_sampler(colorTexture, 0)
#pragma sv_sampler(depthTexture, 0)
#pragma sv_sampler(normalTexture, 0)
#include "post_frame.glsl"
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_reflection;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D depthTexture;
layout(binding = 2) uniform sampler2D normalTexture;
layout(std140, binding = 1) uniform SSRTraceParams {
    vec4 inverseSizeThicknessSteps; // 1 / width, 1 / height, thickness, trace steps
    vec4 distanceRoughnessStride;   // max distance, max roughness, stride, max distance
    vec4 qualityRefineJitter;       // quality, refinement steps, jitter strength, 0
} u_trace;

// The march's constants: the two rows of the inverse projection that give view z and w, and the depth
// texel grid as seen from NDC.
vec4 g_zRow, g_wRow;
vec2 g_texelScale, g_texelOffset;
ivec2 g_lastTexel;

// View-space z of the depth buffer under an NDC point, from the texel under it, unfiltered: blending a
// foreground edge with the background behind it would invent surfaces between them.
float sceneZ(vec2 ndc)
{
    ivec2 texel = clamp(ivec2(ndc * g_texelScale + g_texelOffset), ivec2(0), g_lastTexel);
    float depth = texelFetch(depthTexture, texel, 0).r;
#if SV_SSR_TIER >= 0
    return (g_zRow.z * depth + g_zRow.w) / (g_wRow.z * depth + g_wRow.w);
#else
    vec4 point = vec4(ndc, depth, 1.0);
    return dot(g_zRow, point) / dot(g_wRow, point);
#endif
}

// The march's state: the last step still in front of the depth buffer and the first step just behind it.
struct March {
    float previousT;
    float hitT;
    bool marching;
};

// One step of the march at t: a lane that leaves the view, passes the camera plane or lands within the
// tolerance behind the depth buffer stops marching. Written without branches so that several steps share
// one loop iteration: a software rasteriser pays each iteration's bookkeeping for the whole block.
void marchStep(inout March m, float t, bool inRange, vec3 position, vec3 direction, vec4 clipStart,
    vec4 clipDirection, float tolerance)
{
    float rayZ = position.z + direction.z * t;
    vec4 clip = clipStart + clipDirection * t;
    // One division per step: the NDC point serves the view test and the depth texel alike.
    vec2 ndc = clip.xy * (1.0 / clip.w);
    bool inside = inRange && rayZ <= -1e-3 && clip.w > 1e-4 && all(lessThanEqual(abs(ndc), vec2(1.0)));
    // Farther than the tolerance behind a surface the ray passes behind it and marches on.
    float behind = sceneZ(ndc) - rayZ;
    bool hit = m.marching && inside && behind > 0.0 && behind <= tolerance;
    m.hitT = hit ? t : m.hitT;
    m.marching = m.marching && inside && !hit;
    m.previousT = m.marching ? t : m.previousT;
}

void main()
{
    float depth = textureLod(depthTexture, v_uv, 0.0).r;
    vec4 packedNormal = textureLod(normalTexture, v_uv, 0.0);
    float roughness = 1.0 - packedNormal.a;
    float maxRoughness = u_trace.distanceRoughnessStride.y;
    // Pixels without a reflection keep the cleared (0, 0, 0, 0): discarding them lets the rasteriser skip
    // the trace for blocks where none is left.
    if (depth >= 1.0 || roughness > maxRoughness)
        discard;
    mat4 ip = u_frame.inverseProjection;
    g_zRow = vec4(ip[0][2], ip[1][2], ip[2][2], ip[3][2]);
    g_wRow = vec4(ip[0][3], ip[1][3], ip[2][3], ip[3][3]);
    ivec2 depthSize = textureSize(depthTexture, 0);
    g_texelScale = vec2(depthSize) * vec2(0.5, -0.5);
    g_texelOffset = vec2(depthSize) * 0.5;
    g_lastTexel = depthSize - 1;

    vec3 position = viewPositionAt(v_uv, depth);
    vec3 normal = normalize(packedNormal.xyz * 2.0 - 1.0);
    vec3 direction = reflect(normalize(position), normal);
    // Rays towards the camera leave the depth buffer's view at once: nothing to find.
    if (direction.z > 0.6)
        discard;

#if SV_SSR_TIER >= 0
    const int steps = SV_SSR_STEPS;
    const int refinements = SV_SSR_REFINEMENTS;
#else
    int steps = int(clamp(u_trace.inverseSizeThicknessSteps.w, 1.0, 64.0));
    int refinements = int(clamp(u_trace.qualityRefineJitter.y, 0.0, 8.0));
#endif
    float maxDistance = max(u_trace.distanceRoughnessStride.x, 0.01);
    float thickness = u_trace.inverseSizeThicknessSteps.z;
    float stepLength = maxDistance / float(steps) * max(u_trace.distanceRoughnessStride.z, 0.01);
#if SV_SSR_JITTER
    // Interleaved gradient noise breaks the banding of the coarse steps at the low qualities.
    float noise = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
    float offset = 1.0 + (noise - 0.5) * u_trace.qualityRefineJitter.z;
#else
    const float offset = 1.0;
#endif
    // Thicker surfaces far away: the depth buffer's precision and the step both grow with distance.
    float tolerance = thickness * (1.0 + abs(position.z) * 0.5) + stepLength;
    // The projection is linear in homogeneous coordinates: march the clip-space ray, divide per step.
    vec4 clipStart = u_frame.projection * vec4(position, 1.0);
    vec4 clipDirection = u_frame.projection * vec4(direction, 0.0);

    // The march only looks for the first step that lands just behind the depth buffer, four steps per
    // iteration; the refinement and the shading run once after it. A tier's build knows its step count, a
    // multiple of four, so no step needs a range test.
    March m = March(0.0, -1.0, true);
    for (int i = 0; i < steps; i += 4) {
#if SV_SSR_TIER >= 0
        const bool in1 = true, in2 = true, in3 = true;
#else
        bool in1 = i + 1 < steps, in2 = i + 2 < steps, in3 = i + 3 < steps;
#endif
        marchStep(m, (float(i) + offset) * stepLength, true, position, direction, clipStart, clipDirection,
            tolerance);
        marchStep(m, (float(i + 1) + offset) * stepLength, in1, position, direction, clipStart, clipDirection,
            tolerance);
        marchStep(m, (float(i + 2) + offset) * stepLength, in2, position, direction, clipStart, clipDirection,
            tolerance);
        marchStep(m, (float(i + 3) + offset) * stepLength, in3, position, direction, clipStart, clipDirection,
            tolerance);
        if (!m.marching)
            break;
    }
    if (m.hitT < 0.0)
        discard;
    float previousT = m.previousT, hitT = m.hitT;
    float lo = previousT, hi = hitT;
    for (int r = 0; r < refinements; ++r) {
        float mid = 0.5 * (lo + hi);
        vec4 c = clipStart + clipDirection * mid;
        if (sceneZ(c.xy * (1.0 / c.w)) - (position.z + direction.z * mid) > 0.0)
            hi = mid;
        else
            lo = mid;
    }
    vec4 c = clipStart + clipDirection * hi;
    vec2 hitNdc = clamp(c.xy * (1.0 / c.w), vec2(-1.0), vec2(1.0));
    vec2 hitUv = vec2(hitNdc.x * 0.5 + 0.5, 0.5 - hitNdc.y * 0.5);
    if (abs(sceneZ(hitNdc) - (position.z + direction.z * hi)) > tolerance)
        discard;
    vec2 edge = min(hitUv, 1.0 - hitUv);
    float screenFade = clamp(min(edge.x, edge.y) * 12.0, 0.0, 1.0);
    float distanceFade = 1.0 - smoothstep(0.6, 1.0, hi / maxDistance);
    float roughnessFade = 1.0 - smoothstep(maxRoughness * 0.6, max(maxRoughness, 1e-3), roughness);
    o_reflection = vec4(textureLod(colorTexture, hitUv, 0.0).rgb, screenFade * distanceFade * roughnessFade);
}
