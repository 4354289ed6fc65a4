// The depth- and normal-aware 4 x 4 blur of the occlusion and contact terms (texture 0), with the depth
// (texture 1) and normals (texture 2) deciding which neighbours belong to the same surface. With
// SV_CONTACT_ONLY (contact shadows without ambient occlusion) the red term is open everywhere and the green
// one is spread over the same footprint with the same texel weights but without the surface weights: nine
// bilinear taps instead of sixteen taps of three textures, and the shadow lies where surfaces touch, so
// little crosses an edge.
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
#ifdef SV_CONTACT_ONLY
    // Per axis the sixteen taps weigh the texels -2..2 by 1, 2, 2, 2, 1 (eighths): three bilinear taps give
    // the same, each placed between its texels by their weights.
    const float at[3] = float[3](-4.0 / 3.0, 0.0, 4.0 / 3.0);
    const float weight3[3] = float[3](0.375, 0.25, 0.375);
    float contact = 0.0;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            contact += texture(ssaoTexture, v_uv + vec2(at[x], at[y]) * texel).g * weight3[x] * weight3[y];
    o_ao = vec2(1.0, contact);
    return;
#endif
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
