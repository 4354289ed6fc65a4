#version 450
// Decal into the DBuffer: each pixel's surface point (from depth, texture 0) is projected into the decal's
// unit box; albedo goes to attachment 0, normal to 1 and occlusion-roughness-metalness to 2. Function
// constants: 13 the decal has a normal map (texture 2), 14 it has an ORM map (texture 3), 15 it fades
// with the angle between the surface and the projection axis.
#ifndef SV_FC_13
#define SV_FC_13 0
#endif
#ifndef SV_FC_14
#define SV_FC_14 0
#endif
#ifndef SV_FC_15
#define SV_FC_15 0
#endif

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_albedo;
layout(location = 1) out vec4 o_normal;
layout(location = 2) out vec4 o_orm;

layout(binding = 0) uniform sampler2D depthTexture;
layout(binding = 1) uniform sampler2D albedoTexture;
layout(binding = 2) uniform sampler2D decalNormalTexture;
layout(binding = 3) uniform sampler2D ormTexture;
layout(std140, binding = 0) uniform DecalParams {
    mat4 inverseViewProjection;
    mat4 worldToDecal;
    vec4 color;
    vec4 axisFade; // xyz: projection axis in world space, w: fade exponent
} u_decal;

void main()
{
    float depth = texture(depthTexture, v_uv).r;
    vec4 world = u_decal.inverseViewProjection * vec4(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0, depth, 1.0);
    world /= world.w;
    vec3 local = (u_decal.worldToDecal * world).xyz;
    if (any(greaterThan(abs(local), vec3(0.5))))
        discard;
    vec2 uv = vec2(local.x + 0.5, 0.5 - local.z);
    vec4 albedo = texture(albedoTexture, uv) * u_decal.color;
    float fade = 1.0;
#if SV_FC_15
    vec3 surfaceNormal = normalize(cross(dFdx(world.xyz), dFdy(world.xyz)));
    fade = pow(clamp(abs(dot(surfaceNormal, normalize(u_decal.axisFade.xyz))), 0.0, 1.0),
        max(u_decal.axisFade.w, 1e-3));
#endif
    float alpha = albedo.a * fade;
    o_albedo = vec4(albedo.rgb, alpha);
#if SV_FC_13
    o_normal = vec4(texture(decalNormalTexture, uv).rgb, alpha);
#else
    o_normal = vec4(0.5, 0.5, 1.0, 0.0);
#endif
#if SV_FC_14
    o_orm = vec4(texture(ormTexture, uv).rgb, alpha);
#else
    o_orm = vec4(1.0, 1.0, 0.0, 0.0);
#endif
}
