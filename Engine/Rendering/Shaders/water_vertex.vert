#version 450
// Water surface: 80-byte mesh vertices, position (attribute 0) and colour (attribute 1, at byte 64).
// Function constant 40: ocean surface (animated swell).
#ifndef SV_FC_40
#define SV_FC_40 0
#endif

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;

// Vertex buffer 1: camera; buffer 2: the surface's model matrix.
layout(std140, binding = 1) uniform WaterCamera {
    mat4 viewProjection;
    mat4 previousViewProjection;
    vec4 cameraPositionTime;
    vec4 previousTime;
} u_camera;
layout(std140, binding = 2) uniform WaterModel {
    mat4 model;
} u_model;

layout(location = 0) out vec3 v_world;
layout(location = 1) out vec4 v_color;
layout(location = 2) out vec4 v_currentClip;
layout(location = 3) out vec4 v_previousClip;

vec3 waterDisplace(vec3 world, float time)
{
#if SV_FC_40
    float swell = sin(dot(world.xz, vec2(0.11, 0.07)) + time * 0.9) * 0.35
        + sin(dot(world.xz, vec2(-0.05, 0.13)) + time * 1.3) * 0.2;
    world.y += swell;
#endif
    return world;
}

void main()
{
    vec3 world = (u_model.model * vec4(a_position, 1.0)).xyz;
    vec3 current = waterDisplace(world, u_camera.cameraPositionTime.w);
    vec3 previous = waterDisplace(world, u_camera.previousTime.x);
    v_world = current;
    v_color = a_color;
    v_currentClip = u_camera.viewProjection * vec4(current, 1.0);
    v_previousClip = u_camera.previousViewProjection * vec4(previous, 1.0);
    gl_Position = v_currentClip;
}
