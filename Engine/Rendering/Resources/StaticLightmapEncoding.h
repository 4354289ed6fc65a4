#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace Solvarin {

/// How the shaders decode a baked lightmap.
namespace LightmapEncoding {
/// 8-bit lightmap, no special decoding.
constexpr float kLowDynamicRange = 0.0f;
/// Linear HDR lightmap.
constexpr float kLinear = 1.0f;
/// RGBM-encoded 8-bit lightmap.
constexpr float kRGBM = 2.0f;
} // namespace LightmapEncoding

/// The developer's raw lightmap override: one file loaded in place of every lightmap whose path contains the
/// match text.
struct RawLightmapOverrideConfig {
    std::string path;
    std::string match;
    /// Both variables set and not empty, and the path names an existing regular file.
    bool valid = false;
};

/// The override from `SOLVARIN_RAW_LIGHTMAP_OVERRIDE_PATH` and `SOLVARIN_RAW_LIGHTMAP_OVERRIDE_MATCH`, read
/// once per process on first call. Any thread.
const RawLightmapOverrideConfig& GetRawLightmapOverrideConfig();

/// The encoding flag of a lightmap path (`LightmapEncoding`): the override file (variables read on every
/// call) and ".exr" or ".hdr" are linear; a ".ktx2" is RGBM when its name has "lightmap_rgbm_", linear with
/// "lightmap_hdr16f_" or "lightmap_astchdr4x4_"; anything else is 8-bit. Extensions compare without case,
/// the name parts with case. Any thread.
float ResolveStaticLightmapEncodingFlag(std::string_view path);

/// One float as an IEEE 754 half (bit pattern), rounding to nearest with ties away from zero; too large
/// values become infinity, NaN stays NaN. Inline: probe loads convert millions of values.
inline uint16_t PackHalfFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 255)
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x0200u : 0u));
    if (exponent >= 143)
        return static_cast<uint16_t>(sign | 0x7C00u);
    if (exponent >= 113) {
        if (mantissa < 0x7FF000u)
            return static_cast<uint16_t>(sign | ((exponent - 112) << 10) | ((mantissa + 0x1000u) >> 13));
        // Rounding carries into the exponent.
        return static_cast<uint16_t>(exponent == 142 ? sign | 0x7C00u : sign | ((exponent - 111) << 10));
    }
    if (exponent >= 102) {
        const uint32_t full = mantissa | 0x800000u;
        return static_cast<uint16_t>(sign | ((full >> (126 - exponent)) + ((full >> (125 - exponent)) & 1u)));
    }
    return static_cast<uint16_t>(sign);
}

/// Four floats as four halves in one 64-bit value, x in the lowest 16 bits, then y, z and w (probe upload).
inline uint64_t PackProbeHalf4(float x, float y, float z, float w)
{
    return uint64_t(PackHalfFloat(x)) | (uint64_t(PackHalfFloat(y)) << 16)
        | (uint64_t(PackHalfFloat(z)) << 32) | (uint64_t(PackHalfFloat(w)) << 48);
}

} // namespace Solvarin
