/*
 * Decodes texture files into float RGBA, evaluates materials at a UV, and scatters light from the
 * result. surface_materials loads the maps, SurfaceMaterial::at combines them with the contract's
 * factors into a SurfacePoint, and Bsdf::principled turns that into diffuse, specular and coat
 * lobes. Bsdf::sample then picks a direction and Bsdf::eval returns its value and density. Those
 * two must agree on the lobe probabilities, and both work in a local frame whose z axis is the
 * normal. SurfaceMaterial::alpha stands apart: it gives the coverage that ray filtering needs.
 */
#include "Baker/SurfaceInputs.h"

#include "Baker/BakeCommon.h"
#include "Baker/ExrFiles.h"

#include "Assets/Images/ImageDataChecks.h"
#include "Assets/Images/ImageLimits.h"
#include "Assets/Images/Rgba8Image.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>

namespace Solvarin::Baker {

namespace {

// The sRGB decoding curve, with its straight segment near black; 0.5 becomes about 0.214.
float srgbToLinear(float c)
{
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float lerp(float a, float b, float t)
{
    return a + (b - a) * t;
}

// GGX distribution of half vectors. It takes alpha already squared and peaks at cosH = 1 with 1 /
// (pi * alpha2), so alpha2 must not be 0.
float ggxD(float alpha2, float cosH)
{
    const float d = cosH * cosH * (alpha2 - 1.0f) + 1.0f;
    return alpha2 / (kPi * d * d);
}

// Smith masking for one direction: 1 when looking straight down, falling towards 0 at grazing
// angles. The floor on c2 avoids dividing by zero at the horizon.
float smithG1(float alpha2, float cosV)
{
    const float c2 = cosV * cosV;
    return 2.0f / (1.0f + std::sqrt(1.0f + alpha2 * (1.0f - c2) / std::max(c2, 1e-12f)));
}

} // namespace

// Bilinear lookup that repeats the texture in both directions. Texel centres lie at half steps:
// with width 4, u = 0 gives x = -0.5, an even mix of columns 3 and 0.
std::array<float, 4> SurfaceTexture::sample(float u, float v) const
{
    const float x = u * float(width) - 0.5f;
    // Rows are stored top first while v grows upwards, hence the flip.
    const float y = (1.0f - v) * float(height) - 0.5f;
    const float fx = std::floor(x), fy = std::floor(y);
    const float tx = x - fx, ty = y - fy;
    // The remainder of a negative number is negative in C++, so n is added and the remainder taken
    // again: for n = 4, -1 becomes 3.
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

namespace {

// A decoded texture before the colour rule: `channels` floats per texel, rows top first.
struct BakerTexturePixels {
    int32_t width = 0;
    int32_t height = 0;
    int channels = 0;
    std::vector<float> values;
};

// Lets one unique_ptr<void> own either kind of stb_image buffer and release it on every return
// path.
struct BakerStbFree {
    void operator()(void* pixels) const { std::free(pixels); }
};

// Integer samples become floats as value x (1 / maximum), the rounding the textures were always read with.
template<typename Sample> BakerTexturePixels bakerTextureFromSamples(const Sample* samples, uint32_t width,
    uint32_t height, int channels, float scale)
{
    BakerTexturePixels out;
    out.width = int32_t(width);
    out.height = int32_t(height);
    out.channels = channels;
    out.values.resize(size_t(width) * size_t(height) * size_t(channels));
    for (size_t i = 0; i < out.values.size(); ++i)
        out.values[i] = float(samples[i]) * scale;
    return out;
}

// EXR through OpenEXR at full precision; Radiance and 16-bit images through stb_image at theirs; every other
// format through the engine's 8-bit reader. None with `error` set when the file cannot be decoded.
std::optional<BakerTexturePixels> bakerDecodeTexture(const std::filesystem::path& path, std::string& error)
{
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        // The stream was opened at its end, so tellg gives the file size; a failed open becomes -1
        // and gets its own message below.
        const std::streamoff size = in ? std::streamoff(in.tellg()) : std::streamoff(-1);
        // stb_image takes the length as an int, so INT_MAX bounds the size as well. An empty file
        // is refused here too.
        if (size <= 0 || uint64_t(size) > std::min<uint64_t>(kMaxDecodedImageBytes, INT_MAX)) {
            error = size < 0 ? "cannot open file" : "bad file size";
            return std::nullopt;
        }
        bytes.resize(size_t(size));
        in.seekg(0);
        if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
            error = "cannot read file";
            return std::nullopt;
        }
    }
    // The format is recognised from the bytes, not from the file extension.
    if (is_exr(bytes.data(), bytes.size())) {
        std::optional<ExrChannels> exr = read_exr_channels(bytes, path.string(), error);
        if (!exr)
            return std::nullopt;
        BakerTexturePixels out;
        out.width = exr->width;
        out.height = exr->height;
        out.channels = exr->channels;
        out.values = std::move(exr->pixels);
        return out;
    }
    const ImageLimits limits;
    const int length = int(bytes.size());
    int width = 0, height = 0, channels = 0;
    const bool radiance = stbi_is_hdr_from_memory(bytes.data(), length) != 0;
    // The TIFF test comes before stb_image's 16-bit test, so a TIFF goes on to the 8-bit reader
    // below.
    const bool deep = !radiance && !Rgba8Image::isTiff(bytes) && stbi_is_16_bit_from_memory(bytes.data(), length);
    if (radiance || deep) {
        if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels) || width <= 0 || height <= 0) {
            error = stbi_failure_reason() ? stbi_failure_reason() : "unreadable header";
            return std::nullopt;
        }
        // Size limits and missing pixel data are checked from the header's dimensions before
        // stb_image decodes the pixels.
        error = limits.refusal(uint32_t(width), uint32_t(height), 16);
        if (error.empty())
            error = FindMissingPixelData(bytes, uint32_t(width), uint32_t(height));
        if (!error.empty())
            return std::nullopt;
        // Radiance files hold colour alone; a 16-bit file keeps the channels it has.
        const int wanted = radiance ? 3 : channels;
        // The buffer holds `wanted` channels per texel, while `channels` receives the count in the
        // file. The code below must therefore use `wanted`.
        std::unique_ptr<void, BakerStbFree> samples(radiance
                ? static_cast<void*>(stbi_loadf_from_memory(bytes.data(), length, &width, &height, &channels, wanted))
                : static_cast<void*>(stbi_load_16_from_memory(bytes.data(), length, &width, &height, &channels, wanted)));
        if (!samples) {
            error = stbi_failure_reason() ? stbi_failure_reason() : "unreadable pixels";
            return std::nullopt;
        }
        // A scale of 1 keeps Radiance values above 1 as they are.
        if (radiance)
            return bakerTextureFromSamples(static_cast<const float*>(samples.get()), uint32_t(width), uint32_t(height),
                wanted, 1.0f);
        return bakerTextureFromSamples(static_cast<const uint16_t*>(samples.get()), uint32_t(width),
            uint32_t(height), wanted, 1.0f / 65535.0f);
    }
    Result<Rgba8Image> image = Rgba8Image::decode(bytes, false, limits);
    if (!image) {
        error = image.error();
        return std::nullopt;
    }
    return bakerTextureFromSamples(image->pixels(), image->width(), image->height(), 4, 1.0f / 255.0f);
}

} // namespace

