#version 450
// The full-screen triangle of "blit_vertex" for depth of field focusing on the view's centre: the depth at
// the centre (vertex texture 1) is the same for every pixel, so the three vertices read it once each and
// hand it on unchanged instead of every pixel sampling it.
#pragma sv_sampler(focusDepthTexture, 0)
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out float v_focusDepth;

layout(binding = 1) uniform sampler2D focusDepthTexture;

void main()
{
    vec2 position = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    v_uv = vec2((position.x + 1.0) * 0.5, (1.0 - position.y) * 0.5);
    v_focusDepth = textureLod(focusDepthTexture, vec2(0.5), 0.0).r;
    gl_Position = vec4(position, 0.0, 1.0);
}
