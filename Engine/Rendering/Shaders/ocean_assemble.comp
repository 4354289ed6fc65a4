#version 450
// The ocean's textures from the transformed work buffer (buffer 0): displacement (image 0: x, height, z, 1 in
// metres) and surface (image 1: height slopes along x and z, foam, Jacobian). Foam rises where the choppy
// displacement folds the surface (Jacobian below 0.75) and fades from the previous frame's surface (image 2)
// over the record's step. One thread per cell of each cascade.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
uniform uvec3 sv_ThreadsPerGrid;
#define OCEAN_RECORD_BINDING 1
#include "ocean_common.glsl"

layout(std430, binding = 0) readonly buffer OceanWorkSpace {
    float cells[];
} b_work;
layout(binding = 0, rgba16f) uniform writeonly image2DArray u_displacement;
layout(binding = 1, rgba16f) uniform writeonly image2DArray u_surface;
layout(binding = 2, rgba16f) uniform readonly image2DArray u_previousSurface;

// The inverse transform carries no 1/N^2; the spectrum's amplitudes assume it here.
const float OCEAN_NORMALISE = 1.0 / 16384.0;

vec3 oceanSpatial(uint c, int x, int y)
{
    uint column = uint(x + 128) % OCEAN_GRID;
    uint row = uint(y + 128) % OCEAN_GRID;
    uint o = (c * OCEAN_CELLS + row * OCEAN_GRID + column) * 6u;
    return vec3(b_work.cells[o + 2u], b_work.cells[o], b_work.cells[o + 4u]) * OCEAN_NORMALISE;
}

void main()
{
    uvec3 id = gl_GlobalInvocationID;
    if (id.x >= sv_ThreadsPerGrid.x || id.y >= sv_ThreadsPerGrid.y || id.z >= sv_ThreadsPerGrid.z)
        return;
    int x = int(id.x), y = int(id.y);
    uint c = id.z;
    float cell = max(oceanPatchSize(c), 1e-3) / float(OCEAN_GRID);
    vec3 d = oceanSpatial(c, x, y);
    vec3 east = oceanSpatial(c, x + 1, y), west = oceanSpatial(c, x - 1, y);
    vec3 north = oceanSpatial(c, x, y + 1), south = oceanSpatial(c, x, y - 1);
    vec3 ddx = (east - west) / (2.0 * cell);
    vec3 ddz = (north - south) / (2.0 * cell);
    float jacobian = (1.0 + ddx.x) * (1.0 + ddz.z) - ddx.z * ddz.x;
    float fresh = clamp((0.75 - jacobian) * 2.0, 0.0, 1.0);
    float previous = u_ocean.header.w != 0u ? imageLoad(u_previousSurface, ivec3(x, y, int(c))).z : 0.0;
    float foam = max(fresh, previous * exp(-u_ocean.values.w * 1.5));
    imageStore(u_displacement, ivec3(x, y, int(c)), vec4(d, 1.0));
    imageStore(u_surface, ivec3(x, y, int(c)), vec4(ddx.y, ddz.y, foam, jacobian));
}
