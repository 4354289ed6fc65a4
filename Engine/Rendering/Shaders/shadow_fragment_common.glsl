// Alpha test of the cutout shadow fragment functions. Constant 0: the alpha comes from the albedo texture
// alone; constant 1: a far cascade or inset map (coarser mip).
#ifndef SV_FC_0
#define SV_FC_0 0
#endif
#ifndef SV_FC_1
#define SV_FC_1 0
#endif
layout(location = 0) in vec2 v_uv0;
// ShadowAlphaParams (48 bytes).
layout(std140, binding = 0) uniform ShadowAlpha {
    vec4 albedo;
    vec4 uvTilingOffset;
    vec4 params; // cutoff, has albedo texture, alpha source, has opacity texture
} u_alpha;
layout(binding = 0) uniform sampler2D t_albedo;
layout(binding = 1) uniform sampler2D t_opacity;
#pragma sv_sampler(t_albedo, 0)
#pragma sv_sampler(t_opacity, 0)

void shadowAlphaTest()
{
    if (u_alpha.params.z < 0.5)
        return;
    vec2 uv = v_uv0 * u_alpha.uvTilingOffset.xy + u_alpha.uvTilingOffset.zw;
    float bias = SV_FC_1 != 0 ? 1.0 : 0.0;
    float alpha = u_alpha.albedo.a;
    if (u_alpha.params.y > 0.5)
        alpha *= texture(t_albedo, uv, bias).a;
#if !SV_FC_0
    if (u_alpha.params.w > 0.5)
        alpha *= texture(t_opacity, uv, bias).r;
#endif
    if (alpha < u_alpha.params.x)
        discard;
}
