// Planet geometry and the table parametrisations shared by the atmosphere kernels and the sky (km).
const float ATMOSPHERE_PI = 3.14159265358979;

// The ray from radius r with zenith cosine mu meets the ground sphere in front of it.
bool atmosphereHitsGround(float r, float mu, float bottom)
{
    return mu < 0.0 && r * r * (mu * mu - 1.0) + bottom * bottom >= 0.0;
}

// Distance from radius r along zenith cosine mu to the sphere of radius R (far side), 0 when missed.
float atmosphereDistanceToTop(float r, float mu, float R)
{
    float disc = r * r * (mu * mu - 1.0) + R * R;
    return max(0.0, -r * mu + sqrt(max(disc, 0.0)));
}

// Distance to the ground sphere (near side); only meaningful when atmosphereHitsGround.
float atmosphereDistanceToGround(float r, float mu, float bottom)
{
    float disc = r * r * (mu * mu - 1.0) + bottom * bottom;
    return max(0.0, -r * mu - sqrt(max(disc, 0.0)));
}

// Transmittance table: (r, mu) <-> uv after Bruneton, so the horizon gets most rows.
vec2 atmosphereTransmittanceUv(float r, float mu, float bottom, float top)
{
    float H = sqrt(max(top * top - bottom * bottom, 0.0));
    float rho = sqrt(max(r * r - bottom * bottom, 0.0));
    float d = atmosphereDistanceToTop(r, mu, top);
    float dMin = top - r, dMax = rho + H;
    return vec2((d - dMin) / max(dMax - dMin, 1e-6), rho / H);
}

void atmosphereTransmittanceParams(vec2 uv, float bottom, float top, out float r, out float mu)
{
    float H = sqrt(max(top * top - bottom * bottom, 0.0));
    float rho = H * uv.y;
    r = sqrt(rho * rho + bottom * bottom);
    float dMin = top - r, dMax = rho + H;
    float d = dMin + uv.x * (dMax - dMin);
    mu = d <= 0.0 ? 1.0 : clamp((H * H - rho * rho - d * d) / (2.0 * r * d), -1.0, 1.0);
}

// Sky-view table: v packs the zenith angle with extra rows near the horizon (upper half sky, lower half
// ground); u packs the azimuth from the sun, denser towards it.
// The variant below takes the horizon angles of the viewer radius already worked out.
vec2 atmosphereSkyViewUvAt(float viewZenithCos, float lightViewCos, float beta, float zenithHorizonAngle)
{
    float viewZenith = acos(clamp(viewZenithCos, -1.0, 1.0));
    float v;
    if (viewZenith < zenithHorizonAngle) {
        float c = 1.0 - sqrt(max(1.0 - viewZenith / zenithHorizonAngle, 0.0));
        v = c * 0.5;
    } else {
        float c = sqrt(clamp((viewZenith - zenithHorizonAngle) / beta, 0.0, 1.0));
        v = c * 0.5 + 0.5;
    }
    float u = sqrt(clamp(-lightViewCos * 0.5 + 0.5, 0.0, 1.0));
    return vec2(u, v);
}

vec2 atmosphereSkyViewUv(float r, float viewZenithCos, float lightViewCos, float bottom)
{
    float horizonDistance = sqrt(max(r * r - bottom * bottom, 0.0));
    float beta = acos(clamp(horizonDistance / r, -1.0, 1.0));
    return atmosphereSkyViewUvAt(viewZenithCos, lightViewCos, beta, ATMOSPHERE_PI - beta);
}

void atmosphereSkyViewParams(vec2 uv, float r, float bottom, out float viewZenithCos, out float lightViewCos)
{
    float horizonDistance = sqrt(max(r * r - bottom * bottom, 0.0));
    float beta = acos(clamp(horizonDistance / r, -1.0, 1.0));
    float zenithHorizonAngle = ATMOSPHERE_PI - beta;
    float viewZenith;
    if (uv.y < 0.5) {
        float c = 1.0 - 2.0 * uv.y;
        viewZenith = zenithHorizonAngle * (1.0 - c * c);
    } else {
        float c = uv.y * 2.0 - 1.0;
        viewZenith = zenithHorizonAngle + beta * c * c;
    }
    viewZenithCos = cos(viewZenith);
    float c = uv.x * uv.x;
    lightViewCos = -(c * 2.0 - 1.0);
}
