#version 450
// Depth prepass for instanced draws: one 144-byte record per instance in vertex buffer 1 (the culled or the
// source records of the batch, from the bound offset).
#include "prepass_common.glsl"
#include "instance_record_attributes.glsl"

void main()
{
    mainEmitInstanceVertex(instanceModel(), instanceNormalMatrix(), u_static.flags, a_instanceLightmapScaleOffset);
    prepassViewNormal();
}
