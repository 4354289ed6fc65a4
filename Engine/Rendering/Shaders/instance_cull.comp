#version 450
// Frustum culling of instances.
#include "instance_cull_common.glsl"

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= sv_ThreadsPerGrid.x || i >= u_cull.countMips.x)
        return;
    b_visibility.visible[i] = insideFrustum(b_bounds.spheres[i]) ? 1u : 0u;
}
