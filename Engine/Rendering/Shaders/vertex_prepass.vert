#version 450
// Depth prepass for static meshes: object transform in vertex bytes 1, material in 3, bounds in 4.
#include "prepass_common.glsl"
layout(std140, binding = 1) uniform ObjectTransform {
    mat4 model;
    mat4 normalMatrix;
} u_object;

void main()
{
    mainEmitVertex(u_object.model, u_object.normalMatrix, a_position, a_normal, a_tangent, a_bitangent,
        u_static.flags, u_static.lightmapScaleOffset);
    prepassViewNormal();
}
