#version 450
// One inverse-FFT pass of the ocean work buffer (buffer 0 in, buffer 1 out) along the record's axis: each
// thread group takes one line of 128 cells of one cascade (group x the line, group y the cascade), each
// thread one cell; radix-2 over seven stages in shared memory, the three complex values of a cell together.
layout(local_size_x = 128, local_size_y = 1, local_size_z = 1) in;
#define OCEAN_RECORD_BINDING 2
#include "ocean_common.glsl"

layout(std430, binding = 0) readonly buffer OceanWorkIn {
    float cells[];
} b_in;
layout(std430, binding = 1) writeonly buffer OceanWorkOutFFT {
    float cells[];
} b_out;

shared vec2 s_values[2][3][128];

uint oceanCellIndex(uint line, uint position, uint cascade)
{
    uint row = u_ocean.header.z == 0u ? line : position;
    uint column = u_ocean.header.z == 0u ? position : line;
    return cascade * OCEAN_CELLS + row * OCEAN_GRID + column;
}

uint oceanReverse7(uint v)
{
    return bitfieldReverse(v) >> 25;
}

void main()
{
    uint t = gl_LocalInvocationID.x;
    uint line = gl_WorkGroupID.x;
    uint cascade = gl_WorkGroupID.y;
    uint source = oceanCellIndex(line, oceanReverse7(t), cascade) * 6u;
    for (uint v = 0u; v < 3u; ++v)
        s_values[0][v][t] = vec2(b_in.cells[source + 2u * v], b_in.cells[source + 2u * v + 1u]);
    barrier();
    uint from = 0u;
    for (uint halfSpan = 1u; halfSpan < OCEAN_GRID; halfSpan <<= 1u) {
        uint span = halfSpan << 1u;
        uint group = t / span;
        uint pos = t % span;
        uint p = pos % halfSpan;
        uint even = group * span + p;
        float angle = 2.0 * OCEAN_PI * float(p) / float(span);
        vec2 w = vec2(cos(angle), sin(angle));
        float flip = pos < halfSpan ? 1.0 : -1.0;
        for (uint v = 0u; v < 3u; ++v) {
            vec2 e = s_values[from][v][even];
            vec2 o = complexMul(w, s_values[from][v][even + halfSpan]);
            s_values[1u - from][v][t] = e + flip * o;
        }
        from = 1u - from;
        barrier();
    }
    uint target = oceanCellIndex(line, t, cascade) * 6u;
    for (uint v = 0u; v < 3u; ++v) {
        vec2 value = s_values[from][v][t];
        b_out.cells[target + 2u * v] = value.x;
        b_out.cells[target + 2u * v + 1u] = value.y;
    }
}
