// The baked probe grid read per point: the 288-byte probe records at buffer SV_PROBE_RECORDS and the grid's
// 96-byte uniforms at buffer SV_PROBE_UNIFORMS, both defined by the includer.
struct ProbeRecord {
    vec4 ambientCube[6]; // +X, -X, +Y, -Y, +Z, -Z
    vec4 reflectionSlots[9];
    vec4 tail[3];        // tail[0].w: validity weight
};
layout(std430, binding = SV_PROBE_RECORDS) readonly buffer ProbeRecords {
    ProbeRecord records[];
} b_probeRecords;
// Bounds, counts with the loaded marker (row 2 w), then (enabled, ...) and the reflection settings.
layout(std140, binding = SV_PROBE_UNIFORMS) uniform ProbeVolumeUniforms {
    vec4 rows[6];
} u_probeVolume;

// The mean of the ambient cube blended from the eight probes around `world`, weighted by their validity, in
// rgb; in w how much it counts (fading out within 1.25 spacings outside the grid, 0 when nothing is loaded).
vec4 probeGridAmbient(vec3 world)
{
    if (u_probeVolume.rows[2].w < 0.5 || u_probeVolume.rows[3].x < 0.5)
        return vec4(0.0);
    vec3 lo = u_probeVolume.rows[0].xyz;
    vec3 extent = max(u_probeVolume.rows[1].xyz - lo, vec3(0.001));
    uvec3 n = max(uvec3(u_probeVolume.rows[2].xyz + 0.5), uvec3(1u));
    uint total = uint(b_probeRecords.records.length());
    if (total == 0u || n.x * n.y * n.z > total)
        return vec4(0.0);
    vec3 inside = clamp(world, lo, lo + extent);
    vec3 spacing = extent / (vec3(max(n, uvec3(2u))) - 1.0);
    float range = max(1.25 * max(spacing.x, max(spacing.y, spacing.z)), 0.35);
    float fade = clamp(1.0 - length(world - inside) / range, 0.0, 1.0);
    if (fade <= 1e-4)
        return vec4(0.0);
    vec3 t = clamp((inside - lo) / extent, 0.0, 1.0) * (vec3(n) - 1.0);
    uvec3 i0 = min(uvec3(floor(t)), n - 1u);
    uvec3 i1 = min(i0 + 1u, n - 1u);
    vec3 f = clamp(t - vec3(i0), 0.0, 1.0);
    vec3 sum = vec3(0.0);
    float weights = 0.0;
    for (uint c = 0u; c < 8u; ++c) {
        uvec3 pick = uvec3(c & 1u, (c >> 1u) & 1u, (c >> 2u) & 1u);
        uvec3 at = mix(i0, i1, bvec3(pick));
        vec3 corner = mix(1.0 - f, f, vec3(pick));
        uint index = at.x + n.x * (at.y + n.y * at.z);
        float w = corner.x * corner.y * corner.z * clamp(b_probeRecords.records[index].tail[0].w, 0.0, 1.0);
        if (w <= 1e-7)
            continue;
        vec3 mean = vec3(0.0);
        for (int face = 0; face < 6; ++face)
            mean += b_probeRecords.records[index].ambientCube[face].rgb;
        sum += mean / 6.0 * w;
        weights += w;
    }
    if (weights <= 1e-6)
        return vec4(0.0);
    return vec4(max(sum / weights, vec3(0.0)), fade);
}
