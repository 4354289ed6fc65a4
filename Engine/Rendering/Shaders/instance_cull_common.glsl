// Shared by the view culling kernels. Threadgroup g handles work item g (buffer 5): thread t tests instance
// firstInstance + t of that batch and, when it survives, copies its 144-byte record to the batch's run of
// the output (buffer 1) at outputBase + a slot taken from the batch's counter (buffer 2). Params of every
// batch in buffer 3 (160 bytes each).
// The input records (buffer 0) are read through texture 1, a texel view of the same buffer: nine RGBA32Uint
// texels per record. A software rasteriser gathers a texel fetch for all lanes at once, where a storage read
// at a per-lane offset goes one lane and one component at a time. Records are stored as nine pairs of 64-bit
// words (model, normal matrix, lightmap scale-offset); the test reads only the model's four texels, and the
// whole record is read again only by survivors (little stays live across the barriers).
#extension GL_ARB_gpu_shader_int64 : require
layout(local_size_x = 64) in;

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

const uint kRecordPairs = 9u;

layout(binding = 1) uniform usamplerBuffer t_inputRecords;
layout(std430, binding = 1) writeonly buffer OutputInstances {
    u64vec2 pairs[];
} b_output;
layout(std430, binding = 2) buffer InstanceCounters {
    uint counts[];
} b_counters;
// Params and work items are read as 64-bit words too: every lane reads its group's whole block.
const uint kParamsPairs = 10u;
layout(std430, binding = 3) readonly buffer CullParamsList {
    u64vec2 pairs[];
} b_params;
layout(std430, binding = 5) readonly buffer WorkItems {
    uint64_t items[];
} b_work;

vec4 pairToVec4(u64vec2 pair)
{
    return vec4(uintBitsToFloat(unpackUint2x32(pair.x)), uintBitsToFloat(unpackUint2x32(pair.y)));
}

WorkItem loadWorkItem(uint index)
{
    uvec2 words = unpackUint2x32(b_work.items[index]);
    return WorkItem(words.x, words.y);
}

// The camera planes, the viewport and the pyramid's mip count are the frame's, the same in every batch's
// params: they are read from the first batch's, at constant offsets, which a software rasteriser loads once
// for all lanes where an offset that depends on the work item is loaded lane by lane.
CullParams loadParams(uint batch)
{
    uint base = batch * kParamsPairs;
    CullParams p;
    for (uint i = 0u; i < 6u; ++i)
        p.planes[i] = pairToVec4(b_params.pairs[i]);
    p.centreScale = pairToVec4(b_params.pairs[base + 6u]);
    p.halfExtentsWind = pairToVec4(b_params.pairs[base + 7u]);
    u64vec2 bases = b_params.pairs[base + 8u];
    p.bases = uvec4(unpackUint2x32(bases.x), unpackUint2x32(bases.y));
    p.viewportMips = pairToVec4(b_params.pairs[9u]);
    return p;
}

// The model matrix of input record `index`, from its first four texels.
mat4 loadModel(uint index)
{
    int base = int(index * kRecordPairs);
    mat4 model;
    for (int c = 0; c < 4; ++c)
        model[c] = uintBitsToFloat(texelFetch(t_inputRecords, base + c));
    return model;
}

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
void appendSurvivors(CullParams p, bool survives, uint source)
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
    if (survives) {
        uint from = source * kRecordPairs;
        uint to = (p.bases.y + s_groupBase + local) * kRecordPairs;
        for (uint i = 0u; i < kRecordPairs; ++i) {
            uvec4 words = texelFetch(t_inputRecords, int(from + i));
            b_output.pairs[to + i] = u64vec2(packUint2x32(words.xy), packUint2x32(words.zw));
        }
    }
}
