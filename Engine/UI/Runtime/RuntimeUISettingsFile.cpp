/*
 * Turns the player's settings into JSON text, keeps that text in one file per game, and reads it
 * back into the settings structures. Saving runs from runtimeSettingsText to
 * saveRuntimeSettingsFile; loading runs from readRuntimeSettingsFile to readRuntimeSettings, which
 * checks types and returns the first refusal as text. Most graphics numbers are read without a
 * range check, so clampRuntimeSettings has to follow before they are used as tiers or list
 * entries. Presets write a whole graphics level into the same structure, and a separate preload
 * reads just the texture tier without filling any structure. The functions share no changing
 * state.
 */
#include "UI/Runtime/RuntimeUISettingsFile.h"

#include "Core/Json/JsonDocument.h"
#include "Core/Files/AtomicFile.h"
#include "Core/Files/FileBytes.h"
#include "Core/Json/JsonErrorText.h"
#include "Scene/SceneSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <system_error>
#include <vector>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// An unset variable and one set to nothing both come back empty, so callers need a single test.
std::string settingsVariable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Plain ASCII ranges are compared instead of using isalnum, whose answer depends on the locale and
// which must not be given a negative char.
bool settingsNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

// Picks the data directory from XDG_DATA_HOME, then from HOME, and returns an empty path when
// neither is set. readTextureQualityPreload takes an empty path as no settings.
fs::path runtimeSettingsPath(const std::string& projectName)
{
    // The XDG data home stands where the settings would sit under "Library/Application Support".
    fs::path base;
    if (const std::string data = settingsVariable("XDG_DATA_HOME"); !data.empty())
        base = data;
    else if (const std::string home = settingsVariable("HOME"); !home.empty())
        base = fs::path(home) / ".local" / "share";
    else
        return {};
    std::string game = projectName.empty() ? std::string("solvarin_game") : projectName;
    // Replaced byte by byte, so "My Game!" becomes "My_Game_", and a character of several UTF-8
    // bytes becomes several underscores. Separators and dots go too, which keeps the name a single
    // path component.
    std::replace_if(game.begin(), game.end(), [](char c) { return !settingsNameByte(c); }, '_');
    return base / "Solvarin Engine" / "RuntimeSettings" / (game + ".json");
}

// Reads one value ahead of the full settings. A missing file, a root that is no object or an
// absent "quality" group returns the default result; text that cannot be read or parsed gives
// Invalid with an error; otherwise the outcome is Tier with a value from 0 to 3.
TextureQualityPreload readTextureQualityPreload(const fs::path& path)
{
    using Outcome = TextureQualityPreload::Outcome;
    TextureQualityPreload result;
    std::error_code ec;
    // The error_code overload keeps a missing or unreachable path from throwing.
    if (path.empty() || !fs::is_regular_file(path, ec))
        return result;
    std::string error;
    const std::optional<std::string> bytes = readRuntimeSettingsFile(path, error);
    if (!bytes) {
        result.outcome = Outcome::Invalid;
        result.error = error;
        return result;
    }
    const std::string& text = *bytes;
    try {
        JsonDocument::Parsed parsed = JsonDocument::parse(text);
        if (!parsed) {
            result.outcome = Outcome::Invalid;
            result.error = path.string() + ": " + parsed.message;
            return result;
        }
        const nlohmann::json root = std::move(parsed.document);
        if (!root.is_object())
            return result;
        const auto quality = root.find("quality");
        if (quality == root.end() || !quality->is_object())
            return result;
        // Used when the "quality" group exists but has no "textureQuality": the outcome is then
        // still Tier, with 2.
        int tier = 2;
        // Unsigned is tested first because the library also reports unsigned values as integers,
        // and one above the int64_t range would turn negative and end as 0 instead of 3. Examples:
        // 7 gives 3, -1 gives 0 and 2.9 gives 2.
        if (const auto value = quality->find("textureQuality"); value != quality->end()) {
            // Clamped before it becomes an int, so no magnitude overflows it.
            if (value->is_number_unsigned())
                tier = static_cast<int>(std::min<uint64_t>(value->get<uint64_t>(), 3));
            else if (value->is_number_integer())
                tier = static_cast<int>(std::clamp<int64_t>(value->get<int64_t>(), 0, 3));
            else if (value->is_number_float())
                tier = static_cast<int>(std::clamp(value->get<double>(), 0.0, 3.0));
            else {
                // A boolean would convert; it is no number all the same.
                result.outcome = Outcome::Invalid;
                result.error = path.string() + ": \"quality\".\"textureQuality\" must be a number, not "
                    + value->type_name();
                return result;
            }
        }
        result.outcome = Outcome::Tier;
        result.tier = std::clamp(tier, 0, 3);
    } catch (const nlohmann::json::exception& e) {
        result.outcome = Outcome::Invalid;
        result.error = path.string() + ": " + jsonErrorText(e.what());
    }
    return result;
}

