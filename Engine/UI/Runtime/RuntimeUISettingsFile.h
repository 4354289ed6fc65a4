#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Solvarin {

struct SceneSettings;

/// The largest settings file read; a bigger one is refused before it is read.
inline constexpr uintmax_t kRuntimeSettingsMaxBytes = 1u << 20;

/// The game's runtime settings file: `<data home>/Solvarin Engine/RuntimeSettings/<game>.json`, the data home
/// being XDG_DATA_HOME, else HOME/.local/share. The game name is `projectName` with every byte other than an
/// ASCII letter, digit, "-" or "_" replaced by "_" ("solvarin_game" when empty). Empty when neither
/// variable is set to a non-empty value.
std::filesystem::path runtimeSettingsPath(const std::string& projectName);

/// What a runtime settings file asks of the texture quality before a scene load.
struct TextureQualityPreload {
    enum class Outcome {
        /// No path, no file, or a root or "quality" that is not an object: no preload, nothing to say.
        None,
        /// "quality"."textureQuality" (2 when absent), clamped to 0..3, is in `tier`.
        Tier,
        /// The file cannot be read, is not JSON, or its "textureQuality" is not a number: `error` says why.
        Invalid,
    };
    Outcome outcome = Outcome::None;
    int tier = 0;
    std::string error;
};

/// Reads the preload tier of the settings file at `path` (may be empty).
TextureQualityPreload readTextureQualityPreload(const std::filesystem::path& path);

/// One row of the output resolution table: the label shown and the size handed to the renderer (0 x 0: the
/// view's native size).
struct RuntimeOutputResolution {
    const char* label;
    uint32_t width;
    uint32_t height;
};
/// The five output resolutions, "NATIVE" first.
const std::array<RuntimeOutputResolution, 5>& runtimeOutputResolutions();

/// The list entry nearest to `value`: absolute differences in list order, the first of equal candidates wins,
/// so a tie goes to the smaller value.
size_t runtimeSettingsNearest(const int32_t* list, size_t count, int32_t value);
size_t runtimeSettingsNearest(const float* list, size_t count, float value);

/// The lists the graphics steps walk and the clamps keep.
inline constexpr std::array<int32_t, 4> kRuntimeShadowResolutions {512, 1024, 2048, 4096};
inline constexpr std::array<int32_t, 4> kRuntimeMsaaSamples {1, 2, 4, 8};
inline constexpr std::array<int32_t, 5> kRuntimeAnisotropy {1, 2, 4, 8, 16};
inline constexpr std::array<float, 6> kRuntimeRenderScales {0.5f, 0.67f, 0.75f, 0.85f, 1.0f, 1.25f};

/// Brings the graphics members into their ranges, in a fixed order: override on, levels clamped, list members
/// to their nearest entry (render scale first clamped to 0.5..1.25), the upscaler to 0 or 1; with the upscaler
/// on, one MSAA sample and a render scale of 0.999 or more becomes 0.75.
void clampRuntimeSettings(SceneSettings& settings);

/// The preset index of a name: "LOW" 0, "MEDIUM" 1, "ULTRA" 3, anything else 2.
int graphicsPresetIndex(const std::string& name);
/// "LOW", "MEDIUM", "HIGH" or "ULTRA" for 0 to 3 (clamped).
const char* graphicsPresetName(int index);
/// Writes the values of preset `index` (0 to 3); the texture quality only when `withTextureQuality`.
void writeGraphicsPreset(SceneSettings& settings, int index, bool withTextureQuality);

/// The settings a runtime settings file carries besides the scene's graphics members.
struct RuntimeSettingsValues {
    std::string preset = "CUSTOM";
    int32_t outputResolution = 1;
    /// Bus volumes of Master, Music and SFX.
    float master = 0.0f, music = 0.0f, sfx = 0.0f;
    bool subtitles = true;
    bool turkish = false;
    float mouseSensitivity = 1.0f, gamepadSensitivity = 1.0f;
    bool mouseInvertY = false, gamepadInvertY = false;
};

/// The file's text: every key, two-space indent, keys sorted at every level, no final newline, "version" 5.
std::string runtimeSettingsText(const RuntimeSettingsValues& values, const SceneSettings& graphics);

/// Reads a settings text into `values` and `graphics`, key by key in the file's reading order, with the
/// defaults of what they hold ("CUSTOM" for a missing "preset") and the clamps of the output resolution and
/// the sensitivities (the graphics are not clamped here). Returns why the text is refused, with what was read before the fault kept; none
/// when it was read whole.
std::optional<std::string> readRuntimeSettings(
    std::string_view text, RuntimeSettingsValues& values, SceneSettings& graphics);

/// The bytes of the settings file at `path`; none, with the reason in `error`, for a file that cannot be
/// read or is larger than `kRuntimeSettingsMaxBytes`.
std::optional<std::string> readRuntimeSettingsFile(const std::filesystem::path& path, std::string& error);

/// Publishes `text` at `path` atomically, creating the missing folders; false with the reason in `error`,
/// an existing file then unchanged.
bool saveRuntimeSettingsFile(const std::filesystem::path& path, std::string_view text, std::string& error);

} // namespace Solvarin
