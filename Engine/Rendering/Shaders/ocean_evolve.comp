#version 450
// The ocean spectrum at the record's time: each cell's initial amplitude (buffer 0) turned by deep-water
// dispersion, omega = sqrt(9.81 |k|), with its mirrored partner, so the field stays real; written with the
// choppy horizontal displacements -i k/|k| h into the work buffer (buffer 1). One thread per cell.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
uniform uvec3 sv_ThreadsPerGrid;
#define OCEAN_RECORD_BINDING 2
#include "ocean_common.glsl"

layout(std430, binding = 0) readonly buffer OceanSpectrum {
    vec2 h0[];
} b_spectrum;
layout(std430, binding = 1) writeonly buffer OceanWorkOut {
    float cells[];
} b_out;

void main()
{
    uvec3 id = gl_GlobalInvocationID;
    if (id.x >= sv_ThreadsPerGrid.x || id.y >= sv_ThreadsPerGrid.y || id.z >= sv_ThreadsPerGrid.z)
        return;
    uint k = id.x, j = id.y, c = id.z;
    float tile = max(oceanPatchSize(c), 1e-3);
    float ik = k <= 64u ? float(k) : float(k) - 128.0;
    float ij = j <= 64u ? float(j) : float(j) - 128.0;
    vec2 wave = 2.0 * OCEAN_PI * vec2(ik, ij) / tile;
    float len = length(wave);
    uint base = c * OCEAN_CELLS;
    vec2 a = b_spectrum.h0[base + j * OCEAN_GRID + k];
    uint mk = (OCEAN_GRID - k) % OCEAN_GRID, mj = (OCEAN_GRID - j) % OCEAN_GRID;
    vec2 b = b_spectrum.h0[base + mj * OCEAN_GRID + mk];
    float phase = sqrt(9.81 * len) * u_ocean.values.z;
    vec2 turn = vec2(cos(phase), sin(phase));
    vec2 h = complexMul(a, turn) + complexMul(vec2(b.x, -b.y), vec2(turn.x, -turn.y));
    vec2 dir = len > 1e-6 ? wave / len : vec2(0.0);
    // -i * d * h
    vec2 dx = vec2(h.y, -h.x) * dir.x;
    vec2 dz = vec2(h.y, -h.x) * dir.y;
    uint o = (base + j * OCEAN_GRID + k) * 6u;
    b_out.cells[o + 0u] = h.x;
    b_out.cells[o + 1u] = h.y;
    b_out.cells[o + 2u] = dx.x;
    b_out.cells[o + 3u] = dx.y;
    b_out.cells[o + 4u] = dz.x;
    b_out.cells[o + 5u] = dz.y;
}
