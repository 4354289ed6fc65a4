#version 450
#extension GL_ARB_shader_draw_parameters : require
// Main-pass vertex function of instanced meshes: one 144-byte record per instance in vertex buffer 1.
#include "main_vertex_common.glsl"
// One InstanceDataGPU record (144 bytes): world matrix, normal matrix, lightmap scale and offset.
struct InstanceRecord {
    mat4 model;
    mat4 normalMatrix;
    vec4 lightmapScaleOffset;
};
// The batch's records start at the bound offset of vertex buffer 1.
layout(std430, binding = 1) readonly buffer InstanceRecords {
    InstanceRecord instances[];
} u_instances;

void main()
{
    // Metal's instance id counts from the base instance; GL's does not.
    InstanceRecord instance = u_instances.instances[gl_InstanceID + gl_BaseInstanceARB];
    // Each instance has its own place in the shared lightmap atlas.
    mainEmitInstanceVertex(instance.model, instance.normalMatrix, u_static.flags, instance.lightmapScaleOffset);
}
