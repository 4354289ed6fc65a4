#version 450
// Main-pass fragment function whose colour is not clamped (HDR emission).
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
layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_uv0;
layout(location = 2) in vec2 v_uv1;
layout(location = 3) in vec3 v_normal;
layout(location = 4) in vec3 v_worldPosition;
layout(location = 0) out vec4 o_color;
// The head of the material block (fragment bytes 1, 928 bytes in all).
layout(std140, binding = 1) uniform MaterialUniforms {
    vec4 albedo;
    vec4 surface;
    vec4 emission;
} u_material;

void main()
{
    // Unlit for now: the material's albedo tinted by the vertex colour, plus its emission.
    vec4 color = u_material.albedo * v_color;
    color.rgb += u_material.emission.rgb * u_material.emission.w;
#if SV_FC_20
    color.rgb = normalize(v_normal) * 0.5 + 0.5;
#endif
    o_color = max(color, vec4(0.0));
}
