#version 450
// Surface motion of the water (RG16Float, uv units), including the ocean swell (function constant 40).
#ifndef SV_FC_40
#define SV_FC_40 0
#endif

layout(location = 2) in vec4 v_currentClip;
layout(location = 3) in vec4 v_previousClip;
layout(location = 0) out vec2 o_velocity;

void main()
{
    vec2 current = v_currentClip.xy / v_currentClip.w;
    vec2 previous = v_previousClip.xy / v_previousClip.w;
    o_velocity = (current - previous) * vec2(0.5, -0.5);
}
