// Light clustering shared by cluster_build and cluster_build_surface.
// One invocation per cluster of the froxel grid, dispatched as 8 x 8 x 1 groups
// over (x, y, slice); lights are tested as view-space spheres against the
// cluster's view-space box (lights without a range reach every cluster).
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "light_record.glsl"

layout(std430, binding = 0) readonly buffer Lights {
    LightGPUData lights[];
} b_lights;
// Per cluster: first index word, stored count, mask word offset, mask word count.
layout(std430, binding = 1) writeonly buffer Headers {
    uvec4 headers[];
} b_headers;
layout(std430, binding = 2) buffer LightIndices {
    uint indices[];
} b_indices;
layout(std430, binding = 3) buffer Overflow {
    uint count;
} b_overflow;
layout(std140, binding = 4) uniform ClusterParams {
    mat4 projection;
    mat4 inverseProjection;
    uint gridX;
    uint gridY;
    uint gridZ;
    uint lightCount;
    uint lightsPerCluster;
    float viewportWidth;
    float viewportHeight;
    float nearPlane;
    float farPlane;
} u_params;

// View-space point on the near plane through an NDC position (depth 0..1, y up).
vec3 unprojectNear(vec2 ndc)
{
    vec4 p = u_params.inverseProjection * vec4(ndc, 0.0, 1.0);
    return p.xyz / (abs(p.w) > 1e-8 ? p.w : 1e-8);
}

// Exponential slice boundary, as a positive distance in front of the camera.
float sliceDistance(uint slice)
{
    float n = max(u_params.nearPlane, 1e-4);
    float f = max(u_params.farPlane, n * 1.001);
    return n * pow(f / n, float(slice) / float(max(u_params.gridZ, 1u)));
}

bool lightTouchesCluster(uint lightIndex, vec3 boxMin, vec3 boxMax)
{
    vec4 pr = b_lights.lights[lightIndex].viewPositionInvRange;
    if (pr.w <= 0.0)
        return true;
    float radius = 1.0 / pr.w;
    vec3 closest = clamp(pr.xyz, boxMin, boxMax);
    vec3 d = closest - pr.xyz;
    return dot(d, d) <= radius * radius;
}

bool clusterBox(out uint cluster, out vec3 boxMin, out vec3 boxMax)
{
    uint x = gl_GlobalInvocationID.x;
    uint y = gl_GlobalInvocationID.y;
    uint z = gl_GlobalInvocationID.z;
    if (x >= u_params.gridX || y >= u_params.gridY || z >= u_params.gridZ)
        return false;
    cluster = x + u_params.gridX * (y + u_params.gridY * z);
    vec2 ndcMin = vec2(float(x) / float(u_params.gridX), 1.0 - float(y + 1u) / float(u_params.gridY)) * 2.0 - 1.0;
    vec2 ndcMax = vec2(float(x + 1u) / float(u_params.gridX), 1.0 - float(y) / float(u_params.gridY)) * 2.0 - 1.0;
    float nearDistance = sliceDistance(z);
    float farDistance = sliceDistance(z + 1u);
    boxMin = vec3(1e30);
    boxMax = vec3(-1e30);
    for (int i = 0; i < 4; ++i) {
        vec2 ndc = vec2((i & 1) != 0 ? ndcMax.x : ndcMin.x, (i & 2) != 0 ? ndcMax.y : ndcMin.y);
        vec3 ray = unprojectNear(ndc);
        float rayDepth = max(-ray.z, 1e-6);
        vec3 a = ray * (nearDistance / rayDepth);
        vec3 b = ray * (farDistance / rayDepth);
        boxMin = min(boxMin, min(a, b));
        boxMax = max(boxMax, max(a, b));
    }
    return true;
}
