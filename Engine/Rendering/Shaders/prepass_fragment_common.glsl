// Shared by the depth prepass fragment functions: the material block (fragment bytes 0, as the main pass
// lays it out), the material textures (0 roughness, 1 ORM, 2 albedo), the project coverage block (fragment
// bytes 28) and texture (10), and the draw's 64-bit label (fragment bytes 29). Function constants: 1 the
// normals feed screen-space reflections, 3 foliage, 23 the draw never discards (neither cutout nor a dithered
// fade): without the coverage test the depth test runs before shading, and the colour and uv inputs go.
#ifndef SV_FC_1
#define SV_FC_1 0
#endif
#ifndef SV_FC_3
#define SV_FC_3 0
#endif
#ifndef SV_FC_23
#define SV_FC_23 0
#endif

layout(location = 9) in vec3 v_viewNormal;
// Blocks in std140 layout count as active even where unread: declared only where read.
#if !SV_FC_23 || SV_FC_1
layout(location = 1) in vec2 v_uv0;
layout(std140, binding = 0) uniform PrepassMaterial {
    vec4 m[58];
} u_pmaterial;
#endif
#if !SV_FC_23
layout(location = 0) in vec4 v_color;
layout(std140, binding = 28) uniform PrepassCoverage {
    vec4 tilingOffset;
    vec4 params; // albedo alpha, cut-off, has texture, project cutout
} u_coverage;
#endif

layout(binding = 0) uniform sampler2D t_roughness;
layout(binding = 1) uniform sampler2D t_orm;
layout(binding = 2) uniform sampler2D t_albedo;
layout(binding = 10) uniform sampler2D t_coverage;
#pragma sv_sampler(t_roughness, 0)
#pragma sv_sampler(t_orm, 0)
#pragma sv_sampler(t_albedo, 0)
#pragma sv_sampler(t_coverage, 0)

#if !SV_FC_23 || SV_FC_1
vec2 prepassUv()
{
    return v_uv0 * u_pmaterial.m[3].xy + u_pmaterial.m[3].zw;
}
#endif

// Discards what the main pass would not draw: the material's cut-off and a project material's coverage.
// Both need a cutout material, which always makes a coverage draw.
void prepassCoverageTest()
{
#if !SV_FC_23
    vec4 albedo = u_pmaterial.m[0] * v_color * texture(t_albedo, prepassUv());
    if (u_pmaterial.m[6].y > 0.5 && clamp(albedo.a, 0.0, 1.0) < u_pmaterial.m[6].z)
        discard;
    if (u_coverage.params.w > 0.5) {
        vec2 uv = v_uv0 * u_coverage.tilingOffset.xy + u_coverage.tilingOffset.zw;
        float alpha = u_coverage.params.x * (u_coverage.params.z > 0.5 ? texture(t_coverage, uv).a : 1.0);
        if (alpha < u_coverage.params.y)
            discard;
    }
#endif
}

// View-space normal in xyz; with reflections, the smoothness (1 - roughness) the reflection pass traces by
// in alpha, else 1.
vec4 prepassPackedNormal()
{
    vec3 n = normalize(v_viewNormal);
    if (!gl_FrontFacing)
        n = -n;
    float alpha = 1.0;
#if SV_FC_1
    vec2 uv = prepassUv();
    float roughness = u_pmaterial.m[1].y;
    if (u_pmaterial.m[4].w > 0.5)
        roughness *= texture(t_roughness, uv).r;
    if (u_pmaterial.m[6].x > 0.5)
        roughness *= texture(t_orm, uv).g;
    alpha = 1.0 - clamp(roughness, 0.0, 1.0);
#endif
    return vec4(n * 0.5 + 0.5, alpha);
}
