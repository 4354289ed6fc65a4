#version 450
// Main-pass fragment function whose colour is not clamped (HDR scene colour).
#include "main_fragment.glsl"

void main()
{
    vec4 color = mainSurfaceColor();
    o_color = vec4(max(color.rgb, vec3(0.0)), clamp(color.a, 0.0, 1.0));
}
