#version 450
// One face of the diffuse irradiance cube: the cosine-weighted mean of the environment over the hemisphere.
#include "ibl_common.glsl"
layout(local_size_x = 8, local_size_y = 8) in;
uniform uvec3 sv_ThreadsPerGrid;

layout(binding = 0) uniform IrradianceParams {
    uint face;
} u_irradiance;

layout(binding = 0) uniform samplerCube environment;
layout(binding = 1, rgba16f) uniform writeonly imageCube irradiance;

const uint kSamples = 256u;

void main()
{
    uvec2 id = gl_GlobalInvocationID.xy;
    if (any(greaterThanEqual(id, sv_ThreadsPerGrid.xy)))
        return;
    uint face = u_irradiance.face;
    vec3 n = iblCubeDirection(face, vec2(id), float(sv_ThreadsPerGrid.x));
    vec3 t, b;
    iblBasis(n, t, b);
    // Cosine-weighted samples, each read from a level coarse enough to stand for its share of the sphere.
    float sourceEdge = float(textureSize(environment, 0).x);
    float texelSolidAngle = 4.0 * IBL_PI / (6.0 * sourceEdge * sourceEdge);
    vec3 sum = vec3(0.0);
    for (uint i = 0u; i < kSamples; ++i) {
        vec2 xi = iblHammersley(i, kSamples);
        float phi = 2.0 * IBL_PI * xi.x;
        float cosTheta = sqrt(1.0 - xi.y);
        float sinTheta = sqrt(xi.y);
        vec3 l = t * (cos(phi) * sinTheta) + b * (sin(phi) * sinTheta) + n * cosTheta;
        float pdf = max(cosTheta, 1e-3) / IBL_PI;
        float lod = max(0.5 * log2(1.0 / (float(kSamples) * pdf * texelSolidAngle)) + 1.0, 0.0);
        sum += textureLod(environment, l, lod).rgb;
    }
    imageStore(irradiance, ivec3(ivec2(id), int(face)), vec4(sum / float(kSamples), 1.0));
}
