#version 450
// Surface clustering: 16 index words, then a bit mask over all lights, per cluster.
#include "cluster_common.glsl"

void main()
{
    uint cluster;
    vec3 boxMin, boxMax;
    if (!clusterBox(cluster, boxMin, boxMax))
        return;
    uint maskWords = (u_params.lightCount + 31u) / 32u;
    uint stride = 16u + maskWords;
    uint first = cluster * stride;
    for (uint w = 0u; w < maskWords; ++w)
        b_indices.indices[first + 16u + w] = 0u;
    uint stored = 0u;
    for (uint i = 0u; i < u_params.lightCount; ++i) {
        if (!lightTouchesCluster(i, boxMin, boxMax))
            continue;
        if (stored < 16u) {
            b_indices.indices[first + stored] = i;
            ++stored;
        } else {
            atomicAdd(b_overflow.count, 1u);
        }
        b_indices.indices[first + 16u + i / 32u] |= 1u << (i % 32u);
    }
    b_headers.headers[cluster] = uvec4(first, stored, first + 16u, maskWords);
}
