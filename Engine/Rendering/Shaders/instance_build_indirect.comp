#version 450
// Compacts the visible instances into a list and fills the indexed indirect draw record.
layout(local_size_x = 64) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(std430, binding = 0) readonly buffer InstanceVisibility {
    uint visible[];
} b_visibility;
layout(std430, binding = 1) writeonly buffer VisibleInstances {
    uint indices[];
} b_visibleInstances;
// indexCount, instanceCount, indexStart, baseVertex, baseInstance
layout(std430, binding = 2) buffer IndirectArguments {
    uint indexCount;
    uint instanceCount;
    uint indexStart;
    int baseVertex;
    uint baseInstance;
} b_arguments;
layout(std140, binding = 3) uniform IndirectParams {
    uvec4 counts; // instance count, index count, index start, base instance
} u_params;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i == 0u) {
        b_arguments.indexCount = u_params.counts.y;
        b_arguments.indexStart = u_params.counts.z;
        b_arguments.baseVertex = 0;
        b_arguments.baseInstance = u_params.counts.w;
    }
    if (i >= sv_ThreadsPerGrid.x || i >= u_params.counts.x || b_visibility.visible[i] == 0u)
        return;
    uint slot = atomicAdd(b_arguments.instanceCount, 1u);
    b_visibleInstances.indices[slot] = i;
}
