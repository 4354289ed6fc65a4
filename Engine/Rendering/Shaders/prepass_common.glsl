// Shared by the depth prepass vertex functions. Function constants: 1 reflections (the normals also feed
// screen-space reflections), 3 foliage, 16 wind, 17 billboard, 18 distance fade.
#ifndef SV_FC_1
#define SV_FC_1 0
#endif
#ifndef SV_FC_3
#define SV_FC_3 0
#endif
#ifndef SV_FC_16
#define SV_FC_16 0
#endif
#ifndef SV_FC_17
#define SV_FC_17 0
#endif
#ifndef SV_FC_18
#define SV_FC_18 0
#endif

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv0;

// Vertex buffer 1: camera (view-projection, view, camera position and time in w).
layout(std140, binding = 1) uniform PrepassCamera {
    mat4 viewProjection;
    mat4 view;
    vec4 cameraPositionTime;
} u_camera;

layout(location = 0) out vec3 v_normal;
layout(location = 1) out vec2 v_uv;
layout(location = 2) flat out uvec4 v_entity;

// Applies the vertex effects to a world position.
vec3 prepassVertexEffects(vec3 world, vec3 objectOrigin)
{
#if SV_FC_16
    float time = u_camera.cameraPositionTime.w;
    float sway = sin(time * 1.7 + dot(world.xz, vec2(0.35, 0.21))) * 0.05 * max(world.y - objectOrigin.y, 0.0);
    world.xz += vec2(sway, sway * 0.5);
#endif
#if SV_FC_17
    vec3 toCamera = u_camera.cameraPositionTime.xyz - objectOrigin;
    toCamera.y = 0.0;
    if (dot(toCamera, toCamera) > 1e-8) {
        vec3 forward = normalize(toCamera);
        vec3 right = vec3(forward.z, 0.0, -forward.x);
        vec3 local = world - objectOrigin;
        world = objectOrigin + right * local.x + vec3(0.0, local.y, 0.0) + forward * local.z;
    }
#endif
    return world;
}

void prepassEmit(mat4 model, vec3 position, vec3 normal, uvec4 entity)
{
    vec3 origin = model[3].xyz;
    vec3 world = prepassVertexEffects((model * vec4(position, 1.0)).xyz, origin);
    v_normal = normalize(mat3(u_camera.view) * mat3(model) * normal);
    v_uv = a_uv0;
    v_entity = entity;
    gl_Position = u_camera.viewProjection * vec4(world, 1.0);
}
