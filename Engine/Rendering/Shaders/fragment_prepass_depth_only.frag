#version 450
// Alpha-tested depth only: no colour output.
#include "prepass_fragment_common.glsl"

void main()
{
    prepassAlphaTest();
}
