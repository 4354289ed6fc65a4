#version 450
#extension GL_ARB_shader_draw_parameters : require
// Local fog volumes: a unit box per instance, 36 vertices generated from the vertex id; the volumes'
// transforms and colours are in vertex buffer 1, the camera in buffer 2.
struct LocalFogVolume {
    mat4 model;
    vec4 colorDensity;
    vec4 falloff;
};

layout(std430, binding = 1) readonly buffer LocalFogVolumes {
    LocalFogVolume volumes[];
} b_volumes;
layout(std140, binding = 2) uniform LocalFogCamera {
    mat4 viewProjection;
    vec4 cameraPosition;
} u_camera;

layout(location = 0) out vec3 v_local;
layout(location = 1) flat out uint v_volume;

const int kCubeIndices[36] = int[](0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4, 2, 6, 3, 3, 6, 7, 0,
    4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5);

void main()
{
    int corner = kCubeIndices[gl_VertexID % 36];
    vec3 local = vec3(corner & 1, (corner >> 1) & 1, (corner >> 2) & 1) - 0.5;
    uint volume = uint(gl_InstanceID + gl_BaseInstanceARB);
    v_local = local;
    v_volume = volume;
    gl_Position = u_camera.viewProjection * (b_volumes.volumes[volume].model * vec4(local, 1.0));
}
