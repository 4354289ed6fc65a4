#pragma once

#include "Views/MetalViewGeometry.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Solvarin {

enum class RuntimeAntiAliasingMode { Off, Fxaa };
enum class RuntimeUpscalerMode { Off, MetalFX };
enum class RuntimeGraphicsPreset { Low, Medium, High, Ultra };

std::string_view rawValue(RuntimeAntiAliasingMode mode);
std::string_view rawValue(RuntimeUpscalerMode mode);
std::string_view rawValue(RuntimeGraphicsPreset preset);

/// A pixel size (width, height).
struct PixelSize {
    double width = 0.0;
    double height = 0.0;
    bool operator==(const PixelSize&) const = default;
};

/// The player's graphics record: twenty fields compared one by one.
struct RuntimeGraphicsSettings {
    bool postProcessingEnabled = true;
    RenderTargetResolution renderResolution = RenderTargetResolution::Hd1080;
    double renderScale = 1.0;
    RuntimeUpscalerMode upscaler = RuntimeUpscalerMode::Off;
    int shadowQuality = 2;
    int shadowResolution = 2048;
    int msaaSamples = 1;
    int anisotropy = 8;
    int textureQuality = 2;
    double lodBias = 0.0;
    RuntimeAntiAliasingMode antiAliasing = RuntimeAntiAliasingMode::Fxaa;
    bool bloom = true;
    bool ssao = true;
    bool ssr = false;
    int ssrQuality = 2;
    bool motionBlur = false;
    bool depthOfField = false;
    bool vignette = false;
    bool chromaticAberration = false;
    bool filmGrain = false;

    /// From a scene-settings dictionary as the host returns it; clamped.
    static RuntimeGraphicsSettings fromSceneSettings(const nlohmann::json& sceneSettings);
    /// The preset's eighteen values over the defaults.
    static RuntimeGraphicsSettings preset(RuntimeGraphicsPreset preset);

    /// Brings every field into range, in place.
    void clamp();
    /// `native` becomes `hd1080`; the upscaler forces one sample; then `clamp`.
    void normalize();
    /// The dictionary for the host's `setSceneSettings`; `outputPixelSize` is the game view's drawable.
    nlohmann::json toSceneSettingsPayload(std::optional<PixelSize> outputPixelSize) const;

    /// The stored JSON form (all twenty keys).
    nlohmann::json toStoredJson() const;
    /// Nothing unless all twenty keys are there with the right types and known raw values.
    static std::optional<RuntimeGraphicsSettings> fromStoredJson(const nlohmann::json& stored);

    bool operator==(const RuntimeGraphicsSettings& other) const;
};

/// The first of low, medium, high, ultra whose eighteen values equal the record's; nothing for custom.
std::optional<RuntimeGraphicsPreset> inferPreset(const RuntimeGraphicsSettings& settings);

/// "solvarin.runtime.graphics.v3.<bundle>.<root>.<scene>" with the separators replaced.
std::string makeGraphicsSettingsStorageKey(
    std::string_view bundleIdentifier, std::string_view startupScene, std::string_view projectRootPath);

} // namespace Solvarin
