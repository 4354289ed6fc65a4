#version 450
// Adds the smaller bloom level (texture 0) to the larger one with a 3 x 3 tent (additive blending).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

layout(binding = 0) uniform sampler2D sourceTexture;
layout(std140, binding = 0) uniform BloomUpsampleParams {
    vec4 radiusScatter; // x: filter radius in texels, y: scatter weight
} u_params;

void main()
{
    vec2 d = u_params.radiusScatter.x / vec2(textureSize(sourceTexture, 0));
    vec3 sum = texture(sourceTexture, v_uv).rgb * 4.0;
    sum += (texture(sourceTexture, v_uv + vec2(-d.x, 0)).rgb + texture(sourceTexture, v_uv + vec2(d.x, 0)).rgb
               + texture(sourceTexture, v_uv + vec2(0, -d.y)).rgb + texture(sourceTexture, v_uv + vec2(0, d.y)).rgb)
        * 2.0;
    sum += texture(sourceTexture, v_uv + vec2(-d.x, -d.y)).rgb + texture(sourceTexture, v_uv + vec2(d.x, -d.y)).rgb
        + texture(sourceTexture, v_uv + vec2(-d.x, d.y)).rgb + texture(sourceTexture, v_uv + vec2(d.x, d.y)).rgb;
    o_color = vec4(sum / 16.0 * u_params.radiusScatter.y, 1.0);
}