namespace {

using SettingsJson = nlohmann::json;

// A refusal of the text; caught at the reader's entry point.
struct SettingsRefusal {
    std::string message;
};

// Ends the whole read by throwing. A text value for the master volume gives: "audio"."master" must
// be a number, not string.
[[noreturn]] void settingsRefuse(const std::string& where, const char* wanted, const SettingsJson& value)
{
    throw SettingsRefusal {where + " must be " + wanted + ", not " + value.type_name()};
}

// A null group marks a key at the root, which is then named alone: "preset" rather than
// "quality"."upscaler".
std::string settingsWhere(const char* group, const char* key)
{
    return group ? std::string("\"") + group + "\".\"" + key + "\"" : std::string("\"") + key + "\"";
}

// The member `key` of `object`, null when absent.
const SettingsJson* settingsMember(const SettingsJson& object, const char* key)
{
    // The pointer refers into the parsed object and is valid only while that object lives
    // unchanged.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An absent key keeps the current value, but a key that is present with null is refused, since
// null is no number either.
double settingsNumber(const SettingsJson& object, const char* group, const char* key, double current)
{
    const SettingsJson* value = settingsMember(object, key);
    if (!value)
        return current;
    // A boolean would convert; it is no number all the same.
    if (!value->is_number())
        settingsRefuse(settingsWhere(group, key), "a number", *value);
    return value->get<double>();
}

// Goes through double, which holds every int32_t exactly, so an absent key returns the current
// value unchanged. Examples: 1e12 gives 2147483647, and -2.9 gives -2.
int32_t settingsInt(const SettingsJson& object, const char* group, const char* key, int32_t current)
{
    // Clamped before it becomes an int, so no magnitude overflows it; a fraction is cut.
    const double value = settingsNumber(object, group, key, current);
    return static_cast<int32_t>(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

// Converting a double beyond the float range is undefined, so the value is limited to the largest
// finite float first: 1e300 becomes FLT_MAX.
float settingsFloat(const SettingsJson& object, const char* group, const char* key, float current)
{
    return static_cast<float>(std::clamp(settingsNumber(object, group, key, current), -static_cast<double>(FLT_MAX),
        static_cast<double>(FLT_MAX)));
}

// Accepts true and false alone; 0, 1 and "true" are refused rather than converted.
bool settingsBool(const SettingsJson& object, const char* group, const char* key, bool current)
{
    const SettingsJson* value = settingsMember(object, key);
    if (!value)
        return current;
    if (!value->is_boolean())
        settingsRefuse(settingsWhere(group, key), "a boolean", *value);
    return value->get<bool>();
}

// Serves keys at the root, hence no group parameter and a null group in the refusal.
std::string settingsString(const SettingsJson& object, const char* key, const std::string& current)
{
    const SettingsJson* value = settingsMember(object, key);
    if (!value)
        return current;
    if (!value->is_string())
        settingsRefuse(settingsWhere(nullptr, key), "a string", *value);
    return value->get<std::string>();
}

// The group `key` of the root: null when absent, refused when it is no object.
const SettingsJson* settingsGroup(const SettingsJson& root, const char* key)
{
    // A null result means the group was not written, and the caller then leaves all its values
    // alone. A group written as null is refused.
    const SettingsJson* group = settingsMember(root, key);
    if (group && !group->is_object())
        settingsRefuse(settingsWhere(nullptr, key), "an object", *group);
    return group;
}

// Widening is exact, so the number in the file narrows back to the same float. 0.67f is written as
// roughly 0.6700000167, not as 0.67.
double settingsWide(float value)
{
    return static_cast<double>(value);
}

// The rows of kSettingsPresets are filled by position, so a member added or moved here needs the
// same change in all four. Each of the three switches also drives others in writeGraphicsPreset.
struct SettingsPresetRow {
    float renderScale;
    int32_t upscaler, shadowQuality, shadowResolution, anisotropy, textureQuality;
    float lodBias;
    bool ssao, ssr, motionBlur;
    int32_t ssrQuality, volumetricQuality;
};

// LOW, MEDIUM, HIGH, ULTRA. The switches follow the preset's level: ssao, bloom, vignette and fog from MEDIUM,
// ssr and chromatic aberration from HIGH, motion blur, depth of field and film grain at ULTRA.
constexpr SettingsPresetRow kSettingsPresets[4] = {
    {0.67f, 0, 0, 512, 2, 0, 1.0f, false, false, false, 0, 0},
    {0.85f, 0, 1, 1024, 4, 1, 0.5f, true, false, false, 1, 0},
    {1.0f, 0, 2, 2048, 8, 2, 0.0f, true, true, false, 2, 1},
    {0.75f, 1, 3, 4096, 16, 3, -0.5f, true, true, true, 3, 2},
};

} // namespace

// The stored outputResolution is an index into this table, so reordering rows changes the meaning
// of saved files. readRuntimeSettings limits the index to 0 to 4, which must follow the table's
// size. NATIVE carries 0 by 0 in place of a fixed size.
const std::array<RuntimeOutputResolution, 5>& runtimeOutputResolutions()
{
    static const std::array<RuntimeOutputResolution, 5> table {{
        {"NATIVE", 0, 0},
        {"1920 \u00d7 1080", 1920, 1080},
        {"2560 \u00d7 1440", 2560, 1440},
        {"3072 \u00d7 1728", 3072, 1728},
        {"3840 \u00d7 2160", 3840, 2160},
    }};
    return table;
}

// The strict comparison leaves a tie with the earlier entry: for a list of 2 and 4, the value 3
// gives index 0. The list must not be empty, as index 0 is returned even for a count of 0.
size_t runtimeSettingsNearest(const int32_t* list, size_t count, int32_t value)
{
    size_t best = 0;
    // Widened to 64 bits, so the difference of two extreme int32_t values cannot overflow.
    for (size_t i = 1; i < count; ++i)
        if (std::llabs(int64_t(list[i]) - value) < std::llabs(int64_t(list[best]) - value))
            best = i;
    return best;
}

// Same rule for floats. With a NaN every comparison is false, so the first entry is chosen.
size_t runtimeSettingsNearest(const float* list, size_t count, float value)
{
    size_t best = 0;
    for (size_t i = 1; i < count; ++i)
        if (std::fabs(list[i] - value) < std::fabs(list[best] - value))
            best = i;
    return best;
}

// Brings graphics values, such as hand-edited ones, to settings that may be combined. Tiers are
// limited to their range and the rest snap to the nearest listed value; lodBias is left as it is.
// It also sets overrideProject.
void clampRuntimeSettings(SceneSettings& settings)
{
    auto& q = settings.quality;
    // Returns the list entry itself, not its index; the value's type selects the int or the float
    // overload.
    const auto nearest = [](const auto& list, auto value) { return list[runtimeSettingsNearest(list.data(), list.size(), value)]; };
    q.overrideProject = true;
    q.shadowQuality = std::clamp(q.shadowQuality, 0, 3);
    q.shadowResolution = nearest(kRuntimeShadowResolutions, q.shadowResolution);
    q.msaaSamples = nearest(kRuntimeMsaaSamples, q.msaaSamples);
    q.anisotropy = nearest(kRuntimeAnisotropy, q.anisotropy);
    q.renderScale = nearest(kRuntimeRenderScales, std::clamp(q.renderScale, 0.5f, 1.25f));
    q.textureQuality = std::clamp(q.textureQuality, 0, 3);
    settings.postProcess.ssrQuality = std::clamp(settings.postProcess.ssrQuality, 0, 3);
    // Any positive number means on, zero or a negative one means off.
    q.upscaler = q.upscaler > 0 ? 1 : 0;
    // Must come after the snapping above, which could otherwise replace these values. With the
    // upscaler on, multisampling is dropped and a scale of about 1 or more falls to 0.75, so that
    // there is something to scale up: 4 samples at 1.0 become 1 sample at 0.75, while a scale
    // below 0.999 is kept.
    if (q.upscaler == 1) {
        q.msaaSamples = 1;
        if (q.renderScale >= 0.999f)
            q.renderScale = 0.75f;
    }
    settings.fog.volumetricQuality = std::clamp(settings.fog.volumetricQuality, 0, 2);
}

// The match is exact and case-sensitive. Any other name, including "CUSTOM" and "low", gives 2,
// the same as "HIGH".
int graphicsPresetIndex(const std::string& name)
{
    if (name == "LOW")
        return 0;
    if (name == "MEDIUM")
        return 1;
    if (name == "ULTRA")
        return 3;
    return 2;
}

// An index out of range takes the nearest end: -1 gives "LOW" and 9 gives "ULTRA". The text is
// static, so the pointer stays valid.
const char* graphicsPresetName(int index)
{
    static const char* const names[] = {"LOW", "MEDIUM", "HIGH", "ULTRA"};
    return names[std::clamp(index, 0, 3)];
}

// Overwrites the graphics values with one preset row; the index is limited to 0 to 3. With
// withTextureQuality false the present texture tier survives while the rest changes.
void writeGraphicsPreset(SceneSettings& settings, int index, bool withTextureQuality)
{
    const int p = std::clamp(index, 0, 3);
    const SettingsPresetRow& row = kSettingsPresets[p];
    auto& q = settings.quality;
    auto& post = settings.postProcess;
    q.overrideProject = true;
    q.renderScale = row.renderScale;
    q.upscaler = row.upscaler;
    q.shadowQuality = row.shadowQuality;
    q.shadowResolution = row.shadowResolution;
    // The same at every level: multisampling is off and edges are left to FXAA, switched on below.
    q.msaaSamples = 1;
    q.anisotropy = row.anisotropy;
    if (withTextureQuality)
        q.textureQuality = row.textureQuality;
    q.lodBias = row.lodBias;
    post.enabled = true;
    post.fxaa = true;
    // One switch sets several effects. For MEDIUM, ssao, bloom, vignette and fog come on here,
    // while the ssr and motion blur groups below go off.
    post.ssao = post.bloom = post.vignette = settings.fog.enabled = row.ssao;
    post.ssr = post.chromaticAberration = row.ssr;
    post.ssrQuality = row.ssrQuality;
    post.motionBlur = post.depthOfField = post.filmGrain = row.motionBlur;
    settings.fog.volumetricQuality = row.volumetricQuality;
}

// Builds the text that readRuntimeSettings takes back, so key names and groups must match there.
// The preset name has to be valid UTF-8, or dump throws.
std::string runtimeSettingsText(const RuntimeSettingsValues& values, const SceneSettings& graphics)
{
    const auto& q = graphics.quality;
    const auto& post = graphics.postProcess;
    SettingsJson root = SettingsJson::object();
    // Written for the record; readRuntimeSettings does not look at it.
    root["version"] = 5;
    root["preset"] = values.preset;
    root["outputResolution"] = values.outputResolution;
    root["audio"] = {{"master", settingsWide(values.master)}, {"music", settingsWide(values.music)},
        {"sfx", settingsWide(values.sfx)}};
    root["accessibility"] = {{"subtitles", values.subtitles}, {"language", values.turkish ? "tr" : "en"}};
    root["controls"] = {{"mouseSensitivity", settingsWide(values.mouseSensitivity)},
        {"gamepadSensitivity", settingsWide(values.gamepadSensitivity)}, {"mouseInvertY", values.mouseInvertY},
        {"gamepadInvertY", values.gamepadInvertY}};
    root["quality"] = {{"shadowQuality", q.shadowQuality}, {"shadowResolution", q.shadowResolution},
        {"msaaSamples", q.msaaSamples}, {"anisotropy", q.anisotropy}, {"textureQuality", q.textureQuality},
        {"upscaler", q.upscaler}, {"renderScale", settingsWide(q.renderScale)}, {"lodBias", settingsWide(q.lodBias)}};
    root["postProcess"] = {{"enabled", post.enabled}, {"bloom", post.bloom}, {"ssao", post.ssao}, {"ssr", post.ssr},
        {"fxaa", post.fxaa}, {"motionBlur", post.motionBlur}, {"depthOfField", post.depthOfField},
        {"vignette", post.vignette}, {"filmGrain", post.filmGrain},
        {"chromaticAberration", post.chromaticAberration}, {"ssrQuality", post.ssrQuality}};
    root["fog"] = {{"enabled", graphics.fog.enabled}, {"volumetricQuality", graphics.fog.volumetricQuality}};
    // The library's object keeps its keys sorted, so every level is written in ascending order.
    return root.dump(2);
}

// Returns nothing on success and a message on failure. Values are written as they are read, so a
// refusal midway leaves the earlier ones changed: a bad "audio" group comes after "quality" has
// already been applied.
std::optional<std::string> readRuntimeSettings(
    std::string_view text, RuntimeSettingsValues& values, SceneSettings& graphics)
{
    try {
        // The arguments mean no callback, exceptions on, and comments not accepted, so a comment
        // in the file is a parse error caught below.
        const SettingsJson root = SettingsJson::parse(text.begin(), text.end(), nullptr, true, false);
        if (!root.is_object())
            settingsRefuse("the settings", "an object", root);
        // Unlike most keys, an absent preset does not keep the current name but becomes "CUSTOM".
        values.preset = settingsString(root, "preset", "CUSTOM");
        values.outputResolution = std::clamp(settingsInt(root, nullptr, "outputResolution", values.outputResolution), 0, 4);
        // Checked for type and number range alone: a shadowQuality of 9 is stored as 9 until
        // clampRuntimeSettings limits it to 3.
        if (const SettingsJson* g = settingsGroup(root, "quality")) {
            auto& q = graphics.quality;
            q.shadowQuality = settingsInt(*g, "quality", "shadowQuality", q.shadowQuality);
            q.shadowResolution = settingsInt(*g, "quality", "shadowResolution", q.shadowResolution);
            q.msaaSamples = settingsInt(*g, "quality", "msaaSamples", q.msaaSamples);
            q.anisotropy = settingsInt(*g, "quality", "anisotropy", q.anisotropy);
            q.renderScale = settingsFloat(*g, "quality", "renderScale", q.renderScale);
            q.lodBias = settingsFloat(*g, "quality", "lodBias", q.lodBias);
            q.textureQuality = settingsInt(*g, "quality", "textureQuality", q.textureQuality);
            q.upscaler = settingsInt(*g, "quality", "upscaler", q.upscaler);
        }
        if (const SettingsJson* g = settingsGroup(root, "postProcess")) {
            auto& p = graphics.postProcess;
            const char* n = "postProcess";
            p.enabled = settingsBool(*g, n, "enabled", p.enabled);
            p.bloom = settingsBool(*g, n, "bloom", p.bloom);
            p.ssao = settingsBool(*g, n, "ssao", p.ssao);
            p.ssr = settingsBool(*g, n, "ssr", p.ssr);
            p.fxaa = settingsBool(*g, n, "fxaa", p.fxaa);
            p.motionBlur = settingsBool(*g, n, "motionBlur", p.motionBlur);
            p.depthOfField = settingsBool(*g, n, "depthOfField", p.depthOfField);
            p.vignette = settingsBool(*g, n, "vignette", p.vignette);
            p.filmGrain = settingsBool(*g, n, "filmGrain", p.filmGrain);
            p.chromaticAberration = settingsBool(*g, n, "chromaticAberration", p.chromaticAberration);
            p.ssrQuality = settingsInt(*g, n, "ssrQuality", p.ssrQuality);
        }
        if (const SettingsJson* g = settingsGroup(root, "fog")) {
            graphics.fog.enabled = settingsBool(*g, "fog", "enabled", graphics.fog.enabled);
            graphics.fog.volumetricQuality = settingsInt(*g, "fog", "volumetricQuality", graphics.fog.volumetricQuality);
        }
        if (const SettingsJson* g = settingsGroup(root, "audio")) {
            // Volumes are bounded by the float range alone; no 0 to 1 limit is applied here.
            values.master = settingsFloat(*g, "audio", "master", values.master);
            values.music = settingsFloat(*g, "audio", "music", values.music);
            values.sfx = settingsFloat(*g, "audio", "sfx", values.sfx);
        }
        if (const SettingsJson* g = settingsGroup(root, "accessibility")) {
            values.subtitles = settingsBool(*g, "accessibility", "subtitles", values.subtitles);
            // With the group present but no "language" in it, the result is English; without the
            // group, the current language stays.
            const SettingsJson* language = settingsMember(*g, "language");
            if (language && !language->is_string())
                settingsRefuse(settingsWhere("accessibility", "language"), "a string", *language);
            // Exact and case-sensitive: "TR" reads as English.
            values.turkish = language && language->get_ref<const std::string&>() == "tr";
        }
        if (const SettingsJson* g = settingsGroup(root, "controls")) {
            const char* n = "controls";
            // The limit also covers the current value used for an absent key. A stored 10 becomes
            // 2.5 and a 0 becomes 0.25.
            values.mouseSensitivity = std::clamp(settingsFloat(*g, n, "mouseSensitivity", values.mouseSensitivity), 0.25f, 2.5f);
            values.gamepadSensitivity
                = std::clamp(settingsFloat(*g, n, "gamepadSensitivity", values.gamepadSensitivity), 0.25f, 2.5f);
            values.mouseInvertY = settingsBool(*g, n, "mouseInvertY", values.mouseInvertY);
            values.gamepadInvertY = settingsBool(*g, n, "gamepadInvertY", values.gamepadInvertY);
        }
    } catch (const SettingsRefusal& refusal) {
        return refusal.message;
    } catch (const nlohmann::json::exception& e) {
        return jsonErrorText(e.what());
    }
    return std::nullopt;
}

// The error text is set just when nothing is returned. An empty file is a successful read of an
// empty string, and it is the JSON parser that then rejects it.
std::optional<std::string> readRuntimeSettingsFile(const fs::path& path, std::string& error)
{
    std::error_code ec;
    const uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = "cannot read " + path.string() + ": " + ec.message();
        return std::nullopt;
    }
    // Tested before reading so that the message can state the size. The limit is passed to the
    // read as well, because the file may grow in between.
    if (size > kRuntimeSettingsMaxBytes) {
        error = path.string() + " holds " + std::to_string(size) + " bytes, more than "
            + std::to_string(kRuntimeSettingsMaxBytes);
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    const FileReadStatus read = ReadDiskFileBytes(path.string(), bytes, kRuntimeSettingsMaxBytes);
    if (read == FileReadStatus::Empty)
        return std::string();
    if (read != FileReadStatus::Read) {
        error = "cannot read " + path.string();
        return std::nullopt;
    }
    return std::string(bytes.begin(), bytes.end());
}

// Creates missing parent directories before writing; directories that already exist are no error.
// On failure it returns false and sets the error text, which names the path concerned.
bool saveRuntimeSettingsFile(const fs::path& path, std::string_view text, std::string& error)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) {
        error = "cannot create " + path.parent_path().string() + ": " + ec.message();
        return false;
    }
    std::string reason;
    if (!AtomicFile::write(path, text, &reason)) {
        error = path.string() + ": " + reason;
        return false;
    }
    return true;
}

} // namespace Solvarin
