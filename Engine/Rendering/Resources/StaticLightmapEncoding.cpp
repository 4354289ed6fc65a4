/*
 * Chooses the shader decoding flag of a baked lightmap from its path alone, without opening the
 * lightmap. The first match wins: override, then extension, then for ".ktx2" a name part. The
 * config getter keeps its first reading for the life of the process while the flag lookup reads
 * the variables again, so the two can differ once the environment changes.
 */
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
    // With an error_code a failed file query returns false instead of throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return config;
    config.path = path;
    config.match = match;
    config.valid = true;
    return config;
}

// Lowers only `text`, so `suffix` must be lower case.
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
    // "lightmap_rgbm_0.KTX2" gives RGBM, but "Lightmap_RGBM_0.ktx2" falls through to 8-bit. The
    // name part may sit anywhere in the path, folders included.
    if (endsWithNoCase(path, ".ktx2")) {
        if (contains(path, "lightmap_rgbm_"))
            return LightmapEncoding::kRGBM;
        if (contains(path, "lightmap_hdr16f_") || contains(path, "lightmap_astchdr4x4_"))
            return LightmapEncoding::kLinear;
    }
    return LightmapEncoding::kLowDynamicRange;
}

} // namespace Solvarin
