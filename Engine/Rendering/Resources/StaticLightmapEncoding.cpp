#include "Rendering/Resources/StaticLightmapEncoding.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace Solvarin {

namespace {

constexpr const char* kOverridePath = "SOLVARIN_RAW_LIGHTMAP_OVERRIDE_PATH";
constexpr const char* kOverrideMatch = "SOLVARIN_RAW_LIGHTMAP_OVERRIDE_MATCH";

RawLightmapOverrideConfig readOverride()
{
    RawLightmapOverrideConfig config;
    const char* path = std::getenv(kOverridePath);
    const char* match = std::getenv(kOverrideMatch);
    if (!path || !*path || !match || !*match)
        return config;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return config;
    config.path = path;
    config.match = match;
    config.valid = true;
    return config;
}

bool endsWithNoCase(std::string_view text, std::string_view suffix)
{
    if (text.size() < suffix.size())
        return false;
    text.remove_prefix(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i])
            return false;
    }
    return true;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

} // namespace

const RawLightmapOverrideConfig& GetRawLightmapOverrideConfig()
{
    static const RawLightmapOverrideConfig config = readOverride();
    return config;
}

float ResolveStaticLightmapEncodingFlag(std::string_view path)
{
    if (const RawLightmapOverrideConfig live = readOverride(); live.valid && contains(path, live.match))
        return LightmapEncoding::kLinear;
    if (endsWithNoCase(path, ".exr") || endsWithNoCase(path, ".hdr"))
        return LightmapEncoding::kLinear;
    if (endsWithNoCase(path, ".ktx2")) {
        if (contains(path, "lightmap_rgbm_"))
            return LightmapEncoding::kRGBM;
        if (contains(path, "lightmap_hdr16f_") || contains(path, "lightmap_astchdr4x4_"))
            return LightmapEncoding::kLinear;
    }
    return LightmapEncoding::kLowDynamicRange;
}

uint16_t PackHalfFloat(float value)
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

uint64_t PackProbeHalf4(float x, float y, float z, float w)
{
    return uint64_t(PackHalfFloat(x)) | (uint64_t(PackHalfFloat(y)) << 16)
        | (uint64_t(PackHalfFloat(z)) << 32) | (uint64_t(PackHalfFloat(w)) << 48);
}

} // namespace Solvarin