// Expands any channel count to four floats per texel. A file that cannot be decoded throws, so the
// result is never null.
std::shared_ptr<const SurfaceTexture> load_surface_texture(const std::filesystem::path& path, bool srgb)
{
    // Alpha stays unassociated: colour channels are never divided or multiplied by it on the way in.
    std::string reason;
    std::optional<BakerTexturePixels> decoded = bakerDecodeTexture(path, reason);
    if (!decoded)
        throw std::runtime_error("Cannot decode texture: " + path.string());
    const int channels = std::max(1, decoded->channels);
    const std::vector<float>& pixels = decoded->values;
    auto texture = std::make_shared<SurfaceTexture>();
    texture->width = decoded->width;
    texture->height = decoded->height;
    texture->rgba.resize(size_t(texture->width) * size_t(texture->height) * 4);
    for (size_t i = 0; i < size_t(texture->width) * size_t(texture->height); ++i) {
        const float* p = &pixels[i * size_t(channels)];
        float* q = &texture->rgba[i * 4];
        for (int c = 0; c < 3; ++c) {
            // Files with one or two channels are grey, and their first channel fills all three
            // colours.
            const float value = channels >= 3 ? p[c] : p[0];
            q[c] = srgb ? srgbToLinear(value) : value;
        }
        // Alpha is the fourth channel of four or the second of two, otherwise 1. A grey and alpha
        // texel (0.5, 0.25) becomes (0.5, 0.5, 0.5, 0.25).
        q[3] = channels == 4 ? p[3] : (channels == 2 ? p[1] : 1.0f);
    }
    return texture;
}

