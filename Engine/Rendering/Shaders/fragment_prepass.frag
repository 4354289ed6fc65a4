#version 450
// Depth and normals (colour attachment 0, RGBA8); foliage is alpha tested.
#include "prepass_fragment_common.glsl"

layout(location = 0) out vec4 o_normal;

void main()
{
#if SV_FC_3
    prepassAlphaTest();
#endif
    o_normal = prepassPackedNormal();
}
