// Shared body of the shadow vertex functions. The including file defines SHADOW_KIND (0 directional,
// 1 spot, 2 point, 3 area), SHADOW_SKINNED, SHADOW_INSTANCED and SHADOW_CUTOUT (each 0 or 1).
#include "vertex_animation.glsl"
layout(location = 0) in vec3 a_position;
layout(location = 5) in vec4 a_color;
#if SHADOW_CUTOUT
layout(location = 2) in vec2 a_uv0;
layout(location = 0) out vec2 v_uv0;
#endif
#if SHADOW_KIND == 2
layout(location = 1) out vec3 v_lightToVertex;
#endif
#if SHADOW_SKINNED
layout(location = 7) in uvec4 a_joints;
layout(location = 8) in vec4 a_weights;
layout(std430, binding = 2) readonly buffer ShadowPalette {
    mat4 joints[];
} b_palette;
#endif

#if SHADOW_INSTANCED
// The light view-projection alone (64 bytes).
layout(std140, binding = 1) uniform ShadowInstancedView {
    mat4 viewProjection;
} u_view;
// The model matrix of the instance's 144-byte record in vertex buffer 2 (from the bound offset), as
// per-instance attributes: a software rasteriser fetches those once per instance, where buffer loads cost a
// guarded load per vertex and float.
layout(location = 9) in vec4 i_model0;
layout(location = 10) in vec4 i_model1;
layout(location = 11) in vec4 i_model2;
layout(location = 12) in vec4 i_model3;
#if SHADOW_KIND == 2
layout(std140, binding = 4) uniform ShadowPointPosition {
    vec4 positionNear;
} u_pointPosition;
layout(std140, binding = 5) uniform ShadowPointFar {
    vec4 farPlane;
} u_pointFar;
#endif
#else
// ShadowDrawUniforms (160 bytes).
layout(std140, binding = 1) uniform ShadowDraw {
    mat4 viewProjection;
    mat4 world;
    vec4 lightPositionNear;
    vec4 farPlane;
} u_draw;
#endif

// ShadowMaterialParams (128 bytes).
layout(std140, binding = 3) uniform ShadowMaterial {
    vec4 wind;          // strength, speed, scale, gust
    vec4 fade;          // lodFadeStart, lodFadeEnd, billboardStart, billboardEnd
    vec4 switches;      // wind, lod fade, billboard, dither
    vec4 windDirection; // xyz, 0
    vec4 cameraTime;    // camera position, time
    vec4 boundsCentre;
    vec4 boundsSize;
    vec4 billboardQuad; // x: the mesh is the billboard quad
} u_material;

vec3 applyWind(vec3 world, vec3 local)
{
    if (u_material.switches.x < 0.5 || u_material.wind.x <= 1e-4)
        return world;
    // Sway grows with the height above the bounds' base, so roots stay put.
    float base = u_material.boundsCentre.y - 0.5 * u_material.boundsSize.y;
    float height = clamp((local.y - base) / max(u_material.boundsSize.y, 1e-3), 0.0, 1.0);
    float phase = u_material.cameraTime.w * u_material.wind.y + dot(world, vec3(u_material.wind.z));
    float amount = (u_material.wind.x * sin(phase) + max(u_material.wind.w, 0.0) * sin(phase * 2.3)) * height;
    return world + normalize(u_material.windDirection.xyz + vec3(1e-6)) * amount;
}

void main()
{
    vec3 position = a_position;
#if SHADOW_SKINNED
    mat4 skin = mat4(0.0);
    float total = 0.0;
    for (int i = 0; i < 4; ++i) {
        if (a_weights[i] > 0.0) {
            skin += b_palette.joints[a_joints[i]] * a_weights[i];
            total += a_weights[i];
        }
    }
    if (total > 0.0)
        position = (skin * vec4(a_position, 1.0)).xyz;
#endif
#if SHADOW_INSTANCED
    mat4 model = mat4(i_model0, i_model1, i_model2, i_model3);
    mat4 viewProjection = u_view.viewProjection;
#if SHADOW_KIND == 2
    vec3 lightPosition = u_pointPosition.positionNear.xyz;
#endif
#else
    mat4 model = u_draw.world;
    mat4 viewProjection = u_draw.viewProjection;
#if SHADOW_KIND == 2
    vec3 lightPosition = u_draw.lightPositionNear.xyz;
#endif
#endif
    vec3 world = applyWind((model * vec4(position, 1.0)).xyz, position);
#if SHADOW_INSTANCED
    // A billboard batch casts the quad the view draws, turned to the camera, not the flat quad mesh.
    if (u_material.billboardQuad.x >= 0.5)
        world = animBillboard(model, u_material.boundsCentre.xyz, u_material.boundsSize.xyz, a_position,
            u_material.cameraTime.xyz, vec3(0.0, 0.0, 1.0)).world;
#endif
#if SHADOW_CUTOUT
    v_uv0 = a_uv0;
#endif
#if SHADOW_KIND == 2
    v_lightToVertex = world - lightPosition;
#endif
    gl_Position = viewProjection * vec4(world, 1.0);
}
