#version 450
// One decal into the decal buffer. Each pixel's surface point is rebuilt from the prepass depth (texture 0)
// and taken into the decal's unit box, which projects along its local y axis; albedo goes to attachment 0,
// the world normal to 1 and occlusion-roughness-metallic to 2, each with its coverage in alpha. Function
// constants: 13 normal texture (2), 14 ORM texture (3), 15 mask texture (4).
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
layout(binding = 4) uniform sampler2D maskTexture;
#pragma sv_sampler(albedoTexture, 1)
#pragma sv_sampler(decalNormalTexture, 1)
#pragma sv_sampler(ormTexture, 1)
#pragma sv_sampler(maskTexture, 1)
layout(std140, binding = 1) uniform DecalUniforms {
    vec4 colorOpacity;
    vec4 tilingOffset;
    vec4 softnessStrength;
    mat4 axes;
    mat4 clipToDecal;
} u_decal;

void main()
{
    float depth = texelFetch(depthTexture, ivec2(gl_FragCoord.xy), 0).r;
    // Nothing was drawn here.
    if (depth >= 1.0)
        discard;
    vec4 local = u_decal.clipToDecal * vec4(v_uv.x * 2.0 - 1.0, 1.0 - v_uv.y * 2.0, depth, 1.0);
    if (abs(local.w) < 1e-12)
        discard;
    local /= local.w;
    vec3 box = abs(local.xyz);
    if (any(greaterThan(box, vec3(0.5))))
        discard;
    vec2 uv = vec2(local.x + 0.5, 0.5 - local.z) * u_decal.tilingOffset.xy + u_decal.tilingOffset.zw;
    // Fades over `softness` towards every face of the box.
    float softness = max(u_decal.softnessStrength.x, 1e-4);
    float edge = 0.5 - max(max(box.x, box.y), box.z);
    float fade = clamp(edge / softness, 0.0, 1.0);
    vec4 albedo = texture(albedoTexture, uv);
    float alpha = albedo.a * u_decal.colorOpacity.a * fade;
#if SV_FC_15
    alpha *= texture(maskTexture, uv).r;
#endif
    o_albedo = vec4(albedo.rgb * u_decal.colorOpacity.rgb, alpha);
    float surface = alpha * u_decal.softnessStrength.y;
#if SV_FC_13
    vec3 t = texture(decalNormalTexture, uv).rgb * 2.0 - 1.0;
    vec3 n = normalize(u_decal.axes[0].xyz * t.x - u_decal.axes[2].xyz * t.y + u_decal.axes[1].xyz * t.z);
    o_normal = vec4(n * 0.5 + 0.5, surface);
#else
    o_normal = vec4(0.0);
#endif
#if SV_FC_14
    o_orm = vec4(texture(ormTexture, uv).rgb, surface);
#else
    o_orm = vec4(0.0);
#endif
}
