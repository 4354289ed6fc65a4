#version 450
// One triangle over the whole viewport at depth 1.0: clears a tile of a shared depth texture.
void main()
{
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 1.0, 1.0);
}
