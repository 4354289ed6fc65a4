#version 450
// The ground grid quad (six 28-byte vertices in buffer 0); the fragment stage draws the lines.
#include "debug_common.glsl"

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 0) out vec3 v_world;
layout(location = 1) out vec4 v_color;

void main()
{
    v_world = a_position;
    v_color = a_color;
    gl_Position = u_debug.viewProjection * vec4(a_position, 1.0);
}
