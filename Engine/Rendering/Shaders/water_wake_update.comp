#version 450
// One step of the world-space foam wake: a 512 x 512 R16Float grid over the displacers' surroundings. The
// previous state (image 0) is carried over the grid's move when continuity holds, fades with the time step,
// and every displacer stamps foam into its footprint; the result goes to image 1.
// Bytes 0: the 736-byte displacer record (count, wake origin and extent at row 1, entries from row 2, each
// 11 rows starting with its world-to-local matrix). Bytes 1: previous origin x, z, time step, continuity.
layout(local_size_x = 8, local_size_y = 8) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(binding = 0, r16f) uniform readonly image2D u_previous;
layout(binding = 1, r16f) uniform writeonly image2D u_next;
layout(std140, binding = 0) uniform WakeDisplacers {
    vec4 d[46];
} u_displacers;
layout(std140, binding = 1) uniform WakeStep {
    vec4 step;
} u_step;

void main()
{
    uvec2 gid = gl_GlobalInvocationID.xy;
    if (gid.x >= sv_ThreadsPerGrid.x || gid.y >= sv_ThreadsPerGrid.y)
        return;
    ivec2 id = ivec2(gid);
    ivec2 size = imageSize(u_next);
    vec2 origin = u_displacers.d[1].xy;
    float cell = max(u_displacers.d[1].z, 1e-3) / float(max(size.x, 1));
    vec2 world = origin + (vec2(id) + 0.5) * cell;

    float foam = 0.0;
    if (u_step.step.w > 0.5) {
        ivec2 source = ivec2(floor((world - u_step.step.xy) / cell));
        if (all(greaterThanEqual(source, ivec2(0))) && all(lessThan(source, size)))
            foam = imageLoad(u_previous, source).r * exp(-u_step.step.z * 0.6);
    }

    int count = int(u_displacers.d[0].x + 0.5);
    for (int i = 0; i < 4 && i < count; ++i) {
        int row = 2 + i * 11;
        mat4 toLocal = mat4(u_displacers.d[row], u_displacers.d[row + 1], u_displacers.d[row + 2],
            u_displacers.d[row + 3]);
        float anchorY = inverse(toLocal)[3].y;
        vec3 local = (toLocal * vec4(world.x, anchorY, world.y, 1.0)).xyz;
        foam = max(foam, clamp(1.0 - length(local.xz), 0.0, 1.0));
    }
    imageStore(u_next, id, vec4(clamp(foam, 0.0, 1.0)));
}