// Decides whether BakeTraceScene installs its alpha filter for a mesh. An alpha below 1 in the
// base colour or albedo map does not count by itself.
bool SurfaceMaterial::hasAlpha() const
{
    return contract.renderMode != 0 || opacityMap || contract.transmission > 0.0f;
}

float SurfaceMaterial::alpha(const float uv[2]) const
{
    float a = contract.baseColor[3];
    const float u = uv[0] * contract.uvTiling[0] + contract.uvOffset[0];
    const float v = uv[1] * contract.uvTiling[1] + contract.uvOffset[1];
    if (albedo)
        a *= albedo->sample(u, v)[3];
    if (opacityMap)
        a *= opacityMap->sample(u, v)[0];
    // Cutoff mode makes the product all or nothing before transmission is applied; a value equal
    // to the cutoff is cut away.
    if (contract.renderMode == 2)
        a = a > contract.alphaCutoff ? 1.0f : 0.0f;
    // Transmission passes light straight through with its weight: a thin surface, no refraction.
    return std::clamp(a, 0.0f, 1.0f) * (1.0f - std::clamp(contract.transmission, 0.0f, 1.0f));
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
    float metallic = m.metallic, roughness = m.roughness;
    // A dedicated map takes precedence over the packed one, which supplies metallic from its third
    // channel and roughness from its second. Maps scale the contract's factor, so a factor of 0
    // stays 0 whatever the map holds.
    if (metallicMap)
        metallic *= metallicMap->sample(u, v)[0];
    else if (ormMap)
        metallic *= ormMap->sample(u, v)[2];
    if (roughnessMap)
        roughness *= roughnessMap->sample(u, v)[0];
    else if (ormMap)
        roughness *= ormMap->sample(u, v)[1];
    p.metallic = std::clamp(metallic, 0.0f, 1.0f);
    p.roughness = std::clamp(roughness, 0.0f, 1.0f);
    p.clearcoat = std::clamp(m.clearcoat, 0.0f, 1.0f);
    p.clearcoatRoughness = std::clamp(m.clearcoatRoughness, 0.0f, 1.0f);
    p.ior = m.ior;
    const float e2 = m.emission[0] * m.emission[0] + m.emission[1] * m.emission[1] + m.emission[2] * m.emission[2];
    if (emissive && m.emissionStrength > 0.0f && (e2 > 1e-12f || emissionMap)) {
        float3 colour = m.emission;
        if (emissionMap) {
            const auto texel = emissionMap->sample(u, v);
            for (size_t c = 0; c < 3; ++c)
                colour[c] *= texel[c];
        }
        // Emission is not clamped, so the strength can lift it above 1.
        for (size_t c = 0; c < 3; ++c)
            p.emission[c] = colour[c] * m.emissionStrength;
    }
    return p;
}

