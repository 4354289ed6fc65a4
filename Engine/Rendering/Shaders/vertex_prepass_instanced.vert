#version 450
#extension GL_ARB_shader_draw_parameters : require
// Depth prepass for instanced draws: one model matrix and entity identifier per instance in buffer 3.
#include "prepass_common.glsl"

struct PrepassInstance {
    mat4 model;
    uvec4 entity;
};

layout(std430, binding = 3) readonly buffer PrepassInstances {
    PrepassInstance instances[];
} b_instances;

void main()
{
    PrepassInstance instance = b_instances.instances[gl_InstanceID + gl_BaseInstanceARB];
    prepassEmit(instance.model, a_position, a_normal, instance.entity);
}
