#version 450
// Water surface vertex: position (attribute 0) and colour (attribute 1, the shoreline fade in alpha) of the
// 80-byte mesh vertex, the object transform (bytes 1), the frame uniforms (buffer 2) and the water block
// (bytes 3). Function constant 40: the ocean, lifted by the ocean's displacement texture (vertex texture 0).
#ifndef SV_FC_40
#define SV_FC_40 0
#endif
#include "water_common.glsl"

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;

layout(std140, binding = 1) uniform WaterObjectTransform {
    mat4 world;
    mat4 normalMatrix;
} u_object;
layout(std140, binding = 2) uniform FrameUniforms {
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
#if SV_FC_40
layout(std140, binding = 3) uniform VertexWaterUniforms {
    vec4 w[24];
} u_vwater;
layout(binding = 0) uniform sampler2DArray t_displacement;
#endif

layout(location = 0) out vec3 v_world;
layout(location = 1) out vec4 v_color;
// The surface point before the ocean's lift, for the motion pass.
layout(location = 2) out vec3 v_undisplaced;

void main()
{
    vec3 world = (u_object.world * vec4(a_position, 1.0)).xyz;
    v_undisplaced = world;
#if SV_FC_40
    vec4 ocean = u_vwater.w[23];
    world += waterOceanOffset(t_displacement, world.xz, ocean.y, ocean.z);
#endif
    v_world = world;
    v_color = a_color;
    gl_Position = u_frame.viewProjection * vec4(world, 1.0);
}
