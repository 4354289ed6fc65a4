#pragma once

#include <cstdint>

namespace Solvarin {

/// Render quality values as a project render profile, a quality preset or a scene holds them. Plain data
/// kept with the project file so that it needs no renderer header; the renderer and scenes use it as
/// `SceneQualitySettings`. Values are stored unchanged; consumers clamp what they need.
struct QualitySettingsRecord {
    /// A scene's own record replaces the project's default profile when set.
    bool overrideProject = false;
    /// False draws no shadows at all; not part of the project file.
    bool realtimeShadows = true;
    int32_t shadowQuality = 2;
    int32_t shadowResolution = 1024;
    int32_t msaaSamples = 1;
    int32_t anisotropy = 8;
    float renderScale = 1.0f;
    /// Positive lowers detail.
    float lodBias = 0.0f;
    int32_t textureQuality = 2;
    /// Stored by scenes; always 0 in project tables.
    int32_t upscaler = 0;
};

} // namespace Solvarin
