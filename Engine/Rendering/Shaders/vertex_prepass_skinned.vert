#version 450
// Depth prepass for skinned meshes: joints and weights in buffer 4, joint matrices in buffer 5.
#include "prepass_common.glsl"

layout(location = 7) in uvec4 a_joints;
layout(location = 8) in vec4 a_weights;

layout(std140, binding = 2) uniform PrepassModel {
    mat4 model;
    uvec4 entity;
} u_model;

layout(std430, binding = 5) readonly buffer PrepassJoints {
    mat4 joints[];
} b_joints;

void main()
{
    mat4 skin = a_weights.x * b_joints.joints[a_joints.x] + a_weights.y * b_joints.joints[a_joints.y]
        + a_weights.z * b_joints.joints[a_joints.z] + a_weights.w * b_joints.joints[a_joints.w];
    prepassEmit(u_model.model, (skin * vec4(a_position, 1.0)).xyz, mat3(skin) * a_normal, u_model.entity);
}
