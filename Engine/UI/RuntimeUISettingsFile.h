#pragma once

#include <filesystem>
#include <string>

namespace Solvarin {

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

} // namespace Solvarin
