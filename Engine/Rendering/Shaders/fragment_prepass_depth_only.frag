#version 450
// Depth of draws that discard: no colour output.
#include "prepass_fragment_common.glsl"

void main()
{
    prepassCoverageTest();
}
