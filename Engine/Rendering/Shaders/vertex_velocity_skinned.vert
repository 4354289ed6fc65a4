#version 450
// Per-object motion vectors for skinned meshes: joints and weights in buffer 4, this frame's joint
// matrices in buffer 5 and last frame's in buffer 6.
#include "velocity_common.glsl"

layout(location = 7) in uvec4 a_joints;
layout(location = 8) in vec4 a_weights;

layout(std430, binding = 5) readonly buffer VelocityJoints {
    mat4 joints[];
} b_joints;
layout(std430, binding = 6) readonly buffer VelocityPreviousJoints {
    mat4 joints[];
} b_previousJoints;

void main()
{
    mat4 skin = a_weights.x * b_joints.joints[a_joints.x] + a_weights.y * b_joints.joints[a_joints.y]
        + a_weights.z * b_joints.joints[a_joints.z] + a_weights.w * b_joints.joints[a_joints.w];
    mat4 previousSkin = a_weights.x * b_previousJoints.joints[a_joints.x]
        + a_weights.y * b_previousJoints.joints[a_joints.y] + a_weights.z * b_previousJoints.joints[a_joints.z]
        + a_weights.w * b_previousJoints.joints[a_joints.w];
    velocityEmit(skin * vec4(a_position, 1.0), previousSkin * vec4(a_position, 1.0));
}
