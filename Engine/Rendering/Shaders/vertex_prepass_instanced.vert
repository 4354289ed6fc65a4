#version 450
#extension GL_ARB_shader_draw_parameters : require
// Depth prepass for instanced draws: one 144-byte record per instance in vertex buffer 1 (the culled or the
// source records of the batch, from the bound offset).
#include "prepass_common.glsl"
struct InstanceRecord {
    mat4 model;
    mat4 normalMatrix;
    vec4 lightmapScaleOffset;
};
layout(std430, binding = 1) readonly buffer InstanceRecords {
    InstanceRecord instances[];
} u_instances;

void main()
{
    InstanceRecord instance = u_instances.instances[gl_InstanceID + gl_BaseInstanceARB];
    mainEmitInstanceVertex(instance.model, instance.normalMatrix, u_static.flags, instance.lightmapScaleOffset);
    prepassViewNormal();
}
