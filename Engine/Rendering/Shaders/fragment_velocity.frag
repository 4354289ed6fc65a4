#version 450
// Screen-space motion from last frame to this one, in uv units (RG16Float).
layout(location = 0) in vec4 v_currentClip;
layout(location = 1) in vec4 v_previousClip;
layout(location = 0) out vec2 o_velocity;

void main()
{
    vec2 current = v_currentClip.xy / v_currentClip.w;
    vec2 previous = v_previousClip.xy / v_previousClip.w;
    // Clip y up is uv y down.
    o_velocity = (current - previous) * vec2(0.5, -0.5);
}
