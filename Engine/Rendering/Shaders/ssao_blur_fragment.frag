#version 450
// Depth-aware 4 x 4 blur of the occlusion term (texture 0, RG8: occlusion, linear depth).
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec2 o_ao;

layout(binding = 0) uniform sampler2D ssaoTexture;

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(ssaoTexture, 0));
    vec2 centre = texture(ssaoTexture, v_uv).rg;
    float sum = 0.0, weight = 0.0;
    for (int y = -2; y < 2; ++y) {
        for (int x = -2; x < 2; ++x) {
            vec2 tap = texture(ssaoTexture, v_uv + (vec2(x, y) + 0.5) * texel).rg;
            float w = 1.0 / (1e-3 + abs(tap.y - centre.y) * 50.0);
            sum += tap.x * w;
            weight += w;
        }
    }
    o_ao = vec2(sum / max(weight, 1e-5), centre.y);
}
