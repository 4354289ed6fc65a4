#pragma once

#include "Core/Math/Vector3.h"

#include <cstdint>
#include <string>

namespace Solvarin {

/// Sky source, image-based lighting, ambient and time of day of a scene. Scenes store it in their settings
/// and the renderer lights frames with the copy `EnvironmentLighting::apply` took, so it lives with the
/// renderer, which cannot see scenes.
struct SceneEnvironmentSettings {
    std::string skyboxPath = "Builtin Sky";
    std::string cookedPath;
    int32_t skyMode = 0;
    float exposureEV = 0.0f;
    float iblIntensity = 1.0f;
    bool skyboxLighting = false;
    float skyIntensity = 1.0f;
    float ambientIntensity = 0.25f;
    float indirectDiffuseIntensity = 0.5f;
    float skyBounceIntensity = 1.0f;
    float groundBounceIntensity = 0.3f;
    float sunBounceIntensity = 0.24f;
    float saturation = 1.0f;
    float contrast = 1.0f;
    float blurLevel = 0.0f;
    Math::Vector3 ambientColor {1.0f, 1.0f, 1.0f};
    Math::Vector3 tint {1.0f, 1.0f, 1.0f};
    Math::Vector3 rotation {0.0f, 0.0f, 0.0f};
    bool skyboxVisible = true;
    bool autoSunColor = true;
    bool dayNightCycle = true;
    bool dayNightAnimate = false;
    float timeOfDayHours = 14.0f;
    float dayLengthSeconds = 900.0f;
    float sunAzimuthDegrees = 45.0f;
    /// The sky a document named but its reader refused (outside the project).
    /// While `skyboxPath` still holds it, nothing is loaded through it and a
    /// save writes it back.
    std::string refusedSkyboxPath;

    /// True while `skyboxPath` is the refused sky.
    bool skyboxRefused() const { return !refusedSkyboxPath.empty() && skyboxPath == refusedSkyboxPath; }
};

} // namespace Solvarin
