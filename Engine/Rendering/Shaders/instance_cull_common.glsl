// Shared by the view culling kernels. Threadgroup g handles work item g (buffer 5): thread t tests instance
// firstInstance + t of that batch and, when it survives, appends its 144-byte record to the batch's run of
// the output (buffer 1) at outputBase + a slot taken from the batch's counter (buffer 2). Params of every
// batch in buffer 3 (160 bytes each).
layout(local_size_x = 64) in;

struct InstanceRecord {
    mat4 model;
    mat4 normalMatrix;
    vec4 lightmapScaleOffset;
};
struct CullParams {
    vec4 planes[6];
    vec4 centreScale;      // local bounds centre, bounds scale
    vec4 halfExtentsWind;  // half extents, wind padding
    uvec4 bases;           // source base, output base, instance count, batch index
    vec4 viewportMips;     // viewport width, height, pyramid mip count (as u32 bits), 0
};
struct WorkItem {
    uint batchIndex;
    uint firstInstance;
};

layout(std430, binding = 0) readonly buffer InputInstances {
    InstanceRecord records[];
} b_input;
layout(std430, binding = 1) writeonly buffer OutputInstances {
    InstanceRecord records[];
} b_output;
layout(std430, binding = 2) buffer InstanceCounters {
    uint counts[];
} b_counters;
layout(std430, binding = 3) readonly buffer CullParamsList {
    CullParams params[];
} b_params;
layout(std430, binding = 5) readonly buffer WorkItems {
    WorkItem items[];
} b_work;

// World-space box of an instance: centre and half extents (wind sway and billboard turn included).
void instanceWorldBox(CullParams p, mat4 model, out vec3 centre, out vec3 extent)
{
    vec3 h = p.halfExtentsWind.xyz * p.centreScale.w;
    centre = (model * vec4(p.centreScale.xyz, 1.0)).xyz;
    mat3 axes = mat3(model);
    extent = abs(axes[0]) * h.x + abs(axes[1]) * h.y + abs(axes[2]) * h.z + vec3(p.halfExtentsWind.w);
}

bool boxInFrustum(CullParams p, vec3 centre, vec3 extent)
{
    for (int i = 0; i < 6; ++i) {
        vec4 plane = p.planes[i];
        if (dot(plane.xyz, centre) + plane.w < -dot(abs(plane.xyz), extent))
            return false;
    }
    return true;
}

shared uint s_survivors;
shared uint s_groupBase;

// Appends the records of the group's surviving threads. Every thread of the group calls it (it holds
// barriers), and all of them belong to one batch: the group counts its survivors in shared memory and
// reserves their run with one atomic on the batch counter, so threads do not fight over that counter.
void appendSurvivors(CullParams p, bool survives, InstanceRecord record)
{
    if (gl_LocalInvocationID.x == 0u)
        s_survivors = 0u;
    barrier();
    uint local = 0u;
    if (survives)
        local = atomicAdd(s_survivors, 1u);
    barrier();
    if (gl_LocalInvocationID.x == 0u)
        s_groupBase = s_survivors > 0u ? atomicAdd(b_counters.counts[p.bases.w], s_survivors) : 0u;
    barrier();
    if (survives)
        b_output.records[p.bases.y + s_groupBase + local] = record;
}
