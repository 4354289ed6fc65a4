#include "Baker/SurfaceInputs.h"

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace Solvarin::Baker {

namespace {

constexpr float kPi = 3.14159265358979323846f;

float srgbToLinear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

float ggxD(float alpha2, float cosH)
{
    const float d = cosH * cosH * (alpha2 - 1.0f) + 1.0f;
    return alpha2 / (kPi * d * d);
}

float smithG1(float alpha2, float cosV)
{
    const float c2 = cosV * cosV;
    return 2.0f / (1.0f + std::sqrt(1.0f + alpha2 * (1.0f - c2) / std::max(c2, 1e-12f)));
}

} // namespace

std::array<float, 4> SurfaceTexture::sample(float u, float v) const
{
    const float x = u * float(width) - 0.5f;
    const float y = (1.0f - v) * float(height) - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    auto wrap = [](int64_t i, int32_t n) { return int32_t(((i % n) + n) % n); };
    const int32_t x0 = wrap(int64_t(fx), width), x1 = wrap(int64_t(fx) + 1, width);
    const int32_t y0 = wrap(int64_t(fy), height), y1 = wrap(int64_t(fy) + 1, height);
    std::array<float, 4> out {};
    for (int c = 0; c < 4; ++c) {
        auto at = [&](int32_t xx, int32_t yy) { return rgba[(size_t(yy) * size_t(width) + size_t(xx)) * 4 + size_t(c)]; };
        out[size_t(c)] = lerp(lerp(at(x0, y0), at(x1, y0), tx), lerp(at(x0, y1), at(x1, y1), tx), ty);
    }
    return out;
}

std::shared_ptr<const SurfaceTexture> load_surface_texture(const std::filesystem::path& path, bool srgb)
{
    auto input = OIIO::ImageInput::open(path.string());
    if (!input)
        throw std::runtime_error("Cannot read texture: " + path.string());
    const OIIO::ImageSpec& spec = input->spec();
    const int channels = std::max(1, spec.nchannels);
    std::vector<float> pixels(size_t(spec.width) * size_t(spec.height) * size_t(channels));
    if (spec.width <= 0 || spec.height <= 0
        || !input->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, pixels.data()))
        throw std::runtime_error("Cannot read texture: " + path.string());
    auto texture = std::make_shared<SurfaceTexture>();
    texture->width = spec.width;
    texture->height = spec.height;
    texture->rgba.resize(size_t(spec.width) * size_t(spec.height) * 4);
    for (size_t i = 0; i < size_t(spec.width) * size_t(spec.height); ++i) {
        const float* p = &pixels[i * size_t(channels)];
        float* q = &texture->rgba[i * 4];
        for (int c = 0; c < 3; ++c) {
            const float value = channels >= 3 ? p[c] : p[0];
            q[c] = srgb ? srgbToLinear(value) : value;
        }
        q[3] = channels == 4 ? p[3] : (channels == 2 ? p[1] : 1.0f);
    }
    return texture;
}

bool SurfaceMaterial::hasAlpha() const
{
    return contract.renderMode != 0;
}

float SurfaceMaterial::alpha(const float uv[2]) const
{
    float a = contract.baseColor[3];
    if (albedo) {
        const float u = uv[0] * contract.uvTiling[0] + contract.uvOffset[0];
        const float v = uv[1] * contract.uvTiling[1] + contract.uvOffset[1];
        a *= albedo->sample(u, v)[3];
    }
    if (contract.renderMode == 2)
        return a > contract.alphaCutoff ? 1.0f : 0.0f;
    return std::clamp(a, 0.0f, 1.0f);
}

SurfacePoint SurfaceMaterial::at(const float uv[2]) const
{
    SurfacePoint p;
    const MaterialContract& m = contract;
    p.baseColor = {m.baseColor[0], m.baseColor[1], m.baseColor[2]};
    const float u = uv[0] * m.uvTiling[0] + m.uvOffset[0];
    const float v = uv[1] * m.uvTiling[1] + m.uvOffset[1];
    if (albedo) {
        const auto texel = albedo->sample(u, v);
        for (size_t c = 0; c < 3; ++c)
            p.baseColor[c] *= texel[c];
    }
    p.metallic = std::clamp(m.metallic, 0.0f, 1.0f);
    p.roughness = std::clamp(m.roughness, 0.0f, 1.0f);
    p.ior = m.ior;
    const float e2 = m.emission[0] * m.emission[0] + m.emission[1] * m.emission[1] + m.emission[2] * m.emission[2];
    if (emissive && m.emissionStrength > 0.0f && (e2 > 1e-12f || emissionMap)) {
        float3 colour = m.emission;
        if (emissionMap) {
            const auto texel = emissionMap->sample(u, v);
            for (size_t c = 0; c < 3; ++c)
                colour[c] *= texel[c];
        }
        for (size_t c = 0; c < 3; ++c)
            p.emission[c] = colour[c] * m.emissionStrength;
    }
    return p;
}

