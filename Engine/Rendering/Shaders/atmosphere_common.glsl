// The air the atmosphere kernels march through and the integration they share.
#include "atmosphere_mapping.glsl"

layout(std140, binding = 0) uniform AtmosphereUniforms {
    vec4 radii;       // ground, top, viewer offset above ground, -
    vec4 rayleigh;    // scattering (rgb), scale height
    vec4 mie;         // scattering, extinction, scale height, anisotropy g
    vec4 ozone;       // absorption (rgb), layer centre altitude
    vec4 misc;        // ozone layer width, ground albedo, sun angular radius, multiple-scattering weight
    vec4 skyViewSize; // width, height
} u_atmosphere;

float atmosphereBottom() { return u_atmosphere.radii.x; }
float atmosphereTop() { return u_atmosphere.radii.y; }

struct AtmosphereMedium {
    vec3 rayleighScattering;
    float mieScattering;
    vec3 extinction;
};

AtmosphereMedium atmosphereMedium(float altitude)
{
    AtmosphereMedium m;
    float rayleighDensity = exp(-max(altitude, 0.0) / u_atmosphere.rayleigh.w);
    float mieDensity = exp(-max(altitude, 0.0) / u_atmosphere.mie.z);
    float ozoneDensity = max(0.0, 1.0 - abs(altitude - u_atmosphere.ozone.w) / max(u_atmosphere.misc.x, 1e-3));
    m.rayleighScattering = u_atmosphere.rayleigh.rgb * rayleighDensity;
    m.mieScattering = u_atmosphere.mie.x * mieDensity;
    m.extinction = m.rayleighScattering + vec3(u_atmosphere.mie.y * mieDensity) + u_atmosphere.ozone.rgb * ozoneDensity;
    return m;
}

float atmosphereRayleighPhase(float c)
{
    return 3.0 / (16.0 * ATMOSPHERE_PI) * (1.0 + c * c);
}

// Cornette-Shanks.
float atmosphereMiePhase(float c, float g)
{
    float k = 3.0 / (8.0 * ATMOSPHERE_PI) * (1.0 - g * g) / (2.0 + g * g);
    return k * (1.0 + c * c) / pow(max(1.0 + g * g - 2.0 * g * c, 1e-4), 1.5);
}

vec3 atmosphereTransmittance(sampler2D table, float r, float mu)
{
    return textureLod(table, atmosphereTransmittanceUv(r, mu, atmosphereBottom(), atmosphereTop()), 0.0).rgb;
}

vec3 atmosphereMultiScattering(sampler2D table, float r, float sunZenithCos)
{
    vec2 uv = vec2(sunZenithCos * 0.5 + 0.5, (r - atmosphereBottom()) / (atmosphereTop() - atmosphereBottom()));
    return textureLod(table, clamp(uv, vec2(0.0), vec2(1.0)), 0.0).rgb;
}

// Light scattered towards the viewer along `steps` samples of the ray from `origin` (planet-centred) in
// `direction` over `distance` km, lit by a sun of `illuminance` towards `toSun`; `transmittance` is what
// reaches the viewer from the ray's end.
vec3 atmosphereIntegrate(sampler2D transmittanceTable, sampler2D multiScatteringTable, vec3 origin, vec3 direction,
    float distance, int steps, vec3 toSun, vec3 illuminance, out vec3 transmittance)
{
    float cosTheta = dot(direction, toSun);
    float rayleighPhase = atmosphereRayleighPhase(cosTheta);
    float miePhase = atmosphereMiePhase(cosTheta, u_atmosphere.mie.w);
    vec3 luminance = vec3(0.0);
    transmittance = vec3(1.0);
    float dt = distance / float(steps);
    for (int i = 0; i < steps; ++i) {
        vec3 p = origin + direction * ((float(i) + 0.5) * dt);
        float r = length(p);
        vec3 up = p / r;
        AtmosphereMedium m = atmosphereMedium(r - atmosphereBottom());
        float sunZenithCos = dot(up, toSun);
        float lit = atmosphereHitsGround(r, sunZenithCos, atmosphereBottom()) ? 0.0 : 1.0;
        vec3 sunTransmittance = atmosphereTransmittance(transmittanceTable, r, sunZenithCos);
        vec3 multi = atmosphereMultiScattering(multiScatteringTable, r, sunZenithCos) * u_atmosphere.misc.w;
        vec3 scattering = m.rayleighScattering + vec3(m.mieScattering);
        vec3 source = illuminance
            * (lit * sunTransmittance * (m.rayleighScattering * rayleighPhase + m.mieScattering * miePhase)
                + multi * scattering);
        vec3 stepTransmittance = exp(-m.extinction * dt);
        luminance += transmittance * (source - source * stepTransmittance) / max(m.extinction, vec3(1e-7));
        transmittance *= stepTransmittance;
    }
    return luminance;
}
