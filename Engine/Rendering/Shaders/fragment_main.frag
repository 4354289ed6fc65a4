#version 450
// Main-pass fragment function of bounded surfaces (function constant 19 set): the colour is clamped to 0..1.
#define SV_MAIN_BOUNDED 1
#include "main_fragment.glsl"

void main()
{
    o_color = clamp(mainSurfaceColor(), 0.0, 1.0);
}
