// The vertex side shared by the main-pass vertex functions: the mesh vertex (80 bytes, vertex buffer 0),
// the frame uniforms (vertex buffer 2) and the outputs every main-pass fragment function may read.
#include "main_constants.glsl"
#include "vertex_animation.glsl"
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv0;
layout(location = 6) in vec2 a_uv1;
layout(location = 3) in vec3 a_tangent;
layout(location = 4) in vec3 a_bitangent;
layout(location = 5) in vec4 a_color;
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
// Blocks in std140 layout count as active even where unread, and GL then reports them for no stage: declare
// each only where it is read.
#if SV_FC_16 && !defined(SV_MAIN_SKINNED)
// The material block again (vertex bytes 3) for wind.
layout(std140, binding = 3) uniform VertexMaterialUniforms {
    vec4 m[58];
} u_vmaterial;
#endif
#ifndef SV_MAIN_SKINNED
// The draw's static lighting (vertex bytes 4).
layout(std140, binding = 4) uniform StaticLightingDraw {
    vec4 boundsCenter;
    vec4 boundsSize;
    vec4 flags; // instance static lighting, baked vertex lighting, lightmap bound, encoding
    vec4 lightmapScaleOffset;
} u_static;
#endif

layout(location = 0) out vec4 v_color;
layout(location = 1) out vec2 v_uv0;
layout(location = 2) out vec2 v_uv1;
layout(location = 3) out vec3 v_normal;
layout(location = 4) out vec3 v_worldPosition;
layout(location = 5) out vec3 v_tangent;
layout(location = 6) out vec3 v_bitangent;
layout(location = 7) flat out vec4 v_staticFlags;
layout(location = 8) flat out vec4 v_lightmapScaleOffset;

vec3 mainSafeNormalize(vec3 v, vec3 fallback)
{
    return animSafeNormalize(v, fallback);
}

vec3 mainApplyWind(vec3 world, vec3 local)
{
#if SV_FC_16 && !defined(SV_MAIN_SKINNED)
    return animWindSway(world, local, u_vmaterial.m[8], u_vmaterial.m[11].xyz, u_frame.cameraPositionTime.w);
#else
    return world;
#endif
}

void mainEmitWorldVertex(vec3 world, vec3 normal, vec3 tangent, vec3 bitangent, vec4 staticFlags,
    vec4 lightmapScaleOffset)
{
    v_color = a_color;
    v_uv0 = a_uv0;
#if SV_FC_4
    v_uv1 = a_uv1;
#else
    v_uv1 = vec2(0.0);
#endif
    v_normal = normal;
    v_tangent = tangent;
    v_bitangent = bitangent;
    v_worldPosition = world;
    v_staticFlags = staticFlags;
    v_lightmapScaleOffset = lightmapScaleOffset;
    gl_Position = u_frame.viewProjection * vec4(world, 1.0);
#ifndef SV_MAIN_SKINNED
    // The encoding is never that far below zero, so this changes nothing; it keeps the static-lighting
    // block referenced by the vertex stage when the fragment function reads none of its outputs.
    gl_Position *= step(-3.0e38, u_static.flags.w);
#endif
}

void mainEmitVertex(mat4 model, mat4 normalMatrix, vec3 position, vec3 normal, vec3 tangent, vec3 bitangent,
    vec4 staticFlags, vec4 lightmapScaleOffset)
{
    vec4 world = model * vec4(position, 1.0);
    world.xyz = mainApplyWind(world.xyz, position);
    mat3 n = mat3(normalMatrix);
    mainEmitWorldVertex(world.xyz, mainSafeNormalize(n * normal, vec3(0.0, 1.0, 0.0)),
        mainSafeNormalize(mat3(model) * tangent, vec3(1.0, 0.0, 0.0)),
        mainSafeNormalize(mat3(model) * bitangent, vec3(0.0, 0.0, 1.0)), staticFlags, lightmapScaleOffset);
}

#ifndef SV_MAIN_SKINNED
// A batch flagged as billboard (w of the bounds centre) draws the renderer's quad in place of its mesh,
// turned to the camera. Only materials with billboards enabled (constant 17) make such batches; for the rest
// the turn is compiled out, since a software rasteriser would run it for every vertex of every instance.
void mainEmitInstanceVertex(mat4 model, mat4 normalMatrix, vec4 staticFlags, vec4 lightmapScaleOffset)
{
#if SV_FC_17
    if (u_static.boundsCenter.w >= 0.5) {
        AnimBillboardVertex quad = animBillboard(model, u_static.boundsCenter.xyz, u_static.boundsSize.xyz,
            a_position, u_frame.cameraPositionTime.xyz, u_frame.inverseView[2].xyz);
        mainEmitWorldVertex(
            quad.world, quad.facing, quad.right, vec3(0.0, -1.0, 0.0), staticFlags, lightmapScaleOffset);
        return;
    }
#endif
    mainEmitVertex(
        model, normalMatrix, a_position, a_normal, a_tangent, a_bitangent, staticFlags, lightmapScaleOffset);
}
#endif
