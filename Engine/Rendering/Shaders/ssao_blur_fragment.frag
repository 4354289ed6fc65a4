#version 450
// Depth- and normal-aware 4 x 4 blur of the occlusion and contact terms (texture 0), with the depth (texture 1)
// and normals (texture 2) deciding which neighbours belong to the same surface.
#pragma sv_sampler(ssaoTexture, 0)
#pragma sv_sampler(depthTexture, 0)
#pragma sv_sampler(normalTexture, 0)
#include "post_frame.glsl"
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec2 o_ao;

layout(binding = 0) uniform sampler2D ssaoTexture;
layout(binding = 1) uniform sampler2D depthTexture;
layout(binding = 2) uniform sampler2D normalTexture;
layout(std140, binding = 1) uniform SSAOBlurUniforms {
    vec4 texelSharpness; // 1 / width, 1 / height, depth sharpness, normal sharpness
} u_blur;

void main()
{
    vec2 texel = u_blur.texelSharpness.xy;
    float centreZ = viewPositionAt(v_uv, texture(depthTexture, v_uv).r).z;
    vec3 centreNormal = texture(normalTexture, v_uv).xyz * 2.0 - 1.0;
    vec2 sum = vec2(0.0);
    float weight = 0.0;
    for (int y = -2; y < 2; ++y) {
        for (int x = -2; x < 2; ++x) {
            vec2 uv = v_uv + (vec2(x, y) + 0.5) * texel;
            float z = viewPositionAt(uv, texture(depthTexture, uv).r).z;
            vec3 n = texture(normalTexture, uv).xyz * 2.0 - 1.0;
            float w = exp(-abs(z - centreZ) / max(abs(centreZ), 1e-3) * u_blur.texelSharpness.z)
                * pow(max(dot(n, centreNormal), 0.0), u_blur.texelSharpness.w) + 1e-4;
            sum += texture(ssaoTexture, uv).rg * w;
            weight += w;
        }
    }
    o_ao = sum / weight;
}