void SurfaceMaterial::shadingNormal(const float uv[2], const float n[3], const float tangent[3], float bitangentSign,
    float out[3]) const
{
    // Starting from the surface normal means each early return below already leaves a usable
    // result.
    std::copy(n, n + 3, out);
    if (!normalMap || tangent[0] * tangent[0] + tangent[1] * tangent[1] + tangent[2] * tangent[2] <= 0.0f)
        return;
    const float u = uv[0] * contract.uvTiling[0] + contract.uvOffset[0];
    const float v = uv[1] * contract.uvTiling[1] + contract.uvOffset[1];
    const auto texel = normalMap->sample(u, v);
    // Maps stored values from [0, 1] to [-1, 1]; the flat texel (0.5, 0.5, 1) becomes (0, 0, 1)
    // and reproduces n.
    const float x = 2.0f * texel[0] - 1.0f, y = 2.0f * texel[1] - 1.0f, z = 2.0f * texel[2] - 1.0f;
    // Bitangent as normal x tangent, turned by the sign from BakeTraceScene::point so that
    // mirrored UVs bend the right way.
    const float b[3] = {bitangentSign * (n[1] * tangent[2] - n[2] * tangent[1]),
        bitangentSign * (n[2] * tangent[0] - n[0] * tangent[2]), bitangentSign * (n[0] * tangent[1] - n[1] * tangent[0])};
    float mapped[3], len = 0.0f;
    for (int k = 0; k < 3; ++k) {
        mapped[k] = tangent[k] * x + b[k] * y + n[k] * z;
        len += mapped[k] * mapped[k];
    }
    len = std::sqrt(len);
    if (!(len > 0.0f))
        return;
    // The strength blends from the surface's normal towards the mapped one.
    float bent[3], bentLen = 0.0f;
    for (int k = 0; k < 3; ++k) {
        // A scale of 0 gives n and 1 gives the mapped normal; values above 1 exaggerate the bend.
        // The blend shortens the vector, hence the second normalisation.
        bent[k] = n[k] + (mapped[k] / len - n[k]) * contract.normalScale;
        bentLen += bent[k] * bent[k];
    }
    bentLen = std::sqrt(bentLen);
    if (bentLen > 0.0f)
        for (int k = 0; k < 3; ++k)
            out[k] = bent[k] / bentLen;
}

// The result keeps the order of `materials`, so a material id indexes both lists.
std::vector<SurfaceMaterial> surface_materials(const std::vector<MaterialContract>& materials, bool emissive)
{
    // The colour rule is part of the key: a file used both as colour and as data is decoded once
    // for each. The cache ends with this call, and the materials keep the textures alive through
    // shared ownership.
    std::map<std::pair<std::filesystem::path, bool>, std::shared_ptr<const SurfaceTexture>> cache;
    // Albedo and emission are sRGB colour; every other map is data.
    auto texture = [&](const std::filesystem::path& path, bool srgb) -> std::shared_ptr<const SurfaceTexture> {
        if (path.empty())
            return nullptr;
        auto& slot = cache[{path, srgb}];
        if (!slot)
            slot = load_surface_texture(path, srgb);
        return slot;
    };
    std::vector<SurfaceMaterial> out;
    out.reserve(materials.size());
    for (const MaterialContract& m : materials) {
        SurfaceMaterial s;
        s.contract = m;
        s.albedo = texture(m.albedoTexture, true);
        s.metallicMap = texture(m.metallicTexture, false);
        s.roughnessMap = texture(m.roughnessTexture, false);
        s.ormMap = texture(m.ormTexture, false);
        s.opacityMap = texture(m.opacityTexture, false);
        s.normalMap = texture(m.normalTexture, false);
        s.emissive = emissive;
        // Without emission the map is not even decoded, and at leaves emission untouched.
        if (emissive)
            s.emissionMap = texture(m.emissionTexture, true);
        out.push_back(std::move(s));
    }
    return out;
}

