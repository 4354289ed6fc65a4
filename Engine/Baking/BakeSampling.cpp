/*
 * Gives a bake its surface and light values on the processor: material colours read from decoded
 * textures, a bent shading normal and the unshadowed light reaching a point. Material lookups pass
 * the mesh UV through the material's tiling and offset, fetch the texture through the path-keyed
 * image cache and sample it bilinearly. The cache, guarded by its mutex, is the one piece of
 * shared state; apart from it and the files behind it, results depend on the arguments alone.
 */
#include "Baking/BakeSampling.h"

#include "Assets/Images/ImageLimits.h"
#include "Assets/Images/Rgba8Image.h"
#include "Baking/StaticLightingBakeInputs.h"
#include "Core/Files/FileBytes.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Textures/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <unordered_map>

namespace Solvarin {

using Math::Vector2;
using Math::Vector3;

namespace {

struct ImageCache {
    std::mutex mutex;
    // Node-based: entries keep their address while others are added.
    std::unordered_map<std::string, CPUImageCacheEntry> entries;
};

ImageCache& imageCache()
{
    // Allocated once and never freed, so references handed out by LoadCPUImage stay valid even
    // while static objects are destroyed at exit.
    static ImageCache* cache = new ImageCache();
    return *cache;
}

CPUImageCacheEntry decodeImage(const std::string& path)
{
    CPUImageCacheEntry entry;
    if (path.empty() || path.rfind("builtin://", 0) == 0)
        return entry;
    std::vector<uint8_t> bytes;
    const ImageLimits limits;
    // A compressed file is far smaller than its pixels: refuse what no image within the limits could be.
    if (!ReadFileBytes(path, bytes, limits.maxDecodedBytes))
        return entry;
    Result<Rgba8Image> image = Rgba8Image::decode(bytes, false, limits);
    if (!image || image->width() == 0 || image->height() == 0)
        return entry;
    entry.width = static_cast<int32_t>(image->width());
    entry.height = static_cast<int32_t>(image->height());
    entry.pixels.assign(image->pixels(), image->pixels() + size_t(image->width()) * image->height() * 4);
    return entry;
}

const CPUImageCacheEntry* textureImage(const std::shared_ptr<Texture2D>& texture)
{
    return texture ? &LoadCPUImage(texture->path) : nullptr;
}

Vector2 materialUV(const Material& material, const Vector2& uv)
{
    return {uv.x * material.uvTiling.x + material.uvOffset.x, uv.y * material.uvTiling.y + material.uvOffset.y};
}

} // namespace

const CPUImageCacheEntry& LoadCPUImage(const std::string& path)
{
    ImageCache& cache = imageCache();
    {
        std::lock_guard lock(cache.mutex);
        if (auto it = cache.entries.find(path); it != cache.entries.end())
            return it->second;
    }
    // Decoding runs outside the lock, so a slow file does not hold up lookups of other paths. Two
    // threads may decode the same path at once; try_emplace then keeps the entry that arrived
    // first.
    CPUImageCacheEntry decoded = decodeImage(path);
    std::lock_guard lock(cache.mutex);
    return cache.entries.try_emplace(path, std::move(decoded)).first->second;
}

Vector3 SampleCPUImageRGB(const CPUImageCacheEntry* entry, bool srgb, const Vector2& uv)
{
    if (!entry || entry->width < 1 || entry->height < 1 || entry->pixels.empty())
        return {1.0f, 1.0f, 1.0f};
    const int w = entry->width;
    const int h = entry->height;
    // The fraction of u spans w - 1 steps: with w = 5, u = 1.25 gives 0.25 * 4 = 1. v is turned
    // over because rows are stored top first: with h = 5, v = 0 gives row 4 and v = 0.75 gives row
    // 1.
    const float x = (uv.x - std::floor(uv.x)) * static_cast<float>(w - 1);
    const float y = (std::floor(uv.y) - uv.y + 1.0f) * static_cast<float>(h - 1);
    const int x0 = std::clamp(static_cast<int>(std::floor(x)), 0, w - 1);
    const int y0 = std::clamp(static_cast<int>(std::floor(y)), 0, h - 1);
    // In the last column or row the neighbour is the texel itself, so the blend stays inside the
    // buffer and does not wrap to the opposite edge.
    const int x1 = std::min(x0 + 1, w - 1);
    const int y1 = std::min(y0 + 1, h - 1);
    auto texel = [&](int tx, int ty) {
        const uint8_t* p = entry->pixels.data() + (size_t(ty) * w + tx) * 4;
        Vector3 c(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f);
        // Linearised per texel, before the blend, so the weights act on linear light.
        if (srgb)
            c = {std::pow(std::min(c.x, 1.0f), 2.2f), std::pow(std::min(c.y, 1.0f), 2.2f),
                std::pow(std::min(c.z, 1.0f), 2.2f)};
        return c;
    };
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    return (texel(x0, y0) * (1.0f - fx) + texel(x1, y0) * fx) * (1.0f - fy)
        + (texel(x0, y1) * (1.0f - fx) + texel(x1, y1) * fx) * fy;
}

void ResolveMaterialSample(
    const Material* material, const Vector2& uv, Vector3& albedo, Vector3& emission, float& occlusion)
{
    albedo = {0.7f, 0.7f, 0.7f};
    emission = {0.0f, 0.0f, 0.0f};
    occlusion = 1.0f;
    if (!material)
        return;
    const Vector2 st = materialUV(*material, uv);
    albedo = ClampChannels({material->albedo.x, material->albedo.y, material->albedo.z}, 0.0f, 1.0f);
    if (material->albedoTexture)
        albedo = ClampChannels(
            albedo * SampleCPUImageRGB(textureImage(material->albedoTexture), true, st), 0.0f, 1.0f);
    // The ceiling depends on the texture: white emission at strength 10 stays 10 without one and
    // becomes 8 with a white one.
    emission = ClampChannels(material->emission * material->emissionStrength, 0.0f, 16.0f);
    if (material->emissionTexture)
        emission = ClampChannels(
            emission * SampleCPUImageRGB(textureImage(material->emissionTexture), true, st), 0.0f, 8.0f);
    // The floor of 0.05 holds before and after the texture, of which only the red channel counts,
    // read without linearising.
    occlusion = std::clamp(material->ao, 0.05f, 1.0f);
    if (material->aoTexture)
        occlusion = std::clamp(
            occlusion * SampleCPUImageRGB(textureImage(material->aoTexture), false, st).x, 0.05f, 1.0f);
}

Vector3 ResolveBakeShadingNormal(const Material* material, const Vector2& uv0, const Vector3& normal,
    const Vector3& tangent, const Vector3& bitangent)
{
    const Vector3 n = normal.normalized();
    if (n.lengthSquared() <= 1e-6f)
        return {0.0f, 1.0f, 0.0f};
    if (!material || !material->normalTexture)
        return n;
    const CPUImageCacheEntry& image = LoadCPUImage(material->normalTexture->path);
    if (image.width == 0 || image.height == 0 || image.pixels.empty())
        return n;

    // Takes out the tangent's part along n. A zero tangent or one parallel to n leaves nothing,
    // and an axis is built from n instead: from world up, or from X when n is nearly vertical and
    // the cross product with up would vanish.
    Vector3 t = tangent - n * n.dot(tangent);
    if (t.lengthSquared() > 1e-6f) {
        t = t.normalized();
    } else {
        const Vector3 axis = std::fabs(n.y) < 0.999f ? Vector3(0.0f, 1.0f, 0.0f) : Vector3(1.0f, 0.0f, 0.0f);
        t = n.cross(axis).normalized();
        if (t.lengthSquared() <= 1e-6f)
            t = n.cross(Vector3(0.0f, 0.0f, -1.0f)).normalized();
    }
    Vector3 b = n.cross(t).normalized();
    // The given bitangent only decides handedness: where it points against n x t, as with mirrored
    // UVs, b is turned over.
    if (bitangent.lengthSquared() > 1e-6f && n.cross(t).dot(bitangent) < 0.0f)
        b = -b;
    if (b.lengthSquared() <= 1e-6f)
        b = t.cross(n).normalized();

    const Vector3 c = SampleCPUImageRGB(&image, false, materialUV(*material, uv0));
    // Maps 0..1 to -1..1, with normalScale acting on x and y only: a sample of (0.75, 0.5, 1) at
    // scale 2 gives (1, 0, 1), a tilt of 45 degrees towards the tangent.
    Vector3 ts((2.0f * c.x - 1.0f) * material->normalScale, (2.0f * c.y - 1.0f) * material->normalScale,
        2.0f * c.z - 1.0f);
    if (ts.lengthSquared() <= 1e-6f)
        return n;
    ts = ts.normalized();
    const Vector3 tAxis = t.lengthSquared() > 1e-6f ? t : Vector3(1.0f, 0.0f, 0.0f);
    const Vector3 bAxis = b.lengthSquared() > 1e-6f ? b : Vector3(0.0f, 0.0f, -1.0f);
    const Vector3 bent = (tAxis * ts.x + bAxis * ts.y + n * ts.z).normalized();
    return bent.lengthSquared() > 1e-6f ? bent : n;
}

Vector3 BakeLightContribution(const BakedDirectLight& light, const Vector3& p, const Vector3& n)
{
    const Vector3 zero(0.0f, 0.0f, 0.0f);
    Vector3 l;
    float attenuation = 1.0f;
    const int type = light.type;
    if (type == 0) {
        l = (-light.direction).normalized();
    } else if (type >= 1 && type <= 5) {
        const Vector3 d = light.position - p;
        const float distance = d.length();
        if (distance <= 1e-6f || (light.range > 0.0f && distance > light.range))
            return zero;
        l = d / distance;
        // The window brings the inverse-square falloff smoothly to zero at the range: at half of
        // it, (1 - 0.0625) squared leaves 0.879. A range of 0 or less gives r = 0 and so no
        // cut-off.
        const float r = light.range > 0.0f ? std::min(distance / light.range, 1.0f) : 0.0f;
        const float window = std::max(1.0f - r * r * r * r, 0.0f);
        attenuation = window * window / std::max(distance * distance, 0.001f);
        if (type >= 3)
            attenuation /= std::max(distance, 0.1f);
        if (type == 2) {
            // l points to the light, hence the minus sign. The cone fades linearly in the cosine:
            // outer 0.5, inner 0.9 and c = 0.7 give one half.
            const float c = -l.dot(light.direction.normalized());
            if (c <= light.cosOuterCone)
                return zero;
            attenuation *= std::clamp(
                (c - light.cosOuterCone) / std::max(light.cosInnerCone - light.cosOuterCone, 1e-4f), 0.0f, 1.0f);
        }
    } else {
        return zero;
    }
    const float facing = std::max(n.dot(l), 0.0f);
    if (facing <= 0.0f || attenuation <= 0.0f)
        return zero;
    float intensity = light.intensity;
    constexpr float kPi = std::numbers::pi_v<float>;
    if (type == 2) {
        // Type 2 spreads its intensity over the solid angle of the outer cone (cosine 0.5 gives pi
        // steradians), type 1 over the full sphere; the other types use it as given.
        const float solid = (1.0f - light.cosOuterCone) * 2.0f * kPi;
        if (solid > 1e-6f)
            intensity /= solid;
    } else if (type == 1) {
        intensity /= 4.0f * kPi;
    }
    return light.color * (facing * attenuation * intensity);
}

} // namespace Solvarin
