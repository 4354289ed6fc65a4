#version 450
// Impostor atlas bake: one view of the mesh per atlas cell, in the mesh's own space (the mesh layout without
// the lightmap uv).
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv0;

// The 112-byte bake block; the fragment stage reads the same bytes at its own slot 0.
layout(std140, binding = 1) uniform ImpostorBakeVertexUniforms {
    mat4 viewProjection;
    vec4 albedo;
    vec4 uvTilingOffset;
    vec4 shading;
} u_bake;

layout(location = 0) out vec3 v_normal;
layout(location = 1) out vec2 v_uv;

void main()
{
    v_normal = a_normal;
    v_uv = a_uv0 * u_bake.uvTilingOffset.xy + u_bake.uvTilingOffset.zw;
    gl_Position = u_bake.viewProjection * vec4(a_position, 1.0);
}
