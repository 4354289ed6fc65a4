#pragma once

#include <cstdint>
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
/// values become infinity, NaN stays NaN.
uint16_t PackHalfFloat(float value);

/// Four floats as four halves in one 64-bit value, x in the lowest 16 bits, then y, z and w (probe upload).
uint64_t PackProbeHalf4(float x, float y, float z, float w);

} // namespace Solvarin
