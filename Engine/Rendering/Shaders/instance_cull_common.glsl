// Shared by the instance culling kernels: one invocation per instance; an instance's bounding sphere
// (world centre, radius) is tested against the six frustum planes.
layout(local_size_x = 64) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(std430, binding = 0) readonly buffer InstanceBounds {
    vec4 spheres[];
} b_bounds;
layout(std430, binding = 1) writeonly buffer InstanceVisibility {
    uint visible[];
} b_visibility;
layout(std140, binding = 2) uniform CullParams {
    mat4 viewProjection;
    vec4 planes[6];
    uvec4 countMips; // instance count, HZB mip count
    vec4 hzbSize;    // HZB level 0 size
} u_cull;

bool insideFrustum(vec4 sphere)
{
    for (int i = 0; i < 6; ++i) {
        if (dot(u_cull.planes[i].xyz, sphere.xyz) + u_cull.planes[i].w < -sphere.w)
            return false;
    }
    return true;
}