Bsdf Bsdf::principled(const SurfacePoint& p)
{
    Bsdf b;
    // Reflectance at normal incidence from the index of refraction: 1.5 gives (0.5 / 2.5)^2 =
    // 0.04. Metals replace it with their base colour and lose the diffuse part.
    const float r = (p.ior - 1.0f) / (p.ior + 1.0f);
    const float f0 = r * r;
    for (size_t c = 0; c < 3; ++c) {
        b.diffuse[c] = p.baseColor[c] * (1.0f - p.metallic);
        b.specular0[c] = lerp(f0, p.baseColor[c], p.metallic);
    }
    // The floor keeps ggxD from becoming 0 / 0 for a perfect mirror. Any roughness below about
    // 0.032 therefore behaves the same.
    b.alpha = std::max(p.roughness * p.roughness, 1e-3f);
    // A sampling probability, not an amount of light: dielectrics try the specular lobe a quarter
    // of the time and full metals always. eval divides nothing by it but includes it in the
    // density.
    b.specularChance = std::clamp(lerp(0.25f, 1.0f, p.metallic), 0.0f, 1.0f);
    b.coat = p.clearcoat;
    b.coatAlpha = std::max(p.clearcoatRoughness * p.clearcoatRoughness, 1e-3f);
    // At most 0.5 for a clearcoat in [0, 1], so sample never divides by zero when it rescales u3.
    b.coatChance = 0.5f * p.clearcoat;
    return b;
}

// Without a coat, eval divided by its density is 1 for every direction above the surface, so paths
// carry their light unchanged.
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
    // With reflectance 1 the Schlick term vanishes, so the specular lobe has no angular tint or
    // loss from Fresnel.
    b.specular0 = {1.0f, 1.0f, 1.0f};
    b.alpha = 0.12f * 0.12f;
    b.specularChance = 1.0f;
    return b;
}

namespace {

// GGX reflection of one lobe: f * cos(wi) for a scalar Schlick Fresnel from `f0` (per channel outside), and
// the density of sampling wi through the lobe's half vector.
struct GgxTerm {
    // Distribution and masking together, with the cosine of wi already included.
    float dg = 0.0f;
    float schlick = 0.0f;
    float pdf = 0.0f;
};

// Both directions point away from the surface, and wo[2] must be above 0 because it is a divisor;
// eval checks this first.
GgxTerm ggxTerm(float alpha, const float wo[3], const float wi[3])
{
    GgxTerm t;
    float h[3] = {wo[0] + wi[0], wo[1] + wi[1], wo[2] + wi[2]};
    const float len = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    // Exactly opposite directions have no half vector, and the zero term is returned.
    if (!(len > 0.0f))
        return t;
    for (float& x : h)
        x /= len;
    const float oh = std::max(wo[0] * h[0] + wo[1] * h[1] + wo[2] * h[2], 1e-6f);
    const float a2 = alpha * alpha;
    const float d = ggxD(a2, h[2]);
    // The usual denominator is 4 * cos(wo) * cos(wi); multiplying by cos(wi) cancels the second
    // factor.
    t.dg = d * smithG1(a2, wo[2]) * smithG1(a2, wi[2]) / (4.0f * wo[2]);
    t.schlick = std::pow(1.0f - oh, 5.0f);
    // The density of the half vector, d * h[2], divided by 4 * oh to turn it into a density over
    // reflected directions. It must match what sampleGgx draws.
    t.pdf = d * h[2] / (4.0f * oh);
    return t;
}

void sampleGgx(float alpha, const float wo[3], float u1, float u2, float wi[3])
{
    const float a2 = alpha * alpha;
    // Inverts the cumulative distribution of half vectors. u1 = 0 gives the normal itself, and a2
    // = 0.25 with u1 = 0.5 gives 0.5 / 0.625 = 0.8.
    const float cos2 = (1.0f - u1) / (1.0f + (a2 - 1.0f) * u1);
    const float cosT = std::sqrt(std::max(cos2, 0.0f)), sinT = std::sqrt(std::max(0.0f, 1.0f - cos2));
    const float phi = 2.0f * kPi * u2;
    const float h[3] = {sinT * std::cos(phi), sinT * std::sin(phi), cosT};
    const float oh = wo[0] * h[0] + wo[1] * h[1] + wo[2] * h[2];
    // Mirrors wo about the half vector. The result can point below the surface, so Bsdf::sample
    // checks its z.
    for (int i = 0; i < 3; ++i)
        wi[i] = 2.0f * oh * h[i] - wo[i];
}

// The clear coat is a polyurethane-like layer of IOR 1.5.
constexpr float kCoatF0 = 0.04f;

} // namespace

