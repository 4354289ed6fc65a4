#version 450
// Per-object motion of skinned meshes: joints and weights in vertex buffer 4, this frame's joint matrices in
// buffer 3 and the previous frame's in buffer 6.
#include "velocity_common.glsl"

layout(location = 7) in uvec4 a_joints;
layout(location = 8) in vec4 a_weights;

layout(std140, binding = 2) uniform VelocityFrame {
    mat4 view;
    mat4 projection;
} u_frame;
layout(std430, binding = 3) readonly buffer VelocityJoints {
    mat4 joints[];
} b_joints;
layout(std430, binding = 6) readonly buffer VelocityPreviousJoints {
    mat4 joints[];
} b_previousJoints;

mat4 skinOf(bool previous)
{
    uint count = uint(previous ? b_previousJoints.joints.length() : b_joints.joints.length());
    if (count == 0u)
        return mat4(1.0);
    mat4 skin = mat4(0.0);
    float total = 0.0;
    for (int i = 0; i < 4; ++i) {
        float w = a_weights[i];
        if (w > 0.0) {
            uint joint = min(a_joints[i], count - 1u);
            skin += (previous ? b_previousJoints.joints[joint] : b_joints.joints[joint]) * w;
            total += w;
        }
    }
    return total > 0.0 ? skin / total : mat4(1.0);
}

void main()
{
    vec4 position = vec4(a_position, 1.0);
    velocityEmit(skinOf(false) * position, skinOf(true) * position, u_frame.projection * u_frame.view);
}
