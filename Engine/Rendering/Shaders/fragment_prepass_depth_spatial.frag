#version 450
// Depth and entity identifiers (attachment 0, RGBA32Uint).
#include "prepass_fragment_common.glsl"

layout(location = 0) out uvec4 o_entity;

void main()
{
#if SV_FC_3
    prepassAlphaTest();
#endif
    o_entity = v_entity;
}
