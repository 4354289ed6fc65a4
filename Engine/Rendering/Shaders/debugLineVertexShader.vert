#version 450
// Debug lines and triangles: 28-byte vertices (position, RGBA colour) in buffer 0.
#include "debug_common.glsl"

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 0) out vec4 v_color;

void main()
{
    v_color = a_color;
    gl_Position = u_debug.viewProjection * vec4(a_position, 1.0);
}
