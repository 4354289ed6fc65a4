// Shared by the depth prepass fragment functions: the alpha test against the material's base colour
// (fragment texture 0, buffer 0) and the view-space normal packed into RGBA8.
#ifndef SV_FC_1
#define SV_FC_1 0
#endif
#ifndef SV_FC_3
#define SV_FC_3 0
#endif

layout(location = 0) in vec3 v_normal;
layout(location = 1) in vec2 v_uv;
layout(location = 2) flat in uvec4 v_entity;

layout(binding = 0) uniform sampler2D baseColorTexture;
layout(std140, binding = 0) uniform PrepassMaterial {
    vec4 baseColor;
    vec4 alphaCutoff;
} u_material;

void prepassAlphaTest()
{
    float alpha = texture(baseColorTexture, v_uv).a * u_material.baseColor.a;
    if (alpha < u_material.alphaCutoff.x)
        discard;
}

vec4 prepassPackedNormal()
{
    vec3 n = normalize(v_normal);
    if (!gl_FrontFacing)
        n = -n;
    // Alpha marks surfaces whose normals screen-space reflections may trace.
    return vec4(n * 0.5 + 0.5, SV_FC_1 != 0 ? 1.0 : 0.0);
}
