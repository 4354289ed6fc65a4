#version 450
// Screen-space reflection trace at the reflection target's size: the reflected scene colour in rgb and the
// hit's confidence in a. Marches the reflected view ray in view space, then refines the first crossing by
// bisection. Inputs: scene colour (texture 0), depth (1), view normals with smoothness in alpha (2).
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

// View-space z of a depth sample at uv, from the two rows of the inverse projection that give z and w.
vec4 g_zRow, g_wRow;
vec2 g_depthSize;

// The depth texel under uv, unfiltered: blending a foreground edge with the background behind it would
// invent surfaces between them.
float sceneZ(vec2 uv)
{
    ivec2 texel = clamp(ivec2(uv * g_depthSize), ivec2(0), ivec2(g_depthSize) - 1);
    vec4 ndc = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, texelFetch(depthTexture, texel, 0).r, 1.0);
    return dot(g_zRow, ndc) / dot(g_wRow, ndc);
}

void main()
{
    o_reflection = vec4(0.0);
    float depth = textureLod(depthTexture, v_uv, 0.0).r;
    vec4 packedNormal = textureLod(normalTexture, v_uv, 0.0);
    float roughness = 1.0 - packedNormal.a;
    float maxRoughness = u_trace.distanceRoughnessStride.y;
    if (depth >= 1.0 || roughness > maxRoughness)
        return;
    mat4 ip = u_frame.inverseProjection;
    g_zRow = vec4(ip[0][2], ip[1][2], ip[2][2], ip[3][2]);
    g_wRow = vec4(ip[0][3], ip[1][3], ip[2][3], ip[3][3]);
    g_depthSize = vec2(textureSize(depthTexture, 0));

    vec3 position = viewPositionAt(v_uv, depth);
    vec3 normal = normalize(packedNormal.xyz * 2.0 - 1.0);
    vec3 direction = reflect(normalize(position), normal);
    // Rays towards the camera leave the depth buffer's view at once: nothing to find.
    if (direction.z > 0.6)
        return;

    int steps = int(clamp(u_trace.inverseSizeThicknessSteps.w, 1.0, 64.0));
    int refinements = int(clamp(u_trace.qualityRefineJitter.y, 0.0, 8.0));
    float maxDistance = max(u_trace.distanceRoughnessStride.x, 0.01);
    float thickness = u_trace.inverseSizeThicknessSteps.z;
    float stepLength = maxDistance / float(steps) * max(u_trace.distanceRoughnessStride.z, 0.01);
    // Interleaved gradient noise breaks the banding of the coarse steps at the low qualities.
    float noise = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
    float offset = 1.0 + (noise - 0.5) * u_trace.qualityRefineJitter.z;
    // Thicker surfaces far away: the depth buffer's precision and the step both grow with distance.
    float tolerance = thickness * (1.0 + abs(position.z) * 0.5) + stepLength;
    // The projection is linear in homogeneous coordinates: march the clip-space ray, divide per step.
    vec4 clipStart = u_frame.projection * vec4(position, 1.0);
    vec4 clipDirection = u_frame.projection * vec4(direction, 0.0);

    // The march only looks for the first step that lands just behind the depth buffer; the refinement and
    // the shading run once after it, outside the loop, as software rasterisers run a branch's body for the
    // whole block whenever the loop holds it.
    float previousT = 0.0, hitT = -1.0;
    for (int i = 0; i < steps; ++i) {
        float t = (float(i) + offset) * stepLength;
        float rayZ = position.z + direction.z * t;
        vec4 clip = clipStart + clipDirection * t;
        if (rayZ > -1e-3 || clip.w <= 1e-4)
            break;
        vec2 uv = vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
        if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
            break;
        float behind = sceneZ(uv) - rayZ;
        // Farther than the tolerance behind a surface the ray passes behind it and marches on.
        if (behind > 0.0 && behind <= tolerance) {
            hitT = t;
            break;
        }
        previousT = t;
    }
    if (hitT < 0.0)
        return;
    float lo = previousT, hi = hitT;
    for (int r = 0; r < refinements; ++r) {
        float mid = 0.5 * (lo + hi);
        vec4 c = clipStart + clipDirection * mid;
        vec2 u = vec2(c.x / c.w * 0.5 + 0.5, 0.5 - c.y / c.w * 0.5);
        if (sceneZ(u) - (position.z + direction.z * mid) > 0.0)
            hi = mid;
        else
            lo = mid;
    }
    vec4 c = clipStart + clipDirection * hi;
    vec2 hitUv = clamp(vec2(c.x / c.w * 0.5 + 0.5, 0.5 - c.y / c.w * 0.5), vec2(0.0), vec2(1.0));
    if (abs(sceneZ(hitUv) - (position.z + direction.z * hi)) > tolerance)
        return;
    vec2 edge = min(hitUv, 1.0 - hitUv);
    float screenFade = clamp(min(edge.x, edge.y) * 12.0, 0.0, 1.0);
    float distanceFade = 1.0 - smoothstep(0.6, 1.0, hi / maxDistance);
    float roughnessFade = 1.0 - smoothstep(maxRoughness * 0.6, max(maxRoughness, 1e-3), roughness);
    o_reflection = vec4(textureLod(colorTexture, hitUv, 0.0).rgb, screenFade * distanceFade * roughnessFade);
}
