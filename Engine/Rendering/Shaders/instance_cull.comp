#version 450
// Frustum phase: every instance of the batch is tested against the view frustum.
#include "instance_cull_common.glsl"

void main()
{
    WorkItem item = loadWorkItem(gl_WorkGroupID.x);
    CullParams p = loadParams(item.batchIndex);
    uint instance = item.firstInstance + gl_LocalInvocationID.x;
    bool inBatch = instance < p.bases.z;
    uint source = p.bases.x + (inBatch ? instance : 0u);
    vec3 centre, extent;
    instanceWorldBox(p, loadModel(source), centre, extent);
    appendSurvivors(p, inBatch && boxInFrustum(p, centre, extent), source);
}