// Returns the reflectance already multiplied by cos(wi), so callers must not apply that cosine
// again. The density covers all lobes together, whichever of them produced wi. Either direction at
// or below the horizon gives zero for both.
float3 Bsdf::eval(const float wo[3], const float wi[3], float& pdf) const
{
    float3 f {};
    pdf = 0.0f;
    if (wi[2] <= 0.0f || wo[2] <= 0.0f)
        return f;
    const float diffusePdf = wi[2] / kPi;
    float basePdf = (1.0f - specularChance) * diffusePdf;
    for (size_t c = 0; c < 3; ++c)
        f[c] = diffuse[c] / kPi * wi[2];
    if (specularChance > 0.0f) {
        const GgxTerm t = ggxTerm(alpha, wo, wi);
        for (size_t c = 0; c < 3; ++c)
            f[c] += (specular0[c] + (1.0f - specular0[c]) * t.schlick) * t.dg;
        // Weighted as sample chooses: with coatChance 0.5 and specularChance 0.25 the shares end
        // up as coat 0.5, specular 0.125 and diffuse 0.375.
        basePdf += specularChance * t.pdf;
    }
    pdf = basePdf;
    if (coat > 0.0f) {
        // What the coat reflects towards the viewer does not reach the base.
        const float viewFresnel = kCoatF0 + (1.0f - kCoatF0) * std::pow(1.0f - wo[2], 5.0f);
        const GgxTerm t = ggxTerm(coatAlpha, wo, wi);
        const float coatF = coat * (kCoatF0 + (1.0f - kCoatF0) * t.schlick) * t.dg;
        for (size_t c = 0; c < 3; ++c)
            f[c] = f[c] * (1.0f - coat * viewFresnel) + coatF;
        pdf = coatChance * t.pdf + (1.0f - coatChance) * basePdf;
    }
    return f;
}

// Picks one lobe with u3 and a direction in it with u1 and u2. False means the direction fell to
// or below the horizon and carries no light, although wi has been written.
bool Bsdf::sample(const float wo[3], float u1, float u2, float u3, float wi[3]) const
{
    if (u3 < coatChance) {
        sampleGgx(coatAlpha, wo, u1, u2, wi);
        return wi[2] > 0.0f;
    }
    // Stretches the rest of u3 back over [0, 1) so it can choose again: 0.7 with coatChance 0.5
    // becomes 0.4, which selects diffuse when specularChance is 0.25.
    u3 = coatChance > 0.0f ? (u3 - coatChance) / (1.0f - coatChance) : u3;
    if (u3 >= specularChance) {
        // A uniform point on the disc lifted onto the hemisphere gives a cosine-weighted
        // direction, matching the wi[2] / pi density in eval.
        const float r = std::sqrt(u1), phi = 2.0f * kPi * u2;
        wi[0] = r * std::cos(phi);
        wi[1] = r * std::sin(phi);
        wi[2] = std::sqrt(std::max(0.0f, 1.0f - u1));
        return wi[2] > 0.0f;
    }
    sampleGgx(alpha, wo, u1, u2, wi);
    return wi[2] > 0.0f;
}

} // namespace Solvarin::Baker
