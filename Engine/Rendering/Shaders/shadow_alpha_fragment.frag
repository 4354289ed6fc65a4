#version 450
// Cutout shadow casters: discards by the material's alpha; depth only.
#include "shadow_fragment_common.glsl"

void main()
{
    shadowAlphaTest();
}
