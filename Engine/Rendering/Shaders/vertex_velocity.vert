#version 450
// Per-object motion of meshes that moved (or move by their material) since the previous frame.
#include "velocity_common.glsl"

// Vertex buffer 2: the frame block (its jittered projection and view).
layout(std140, binding = 2) uniform VelocityFrame {
    mat4 view;
    mat4 projection;
} u_frame;

void main()
{
    vec4 position = vec4(a_position, 1.0);
    velocityEmit(position, position, u_frame.projection * u_frame.view);
}
