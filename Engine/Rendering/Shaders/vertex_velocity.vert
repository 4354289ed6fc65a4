#version 450
// Per-object motion vectors for static meshes.
#include "velocity_common.glsl"

void main()
{
    vec4 position = vec4(a_position, 1.0);
    velocityEmit(position, position);
}
