#version 450
// Frustum phase: every instance of the batch is tested against the view frustum.
#include "instance_cull_common.glsl"

void main()
{
    WorkItem item = b_work.items[gl_WorkGroupID.x];
    CullParams p = b_params.params[item.batchIndex];
    uint instance = item.firstInstance + gl_LocalInvocationID.x;
    if (instance >= p.bases.z)
        return;
    InstanceRecord record = b_input.records[p.bases.x + instance];
    vec3 centre, extent;
    instanceWorldBox(p, record.model, centre, extent);
    if (boxInFrustum(p, centre, extent))
        appendInstance(p, record);
}
