#version 450
// Depth prepass for static meshes.
#include "prepass_common.glsl"

// Vertex buffer 2: the draw's model matrix and entity identifier.
layout(std140, binding = 2) uniform PrepassModel {
    mat4 model;
    uvec4 entity;
} u_model;

void main()
{
    prepassEmit(u_model.model, a_position, a_normal, u_model.entity);
}
