#version 450
// Culls one instanced shadow draw against a light frustum: surviving 144-byte records are copied to the
// draw's run of the cull arena and counted.
layout(local_size_x = 64) in;
uniform uvec3 sv_ThreadsPerGrid;

struct ShadowInstanceRecord {
    mat4 model;
    mat4 normalMatrix;
    vec4 lightmapScaleOffset;
};
layout(std430, binding = 0) readonly buffer SourceInstances {
    ShadowInstanceRecord records[];
} b_source;
layout(std430, binding = 1) writeonly buffer CulledInstances {
    ShadowInstanceRecord records[];
} b_culled;
layout(std430, binding = 2) buffer CullCounters {
    uint counts[];
} b_counters;
// ShadowCullParams (160 bytes); the storage binding of the counters cannot take a 4-byte offset, so the
// draw's counter index rides in the otherwise zero tail.
layout(std140, binding = 3) uniform ShadowCullParams {
    vec4 planes[6];
    vec4 centre;
    vec4 extent; // half extents, wind pad
    uvec4 counts; // first instance, first slot, instance count, counter index
} u_params;

void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= sv_ThreadsPerGrid.x || i >= u_params.counts.z)
        return;
    ShadowInstanceRecord record = b_source.records[u_params.counts.x + i];
    mat4 model = record.model;
    vec3 centre = (model * vec4(u_params.centre.xyz, 1.0)).xyz;
    mat3 axes = mat3(model);
    vec3 h = u_params.extent.xyz;
    vec3 extent = abs(axes[0]) * h.x + abs(axes[1]) * h.y + abs(axes[2]) * h.z + vec3(u_params.extent.w);
    for (int p = 0; p < 6; ++p) {
        vec4 plane = u_params.planes[p];
        if (dot(plane.xyz, centre) + plane.w < -dot(abs(plane.xyz), extent))
            return;
    }
    uint slot = atomicAdd(b_counters.counts[u_params.counts.w], 1u);
    b_culled.records[u_params.counts.y + slot] = record;
}
