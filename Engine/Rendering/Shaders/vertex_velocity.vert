#version 450
// Per-object motion of meshes that moved (or move by their material) since the previous frame.
#include "velocity_common.glsl"
#include "vertex_animation.glsl"

// Vertex buffer 2: the frame block (its jittered projection and view, this and last frame's time).
layout(std140, binding = 2) uniform VelocityFrame {
    mat4 view;
    mat4 projection;
    mat4 projectionNoJitter;
    mat4 inverseProjectionNoJitter;
    mat4 viewProjection;
    mat4 inverseView;
    mat4 inverseProjection;
    vec4 cameraPositionTime;
    vec4 previousCameraPositionTime;
} u_frame;
// Vertex bytes 3: the material block with its animation section (wind at 8, switches at 10, direction at 11).
layout(std140, binding = 3) uniform VelocityMaterial {
    vec4 m[58];
} u_vmaterial;

void main()
{
    vec4 position = vec4(a_position, 1.0);
    vec4 world = u_object.model * position;
    vec4 previousWorld = u_motion.previousModel * position;
    // The main pass sways wind materials by the frame time; last frame's sway used last frame's time. A mesh
    // renderer draws its own mesh even with billboarding on, so there is no quad to turn here.
    if (u_vmaterial.m[10].x >= 0.5) {
        vec4 wind = u_vmaterial.m[8];
        vec3 direction = u_vmaterial.m[11].xyz;
        world.xyz = animWindSway(world.xyz, a_position, wind, direction, u_frame.cameraPositionTime.w);
        previousWorld.xyz
            = animWindSway(previousWorld.xyz, a_position, wind, direction, u_frame.previousCameraPositionTime.w);
    }
    velocityEmitWorld(world, previousWorld, u_frame.projection * u_frame.view);
}
