#version 450
// Depth prepass for instanced draws: one 144-byte record per instance in vertex buffer 1 (the culled or the
// source records of the batch, from the bound offset), read as per-instance attributes like the main pass's.
// The values and the arithmetic are the main pass's, so the depth matches it bit for bit.
#include "prepass_common.glsl"
#include "instance_record_attributes.glsl"

void main()
{
    mainEmitInstanceVertex(instanceModel(), instanceNormalMatrix(), u_static.flags, a_instanceLightmapScaleOffset);
    prepassViewNormal();
}
