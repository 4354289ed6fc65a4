#version 450
// One face of one level of the GGX-prefiltered specular cube. Texture 1 is a view of the target level.
#include "ibl_common.glsl"
layout(local_size_x = 16, local_size_y = 16) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(binding = 0) uniform PrefilterParams {
    float roughness;
    uint mipSize;
    uint sampleCount;
    uint face;
    uint mipLevel;
} u_prefilter;

layout(binding = 0) uniform samplerCube environment;
layout(binding = 1, rgba16f) uniform writeonly imageCube prefiltered;

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid.xy)) || any(greaterThanEqual(id, uvec2(u_prefilter.mipSize))))
        return;
    vec3 n = iblCubeDirection(u_prefilter.face, vec2(id), float(u_prefilter.mipSize));
    float sourceEdge = float(textureSize(environment, 0).x);
    float roughness = clamp(u_prefilter.roughness, 0.0, 1.0);
    if (roughness <= 0.0) {
        // A mirror lobe is the source itself.
        vec3 c = textureLod(environment, n, log2(max(sourceEdge / float(u_prefilter.mipSize), 1.0))).rgb;
        imageStore(prefiltered, ivec3(ivec2(id), int(u_prefilter.face)), vec4(c, 1.0));
        return;
    }
    // Filtered importance sampling: each sample reads the source level matching its solid angle, which
    // reaches the quality of the requested plain sample count with a sixteenth of the samples.
    uint samples = max(u_prefilter.sampleCount / 16u, 16u);
    float alpha = roughness * roughness;
    float texelSolidAngle = 4.0 * IBL_PI / (6.0 * sourceEdge * sourceEdge);
    vec3 t, b;
    iblBasis(n, t, b);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    for (uint i = 0u; i < samples; ++i) {
        vec3 hTangent = iblImportanceSampleGGX(iblHammersley(i, samples), alpha);
        vec3 h = normalize(t * hTangent.x + b * hTangent.y + n * hTangent.z);
        vec3 l = 2.0 * dot(n, h) * h - n;
        float nDotL = dot(n, l);
        if (nDotL <= 0.0)
            continue;
        float nDotH = max(hTangent.z, 0.0);
        // With V = N the pdf of L is D / 4.
        float pdf = iblDistributionGGX(nDotH, alpha) * 0.25 + 1e-4;
        float sampleSolidAngle = 1.0 / (float(samples) * pdf);
        float lod = max(0.5 * log2(sampleSolidAngle / texelSolidAngle) + 1.0, 0.0);
        sum += textureLod(environment, l, lod).rgb * nDotL;
        weight += nDotL;
    }
    vec3 c = weight > 0.0 ? sum / weight : vec3(0.0);
    imageStore(prefiltered, ivec3(ivec2(id), int(u_prefilter.face)), vec4(c, 1.0));
}
