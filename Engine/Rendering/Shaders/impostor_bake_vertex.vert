#version 450
// Impostor atlas bake: one view of the mesh per atlas cell (the mesh layout without the lightmap uv).
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv0;
layout(location = 5) in vec4 a_color;

layout(std140, binding = 1) uniform ImpostorView {
    mat4 viewProjection;
    mat4 model;
} u_view;

layout(location = 0) out vec3 v_normal;
layout(location = 1) out vec2 v_uv;
layout(location = 2) out vec4 v_color;

void main()
{
    v_normal = mat3(u_view.model) * a_normal;
    v_uv = a_uv0;
    v_color = a_color;
    gl_Position = u_view.viewProjection * (u_view.model * vec4(a_position, 1.0));
}
