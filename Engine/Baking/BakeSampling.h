#pragma once

// Internal to the static-lighting bakes: the processor image cache and the
// material, shading-normal and light sampling both bakes share. Engine queue.

#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

class Material;
struct BakedDirectLight;

/// Each channel of `c` clamped to [low, high].
inline Math::Vector3 ClampChannels(const Math::Vector3& c, float low, float high)
{
    return {std::clamp(c.x, low, high), std::clamp(c.y, low, high), std::clamp(c.z, low, high)};
}

/// `value` clamped to [0, 1] as a byte, truncated (1 gives 255).
inline uint8_t UnitToByte(float value)
{
    return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

/// A decoded copy of a texture file: RGBA8, rows top first. Width or height 0
/// with no pixels is the empty image.
struct CPUImageCacheEntry {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

/// The cached image of `path`, decoding it on first request. Empty paths,
/// "builtin://" keys and files that do not decode give the empty image, and
/// are cached too. The entry lives until the process ends.
const CPUImageCacheEntry& LoadCPUImage(const std::string& path);

/// Bilinear RGB at `uv` (repeating; v = 0 is the bottom row), linearised with
/// a 2.2 power when `srgb`. (1, 1, 1) for a null or empty entry.
Math::Vector3 SampleCPUImageRGB(const CPUImageCacheEntry* entry, bool srgb, const Math::Vector2& uv);

/// Albedo, emission and occlusion of a material at `uv`; defaults (0.7 grey,
/// black, 1) without a material.
void ResolveMaterialSample(const Material* material, const Math::Vector2& uv, Math::Vector3& albedo,
    Math::Vector3& emission, float& occlusion);

/// The surface normal bent by the material's normal texture; the normalised
/// `normal` when there is none, (0, 1, 0) when `normal` is degenerate.
Math::Vector3 ResolveBakeShadingNormal(const Material* material, const Math::Vector2& uv0,
    const Math::Vector3& normal, const Math::Vector3& tangent, const Math::Vector3& bitangent);

/// RGB light that `light` brings to point `p` facing `n`, unshadowed.
Math::Vector3 BakeLightContribution(const BakedDirectLight& light, const Math::Vector3& p, const Math::Vector3& n);

} // namespace Solvarin
