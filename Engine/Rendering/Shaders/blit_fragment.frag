#version 450
// Copies texture 0 through sampler 0.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D sourceTexture;

void main()
{
    o_color = texture(sourceTexture, v_uv);
}
