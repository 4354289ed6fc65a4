// Shared by the ocean kernels: the 32-byte evolution record and the work-buffer cell layout. A work cell is
// 24 bytes: three complex values, the height, the horizontal displacement along x and along z.
const float OCEAN_PI = 3.14159265358979;
const uint OCEAN_GRID = 128u;
const uint OCEAN_CELLS = 128u * 128u;
// Cascade 2's tile side against cascade 1's (the record does not carry it): 3.1885426 / 11.73.
const float OCEAN_PATCH2_OF_1 = 0.27182801;

layout(std140, binding = OCEAN_RECORD_BINDING) uniform OceanEvolve {
    uvec4 header; // grid size, 0, FFT axis, evolved
    vec4 values;  // patch size 0, patch size 1, time, step
} u_ocean;

float oceanPatchSize(uint cascade)
{
    return cascade == 0u ? u_ocean.values.x : cascade == 1u ? u_ocean.values.y : u_ocean.values.y * OCEAN_PATCH2_OF_1;
}

vec2 complexMul(vec2 a, vec2 b)
{
    return vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x);
}