std::vector<SurfaceMaterial> surface_materials(const std::vector<MaterialContract>& materials, bool emissive)
{
    std::map<std::pair<std::filesystem::path, bool>, std::shared_ptr<const SurfaceTexture>> cache;
    auto texture = [&](const std::filesystem::path& path) -> std::shared_ptr<const SurfaceTexture> {
        if (path.empty())
            return nullptr;
        auto& slot = cache[{path, true}];
        if (!slot)
            slot = load_surface_texture(path, true);
        return slot;
    };
    std::vector<SurfaceMaterial> out;
    out.reserve(materials.size());
    for (const MaterialContract& m : materials) {
        SurfaceMaterial s;
        s.contract = m;
        s.albedo = texture(m.albedoTexture);
        s.emissive = emissive;
        if (emissive)
            s.emissionMap = texture(m.emissionTexture);
        out.push_back(std::move(s));
    }
    return out;
}

Bsdf Bsdf::principled(const SurfacePoint& p)
{
    Bsdf b;
    const float r = (p.ior - 1.0f) / (p.ior + 1.0f);
    const float f0 = r * r;
    for (size_t c = 0; c < 3; ++c) {
        b.diffuse[c] = p.baseColor[c] * (1.0f - p.metallic);
        b.specular0[c] = lerp(f0, p.baseColor[c], p.metallic);
    }
    b.alpha = std::max(p.roughness * p.roughness, 1e-3f);
    b.specularChance = std::clamp(lerp(0.25f, 1.0f, p.metallic), 0.0f, 1.0f);
    return b;
}

Bsdf Bsdf::whiteDiffuse()
{
    Bsdf b;
    b.diffuse = {1.0f, 1.0f, 1.0f};
    b.specularChance = 0.0f;
    return b;
}

Bsdf Bsdf::mirrorProbe()
{
    Bsdf b;
    b.specular0 = {1.0f, 1.0f, 1.0f};
    b.alpha = 0.12f * 0.12f;
    b.specularChance = 1.0f;
    return b;
}

float3 Bsdf::eval(const float wo[3], const float wi[3], float& pdf) const
{
    float3 f {};
    pdf = 0.0f;
    if (wi[2] <= 0.0f || wo[2] <= 0.0f)
        return f;
    const float diffusePdf = wi[2] / kPi;
    pdf = (1.0f - specularChance) * diffusePdf;
    for (size_t c = 0; c < 3; ++c)
        f[c] = diffuse[c] / kPi * wi[2];
    if (specularChance > 0.0f) {
        float h[3] = {wo[0] + wi[0], wo[1] + wi[1], wo[2] + wi[2]};
        const float len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
        if (len > 0.0f) {
            for (float& x : h)
                x /= len;
            const float oh = std::max(wo[0] * h[0] + wo[1] * h[1] + wo[2] * h[2], 1e-6f);
            const float a2 = alpha * alpha;
            const float d = ggxD(a2, h[2]);
            const float g = smithG1(a2, wo[2]) * smithG1(a2, wi[2]);
            const float schlick = std::pow(1.0f - oh, 5.0f);
            for (size_t c = 0; c < 3; ++c) {
                const float fresnel = specular0[c] + (1.0f - specular0[c]) * schlick;
                f[c] += fresnel * d * g / (4.0f * wo[2]);
            }
            pdf += specularChance * d * h[2] / (4.0f * oh);
        }
    }
    return f;
}

bool Bsdf::sample(const float wo[3], float u1, float u2, float u3, float wi[3]) const
{
    if (u3 >= specularChance) {
        const float r = std::sqrt(u1), phi = 2.0f * kPi * u2;
        wi[0] = r * std::cos(phi);
        wi[1] = r * std::sin(phi);
        wi[2] = std::sqrt(std::max(0.0f, 1.0f - u1));
        return wi[2] > 0.0f;
    }
    const float a2 = alpha * alpha;
    const float cos2 = (1.0f - u1) / (1.0f + (a2 - 1.0f) * u1);
    const float cosT = std::sqrt(std::max(cos2, 0.0f)), sinT = std::sqrt(std::max(0.0f, 1.0f - cos2));
    const float phi = 2.0f * kPi * u2;
    const float h[3] = {sinT * std::cos(phi), sinT * std::sin(phi), cosT};
    const float oh = wo[0] * h[0] + wo[1] * h[1] + wo[2] * h[2];
    for (int i = 0; i < 3; ++i)
        wi[i] = 2.0f * oh * h[i] - wo[i];
    return wi[2] > 0.0f;
}

} // namespace Solvarin::Baker
