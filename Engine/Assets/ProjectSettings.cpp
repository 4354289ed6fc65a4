/*
 * Supplies the text and path helpers and the built-in tables that project reading and writing draw
 * on. The functions keep no state between calls and return fresh values, so a caller may edit a
 * returned table without changing the defaults. Bundle identifiers pass through the component
 * sanitiser before the prefix is added. Both quality tables come from one constant row set, so
 * they start out with equal values.
 */
#include "Assets/ProjectSettings.h"

#include <filesystem>

#ifndef SOLVARIN_BUNDLE_IDENTIFIER_PREFIX
// Used only when the build defines no prefix of its own. A replacement must end with its own dot,
// because the identifier is joined without adding a separator.
#define SOLVARIN_BUNDLE_IDENTIFIER_PREFIX "com.solvarin."
#endif

namespace fs = std::filesystem;

namespace Solvarin {

using Presentation = ProjectSettings::RuntimePresentation;

// Pairs each JSON key with a pointer to member, so one loop can reach every string as
// `presentation.*field.member`. The bound must match the declaration in the header, and a bound
// larger than the row count would leave null keys at the end.
const PresentationStringField presentationStrings[15] = {
    {"uiDocument", &Presentation::uiDocument},
    {"menuMusic", &Presentation::menuMusic},
    {"hudOwner", &Presentation::hudOwner},
    {"hudService", &Presentation::hudService},
    {"recoveryOwner", &Presentation::recoveryOwner},
    {"recoveryService", &Presentation::recoveryService},
    {"newGameCue", &Presentation::newGameCue},
    {"gameplayCamera", &Presentation::gameplayCamera},
    {"menuCamera", &Presentation::menuCamera},
    {"hiddenPlayer", &Presentation::hiddenPlayer},
    {"rainSurface", &Presentation::rainSurface},
    {"weather", &Presentation::weather},
    {"weatherFocus", &Presentation::weatherFocus},
    {"rainAudio", &Presentation::rainAudio},
    {"flame", &Presentation::flame},
};

std::string NormalizePath(const std::string& path)
{
    try {
        std::error_code ec;
        const fs::path absolute = fs::absolute(path, ec);
        if (!ec) {
            // Resolves links in the part of the path that exists and normalises the rest
            // lexically, so a file not yet created still gets a usable path.
            const fs::path canonical = fs::weakly_canonical(absolute, ec);
            if (!ec)
                return canonical.string();
        }
        return fs::path(path).lexically_normal().string();
    } catch (...) {
        // Reached when building or converting a path throws; the input then comes back unchanged.
        return path;
    }
}

std::string JoinPath(const std::string& base, const std::string& relative)
{
    return (fs::path(base) / relative).lexically_normal().string();
}

std::string SanitizeIdentifierComponent(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Explicit ASCII ranges keep the result independent of the locale, and bytes of multi-byte
    // characters are dropped.
    for (const char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out.push_back(c);
        else if (c >= 'A' && c <= 'Z')
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        else if (c == '-' || c == '_')
            out.push_back('.');
    }
    // For "_My Game-2_" the loop yields ".mygame.2." and trimming leaves "mygame.2". Empty text
    // and text of dots alone both give npos here, which must be handled before `substr`.
    const size_t first = out.find_first_not_of('.');
    if (first == std::string::npos)
        return "game";
    const size_t last = out.find_last_not_of('.');
    return out.substr(first, last - first + 1);
}

std::string DeriveBundleIdentifier(const std::string& name)
{
    return SOLVARIN_BUNDLE_IDENTIFIER_PREFIX + SanitizeIdentifierComponent(name);
}

namespace {

struct DefaultQualityRow {
    const char* name;
    int32_t shadowQuality;
    int32_t shadowResolution;
    int32_t msaaSamples;
    int32_t anisotropy;
    float renderScale;
    float lodBias;
    int32_t textureQuality;
};

// "High" must remain a row name while `defaultRenderProfile` starts as "High".
constexpr DefaultQualityRow kDefaultQualityRows[] = {
    {"Low", 0, 512, 1, 2, 0.85f, 1.0f, 0},
    {"Medium", 1, 1024, 1, 4, 0.9f, 0.5f, 1},
    {"High", 2, 2048, 1, 8, 1.0f, 0.0f, 2},
    {"Ultra", 3, 4096, 1, 16, 1.0f, -0.5f, 3},
};

// `Row` may be any type with `name` and a `quality` record, which lets two unrelated structs share
// this filling code.
template<typename Row> std::vector<Row> defaultQualityTable()
{
    std::vector<Row> rows;
    for (const auto& d : kDefaultQualityRows) {
        Row row;
        row.name = d.name;
        row.quality.overrideProject = false;
        row.quality.realtimeShadows = true;
        row.quality.shadowQuality = d.shadowQuality;
        row.quality.shadowResolution = d.shadowResolution;
        row.quality.msaaSamples = d.msaaSamples;
        row.quality.anisotropy = d.anisotropy;
        row.quality.renderScale = d.renderScale;
        row.quality.lodBias = d.lodBias;
        row.quality.textureQuality = d.textureQuality;
        row.quality.upscaler = 0;
        rows.push_back(row);
    }
    return rows;
}

} // namespace

std::vector<ProjectSettings::RenderProfile> DefaultRenderProfiles()
{
    return defaultQualityTable<ProjectSettings::RenderProfile>();
}

std::vector<ProjectSettings::QualityPreset> DefaultQualityPresets()
{
    return defaultQualityTable<ProjectSettings::QualityPreset>();
}

std::vector<ProjectSettings::InputBinding> DefaultInputBindings()
{
    // Rows set only action and key; the mouse button stays empty, with scale 1 and no inversion.
    static const std::pair<const char*, const char*> kRows[] = {
        {"MoveForward", "W"},
        {"MoveBackward", "S"},
        {"MoveLeft", "A"},
        {"MoveRight", "D"},
        {"MoveUp", "E"},
        {"MoveDown", "Q"},
        {"Jump", "Space"},
    };
    std::vector<ProjectSettings::InputBinding> bindings;
    for (const auto& [action, key] : kRows) {
        ProjectSettings::InputBinding binding;
        binding.action = action;
        binding.key = key;
        bindings.push_back(binding);
    }
    return bindings;
}

} // namespace Solvarin

#undef SOLVARIN_BUNDLE_IDENTIFIER_PREFIX
