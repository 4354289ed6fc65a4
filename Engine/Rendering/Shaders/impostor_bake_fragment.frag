#version 450
// Impostor atlas bake: albedo lit by a fixed key light from above, coverage in alpha. The shading constants
// are (ambient, key light strength, alpha cutoff, albedo texture present).
layout(location = 0) in vec3 v_normal;
layout(location = 1) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D albedoTexture;
layout(std140, binding = 0) uniform ImpostorBakeFragmentUniforms {
    mat4 viewProjection;
    vec4 albedo;
    vec4 uvTilingOffset;
    vec4 shading;
} u_bake;

// Fixed in mesh space, so every cell of the atlas agrees on where the light comes from.
const vec3 kKeyLightDirection = vec3(0.3713907, 0.7427814, 0.5570860);

void main()
{
    vec4 base = u_bake.albedo;
    if (u_bake.shading.w > 0.5)
        base *= texture(albedoTexture, v_uv);
    if (base.a < u_bake.shading.z)
        discard;
    float lengthSquared = dot(v_normal, v_normal);
    vec3 n = lengthSquared > 1e-12 ? v_normal * inversesqrt(lengthSquared) : vec3(0.0, 1.0, 0.0);
    float diffuse = max(dot(n, kKeyLightDirection), 0.0);
    vec3 lit = base.rgb * (u_bake.shading.x + u_bake.shading.y * diffuse);
    o_color = vec4(clamp(lit, 0.0, 1.0), 1.0);
}
