#version 450
// Light scattered twice or more, per height and sun zenith angle, for a sun of unit illuminance: the
// second order from 64 directions, summed as a geometric series of its transfer factor.
layout(local_size_x = 8, local_size_y = 8) in;
#include "atmosphere_common.glsl"

layout(binding = 0, rgba16f) uniform writeonly image2D o_multiScattering;
layout(binding = 1) uniform sampler2D u_transmittance;
#pragma sv_sampler(u_transmittance, 0)

void main()
{
    ivec2 size = imageSize(o_multiScattering);
    ivec2 id = ivec2(gl_GlobalInvocationID.xy);
    if (id.x >= size.x || id.y >= size.y)
        return;
    vec2 uv = (vec2(id) + 0.5) / vec2(size);
    float sunZenithCos = uv.x * 2.0 - 1.0;
    float r = mix(atmosphereBottom() + 0.01, atmosphereTop() - 0.01, uv.y);
    vec3 origin = vec3(0.0, r, 0.0);
    vec3 toSun = vec3(sqrt(max(1.0 - sunZenithCos * sunZenithCos, 0.0)), sunZenithCos, 0.0);
    const float isotropicPhase = 1.0 / (4.0 * ATMOSPHERE_PI);
    const int rows = 8;
    const int steps = 20;
    vec3 secondOrder = vec3(0.0);
    vec3 transfer = vec3(0.0);
    for (int a = 0; a < rows; ++a) {
        for (int b = 0; b < rows; ++b) {
            // Stratified uniform directions over the sphere.
            float cosTheta = 1.0 - 2.0 * (float(a) + 0.5) / float(rows);
            float phi = 2.0 * ATMOSPHERE_PI * (float(b) + 0.5) / float(rows);
            float sinTheta = sqrt(max(1.0 - cosTheta * cosTheta, 0.0));
            vec3 direction = vec3(sinTheta * cos(phi), cosTheta, sinTheta * sin(phi));
            bool ground = atmosphereHitsGround(r, cosTheta, atmosphereBottom());
            float distance = ground ? atmosphereDistanceToGround(r, cosTheta, atmosphereBottom())
                                    : atmosphereDistanceToTop(r, cosTheta, atmosphereTop());
            float dt = distance / float(steps);
            vec3 throughput = vec3(1.0);
            vec3 luminance = vec3(0.0);
            vec3 scatteredOnce = vec3(0.0);
            for (int i = 0; i < steps; ++i) {
                vec3 p = origin + direction * ((float(i) + 0.5) * dt);
                float pr = length(p);
                AtmosphereMedium m = atmosphereMedium(pr - atmosphereBottom());
                float mu = dot(p / pr, toSun);
                float lit = atmosphereHitsGround(pr, mu, atmosphereBottom()) ? 0.0 : 1.0;
                vec3 scattering = m.rayleighScattering + vec3(m.mieScattering);
                vec3 sunTransmittance = atmosphereTransmittance(u_transmittance, pr, mu);
                vec3 stepTransmittance = exp(-m.extinction * dt);
                vec3 weight = throughput * (1.0 - stepTransmittance) / max(m.extinction, vec3(1e-7));
                luminance += weight * lit * sunTransmittance * scattering * isotropicPhase;
                scatteredOnce += weight * scattering;
                throughput *= stepTransmittance;
            }
            if (ground) {
                vec3 p = origin + direction * distance;
                vec3 normal = normalize(p);
                float mu = dot(normal, toSun);
                vec3 sunTransmittance = atmosphereTransmittance(u_transmittance, length(p), mu);
                luminance += throughput * sunTransmittance * max(mu, 0.0) * u_atmosphere.misc.y / ATMOSPHERE_PI;
            }
            secondOrder += luminance;
            transfer += scatteredOnce;
        }
    }
    float n = float(rows * rows);
    secondOrder /= n;
    transfer /= n;
    vec3 multiple = secondOrder / max(vec3(1.0) - transfer, vec3(1e-3));
    imageStore(o_multiScattering, id, vec4(multiple, 1.0));
}
