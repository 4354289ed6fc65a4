#version 450
// Main-pass vertex function of instanced meshes: one 144-byte record per instance in vertex buffer 1.
#include "main_vertex_common.glsl"
#include "instance_record_attributes.glsl"

void main()
{
    // Each instance has its own place in the shared lightmap atlas.
    mainEmitInstanceVertex(instanceModel(), instanceNormalMatrix(), u_static.flags, a_instanceLightmapScaleOffset);
}
