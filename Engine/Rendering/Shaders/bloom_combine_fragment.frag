#version 450
// Final image: scene colour (texture 0) plus bloom (texture 1), tone-mapped for the 8-bit output.
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D colorTexture;
layout(binding = 1) uniform sampler2D bloomTexture;
layout(std140, binding = 0) uniform BloomCombineParams {
    vec4 intensityExposure; // x: bloom intensity, y: exposure
} u_params;

void main()
{
    vec4 color = texture(colorTexture, v_uv);
    vec3 hdr = (color.rgb + texture(bloomTexture, v_uv).rgb * u_params.intensityExposure.x)
        * max(u_params.intensityExposure.y, 0.0);
    o_color = vec4(hdr / (1.0 + hdr), color.a);
}
