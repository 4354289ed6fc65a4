#version 450
#extension GL_ARB_shader_draw_parameters : require
// Main-pass vertex function of instanced meshes: one 144-byte record per instance in vertex buffer 1.
// Material function constants (set by the pipeline key; defaults for direct use).
#ifndef SV_FC_0
#define SV_FC_0 0
#endif
#ifndef SV_FC_2
#define SV_FC_2 0
#endif
#ifndef SV_FC_4
#define SV_FC_4 0
#endif
#ifndef SV_FC_5
#define SV_FC_5 0
#endif
#ifndef SV_FC_6
#define SV_FC_6 0
#endif
#ifndef SV_FC_7
#define SV_FC_7 0
#endif
#ifndef SV_FC_8
#define SV_FC_8 0
#endif
#ifndef SV_FC_9
#define SV_FC_9 0
#endif
#ifndef SV_FC_10
#define SV_FC_10 0
#endif
#ifndef SV_FC_11
#define SV_FC_11 0
#endif
#ifndef SV_FC_12
#define SV_FC_12 0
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
#ifndef SV_FC_19
#define SV_FC_19 0
#endif
#ifndef SV_FC_20
#define SV_FC_20 0
#endif
#ifndef SV_FC_21
#define SV_FC_21 0
#endif
// The mesh vertex (80 bytes, vertex buffer 0).
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv0;
layout(location = 6) in vec2 a_uv1;
layout(location = 3) in vec3 a_tangent;
layout(location = 4) in vec3 a_bitangent;
layout(location = 5) in vec4 a_color;
// One InstanceDataGPU record (144 bytes): world matrix, normal matrix, lightmap scale and offset.
struct InstanceRecord {
    mat4 model;
    mat4 normalMatrix;
    vec4 lightmapScaleOffset;
};
// The batch's records start at the bound offset of vertex buffer 1.
layout(std430, binding = 1) readonly buffer InstanceRecords {
    InstanceRecord instances[];
} u_instances;
// Frame uniforms (vertex buffer 2).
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
// Interface every main-pass fragment function (project ones too) may read.
layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv0;
layout(location = 2) out vec2 v_uv1;
layout(location = 3) out vec3 v_normal;
layout(location = 4) out vec3 v_worldPosition;

void main()
{
    // Metal's instance id counts from the base instance; GL's does not.
    InstanceRecord instance = u_instances.instances[gl_InstanceID + gl_BaseInstanceARB];
    vec4 world = instance.model * vec4(a_position, 1.0);
    v_color = a_color;
    v_uv0 = a_uv0;
#if SV_FC_4
    // Each instance has its own place in the shared lightmap atlas.
    v_uv1 = a_uv1 * instance.lightmapScaleOffset.xy + instance.lightmapScaleOffset.zw;
#else
    v_uv1 = vec2(0.0);
#endif
    v_normal = normalize(mat3(instance.normalMatrix) * a_normal);
    v_worldPosition = world.xyz;
    gl_Position = u_frame.viewProjection * world;
}
