#version 450
// A soft round mote, premultiplied.
layout(location = 0) in vec2 v_corner;
layout(location = 1) in float v_opacity;
layout(location = 0) out vec4 o_color;

void main()
{
    float alpha = clamp((1.0 - dot(v_corner, v_corner)) * v_opacity, 0.0, 1.0);
    if (alpha <= 0.0)
        discard;
    o_color = vec4(vec3(alpha), alpha);
}
