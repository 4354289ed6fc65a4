// Shared helpers of the image-based-lighting kernels.
const float IBL_PI = 3.14159265358979;

// World direction through texel centre `texel` of cube face `face` (Metal's and GL's face order and
// orientation: +X, -X, +Y, -Y, +Z, -Z; row 0 is the top row).
vec3 iblCubeDirection(uint face, vec2 texel, float edge)
{
    vec2 uv = (texel + 0.5) / edge * 2.0 - 1.0;
    vec3 d;
    if (face == 0u)
        d = vec3(1.0, -uv.y, -uv.x);
    else if (face == 1u)
        d = vec3(-1.0, -uv.y, uv.x);
    else if (face == 2u)
        d = vec3(uv.x, 1.0, uv.y);
    else if (face == 3u)
        d = vec3(uv.x, -1.0, -uv.y);
    else if (face == 4u)
        d = vec3(uv.x, -uv.y, 1.0);
    else
        d = vec3(-uv.x, -uv.y, -1.0);
    return normalize(d);
}

vec2 iblHammersley(uint i, uint n)
{
    uint bits = i;
    bits = (bits << 16u) | (bits >> 16u);
    bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
    bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
    bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
    bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
    return vec2(float(i) / float(n), float(bits) * 2.3283064365386963e-10);
}

// Tangent frame around `n`.
void iblBasis(vec3 n, out vec3 t, out vec3 b)
{
    vec3 up = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    t = normalize(cross(up, n));
    b = cross(n, t);
}

// GGX half vector in tangent space for the sample `xi` and roughness alpha = roughness².
vec3 iblImportanceSampleGGX(vec2 xi, float alpha)
{
    float phi = 2.0 * IBL_PI * xi.x;
    float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (alpha * alpha - 1.0) * xi.y));
    float sinTheta = sqrt(max(1.0 - cosTheta * cosTheta, 0.0));
    return vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);
}

float iblDistributionGGX(float nDotH, float alpha)
{
    float a2 = alpha * alpha;
    float d = nDotH * nDotH * (a2 - 1.0) + 1.0;
    return a2 / (IBL_PI * d * d);
}
