#version 450
// Plain clustering: up to lightsPerCluster light indices per cluster.
#include "cluster_common.glsl"

void main()
{
    uint cluster;
    vec3 boxMin, boxMax;
    if (!clusterBox(cluster, boxMin, boxMax))
        return;
    uint capacity = clamp(u_params.lightsPerCluster, 1u, 16u);
    uint first = cluster * capacity;
    uint stored = 0u;
    for (uint i = 0u; i < u_params.lightCount; ++i) {
        if (!lightTouchesCluster(i, boxMin, boxMax))
            continue;
        if (stored < capacity) {
            b_indices.indices[first + stored] = i;
            ++stored;
        } else {
            atomicAdd(b_overflow.count, 1u);
        }
    }
    b_headers.headers[cluster] = uvec4(first, stored, 0u, 0u);
}
