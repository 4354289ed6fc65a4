#version 450
// Depth and view normals (colour attachment 0, RGBA8).
#include "prepass_fragment_common.glsl"

layout(location = 0) out vec4 o_normal;

void main()
{
    prepassCoverageTest();
    o_normal = prepassPackedNormal();
}
