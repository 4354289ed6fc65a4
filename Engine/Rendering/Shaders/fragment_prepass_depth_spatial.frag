#version 450
// Depth and the draw's label (attachment 0, RGBA32Uint: low and high words in x and y).
#include "prepass_fragment_common.glsl"

layout(std140, binding = 29) uniform PrepassLabel {
    uvec4 label;
} u_label;
layout(location = 0) out uvec4 o_label;

void main()
{
    prepassCoverageTest();
    o_label = uvec4(u_label.label.xy, 0u, 0u);
}
