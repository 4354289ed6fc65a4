#version 450
// Vertical red and blue stripes in window space, "width" pixels each, unlit.
layout(location = 0) out vec4 o_color;
layout(std140, binding = 30) uniform Parameters {
    vec4 width;
} u_parameters;
void main()
{
    const float width = max(u_parameters.width.x, 1.0);
    const bool red = (int(floor(gl_FragCoord.x / width)) & 1) == 0;
    o_color = red ? vec4(1.0, 0.0, 0.0, 1.0) : vec4(0.0, 0.0, 1.0, 1.0);
}
