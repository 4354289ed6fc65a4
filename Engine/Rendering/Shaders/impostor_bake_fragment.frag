#version 450
// Albedo with coverage in alpha (RGBA8); base colour texture 0 tinted by the material colour.
layout(location = 0) in vec3 v_normal;
layout(location = 1) in vec2 v_uv;
layout(location = 2) in vec4 v_color;
layout(location = 0) out vec4 o_albedo;

layout(binding = 0) uniform sampler2D baseColorTexture;
layout(std140, binding = 0) uniform ImpostorMaterial {
    vec4 baseColor;
    vec4 alphaCutoff;
} u_material;

void main()
{
    vec4 albedo = texture(baseColorTexture, v_uv) * u_material.baseColor * v_color;
    if (albedo.a < u_material.alphaCutoff.x)
        discard;
    o_albedo = vec4(albedo.rgb, 1.0);
}
