#version 450
// Turns per-draw instance counters into indexed indirect draw arguments: thread i writes the instance
// count of record i. The record count comes in, so the threads past it (the dispatch is rounded up to
// whole groups of 64) write nothing into the neighbouring records of a shared arena.
layout(local_size_x = 64) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(std430, binding = 0) readonly buffer DrawCounters {
    uint counts[];
} b_counters;
// indexCount, instanceCount, indexStart, baseVertex, baseInstance per record (20 bytes).
layout(std430, binding = 1) buffer IndirectArguments {
    uint words[];
} b_arguments;
layout(std140, binding = 2) uniform IndirectCount {
    uvec4 count; // x: number of records
} u_count;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= sv_ThreadsPerGrid.x || i >= u_count.count.x)
        return;
    b_arguments.words[i * 5u + 1u] = b_counters.counts[i];
}
