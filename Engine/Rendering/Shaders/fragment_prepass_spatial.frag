#version 450
// Depth, normals (attachment 0, RGBA8) and entity identifiers (attachment 1, RGBA32Uint).
#include "prepass_fragment_common.glsl"

layout(location = 0) out vec4 o_normal;
layout(location = 1) out uvec4 o_entity;

void main()
{
#if SV_FC_3
    prepassAlphaTest();
#endif
    o_normal = prepassPackedNormal();
    o_entity = v_entity;
}
