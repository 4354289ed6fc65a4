#version 450
// A soft round mote, premultiplied.
layout(location = 0) in vec4 v_color;
layout(location = 0) out vec4 o_color;

void main()
{
    vec2 p = gl_PointCoord * 2.0 - 1.0;
    float falloff = clamp(1.0 - dot(p, p), 0.0, 1.0);
    if (falloff <= 0.0 || v_color.a <= 0.0)
        discard;
    o_color = v_color * falloff;
}
