#version 450
// Module wave queries against the ocean: for each 16-byte point (buffer 0: x, y, z, 0) the surface over its
// x, z, found by undoing the choppy horizontal shift, written to buffer 1 as (height in world y, vertical
// velocity in m/s against the previous displacement, normal x, normal z). Displacements now (texture 0)
// and before (texture 1); record at 2: wave scale, water height, 1 / step, point count at 16.
layout(local_size_x = 32, local_size_y = 1, local_size_z = 1) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(std430, binding = 0) readonly buffer OceanQueryPoints {
    vec4 points[];
} b_points;
layout(std430, binding = 1) writeonly buffer OceanQueryResults {
    vec4 results[];
} b_results;
layout(std140, binding = 2) uniform OceanQuery {
    vec4 values; // wave scale, water height, 1 / step, 0
    uvec4 counts; // point count, 0, 0, 0
} u_query;
layout(binding = 0) uniform sampler2DArray t_current;
layout(binding = 1) uniform sampler2DArray t_previous;

const vec3 OCEAN_PATCH_BASE = vec3(51.2, 11.73, 3.1885426);

// Bilinear, wrapping: the query must not depend on the sampler bound at the slot.
vec3 oceanFetch(sampler2DArray field, vec2 uv, int slice)
{
    vec2 p = fract(uv) * 128.0 - 0.5;
    ivec2 i = ivec2(floor(p));
    vec2 f = p - vec2(i);
    vec3 a = texelFetch(field, ivec3((i + ivec2(0, 0)) & 127, slice), 0).xyz;
    vec3 b = texelFetch(field, ivec3((i + ivec2(1, 0)) & 127, slice), 0).xyz;
    vec3 c = texelFetch(field, ivec3((i + ivec2(0, 1)) & 127, slice), 0).xyz;
    vec3 d = texelFetch(field, ivec3((i + ivec2(1, 1)) & 127, slice), 0).xyz;
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

vec3 oceanDisplacement(sampler2DArray field, vec2 xz)
{
    vec3 tile = OCEAN_PATCH_BASE * max(u_query.values.x, 1e-3);
    return oceanFetch(field, xz / tile.x, 0) + oceanFetch(field, xz / tile.y, 1) + oceanFetch(field, xz / tile.z, 2);
}

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= sv_ThreadsPerGrid.x || i >= u_query.counts.x)
        return;
    vec2 target = b_points.points[i].xz;
    vec2 origin = target;
    for (int n = 0; n < 4; ++n)
        origin = target - oceanDisplacement(t_current, origin).xz;
    float now = oceanDisplacement(t_current, origin).y;
    float before = oceanDisplacement(t_previous, origin).y;
    const float e = 0.25;
    float hx = oceanDisplacement(t_current, origin + vec2(e, 0.0)).y - oceanDisplacement(t_current, origin - vec2(e, 0.0)).y;
    float hz = oceanDisplacement(t_current, origin + vec2(0.0, e)).y - oceanDisplacement(t_current, origin - vec2(0.0, e)).y;
    vec3 normal = normalize(vec3(-hx / (2.0 * e), 1.0, -hz / (2.0 * e)));
    b_results.results[i] = vec4(u_query.values.y + now, (now - before) * u_query.values.z, normal.x, normal.z);
}
