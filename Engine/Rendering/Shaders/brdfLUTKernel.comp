#version 450
// Split-sum BRDF table: x is N·V, y is roughness; red the scale and green the bias applied to F0.
#include "ibl_common.glsl"
layout(local_size_x = 16, local_size_y = 16) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(binding = 0, rg16f) uniform writeonly image2D brdfLUT;

const uint kSamples = 64u;

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid.xy)))
        return;
    vec2 size = vec2(sv_ThreadsPerGrid.xy);
    float nDotV = max((float(id.x) + 0.5) / size.x, 1e-4);
    float roughness = (float(id.y) + 0.5) / size.y;
    float alpha = roughness * roughness;
    vec3 v = vec3(sqrt(1.0 - nDotV * nDotV), 0.0, nDotV);
    // Smith-GGX with the image-based k = alpha / 2.
    float k = alpha * 0.5;
    float scale = 0.0;
    float bias = 0.0;
    for (uint i = 0u; i < kSamples; ++i) {
        vec3 h = iblImportanceSampleGGX(iblHammersley(i, kSamples), alpha);
        vec3 l = 2.0 * dot(v, h) * h - v;
        float nDotL = clamp(l.z, 0.0, 1.0);
        float nDotH = clamp(h.z, 0.0, 1.0);
        float vDotH = clamp(dot(v, h), 0.0, 1.0);
        if (nDotL <= 0.0)
            continue;
        float gv = nDotV / (nDotV * (1.0 - k) + k);
        float gl = nDotL / (nDotL * (1.0 - k) + k);
        float visibility = gv * gl * vDotH / max(nDotH * nDotV, 1e-5);
        float fresnel = pow(1.0 - vDotH, 5.0);
        scale += (1.0 - fresnel) * visibility;
        bias += fresnel * visibility;
    }
    imageStore(brdfLUT, ivec2(id), vec4(scale, bias, 0.0, 0.0) / float(kSamples));
}
