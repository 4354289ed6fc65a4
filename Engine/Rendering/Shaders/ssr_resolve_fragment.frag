#version 450
// Adds the reflections (texture 1, confidence in alpha) to the scene colour (texture 0).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D reflectionTexture;

void main()
{
    vec4 color = texture(colorTexture, v_uv);
    vec4 reflection = texture(reflectionTexture, v_uv);
    o_color = vec4(mix(color.rgb, reflection.rgb, clamp(reflection.a, 0.0, 1.0)), color.a);
}
