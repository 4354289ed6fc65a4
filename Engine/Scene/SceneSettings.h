#pragma once

#include "Core/Math/Vector3.h"
#include "Rendering/Environment/SceneEnvironmentSettings.h"
#include "Rendering/SceneQualitySettings.h"

#include <cstdint>
#include <string>

namespace Solvarin {

/// The empty path the settings' loadable-path accessors return.
inline const std::string kNoPath;

/// Distance, height and volumetric fog.
struct SceneFogSettings {
    bool enabled = false;
    Math::Vector3 color {0.16f, 0.18f, 0.2f};
    float density = 0.0045f;
    float startDistance = 1.5f;
    float endDistance = 65.0f;
    bool heightFog = false;
    float height = 0.0f;
    float heightFalloff = 0.2f;
    float volumetricScattering = 0.75f;
    float volumetricAnisotropy = 0.35f;
    float volumetricHistoryWeight = 0.92f;
    bool bakedLighting = true;
    float bakedLightingScattering = 1.0f;
    int32_t volumetricQuality = 1;
};

/// Floating dust particles around the camera.
struct SceneAmbientDustSettings {
    bool enabled = false;
    int32_t particleCount = 512;
    Math::Vector3 volumeSize {14.0f, 7.0f, 14.0f};
    Math::Vector3 color {0.82f, 0.86f, 0.92f};
    float minSize = 0.01f;
    float maxSize = 0.032f;
    float opacity = 0.34f;
    float intensity = 1.0f;
    float driftSpeed = 0.055f;
    float turbulence = 0.22f;
    float nearFade = 0.45f;
    float farFade = 10.5f;
    float ambientVisibility = 0.035f;
    float lightResponse = 1.0f;
    int32_t seed = 1337;
};

/// Post-processing chain switches and strengths.
struct ScenePostProcessSettings {
    int32_t shadowDebugMode = 0;
    bool enabled = true;
    bool bloom = false;
    float bloomIntensity = 0.8f;
    float bloomThreshold = 1.0f;
    bool toneMapping = true;
    int32_t toneMappingMode = 1;
    bool colorGrading = false;
    float colorGradingIntensity = 1.0f;
    std::string colorGradingLUT;
    float saturation = 1.0f;
    float contrast = 1.0f;
    bool vignette = false;
    float vignetteIntensity = 0.3f;
    bool chromaticAberration = false;
    float chromaticAberrationIntensity = 0.12f;
    bool filmGrain = false;
    float filmGrainIntensity = 0.15f;
    bool ssao = false;
    float ssaoRadius = 0.6f;
    float ssaoStrength = 0.78f;
    bool contactShadows = true;
    float contactShadowDistance = 1.2f;
    float contactShadowThickness = 0.085f;
    float contactShadowStrength = 0.72f;
    bool perObjectShadows = true;
    float perObjectShadowDistance = 28.0f;
    int32_t perObjectShadowMaxCasters = 8;
    bool ssr = false;
    int32_t ssrQuality = 2;
    float ssrMaxRoughness = 0.45f;
    float ssrThickness = 0.025f;
    bool fxaa = false;
    bool motionBlur = false;
    float motionBlurStrength = 0.5f;
    bool depthOfField = false;
    float dofFocusDistance = 5.0f;
    float dofAperture = 2.8f;
    /// The table a document named but its reader refused (outside the
    /// project); while `colorGradingLUT` still holds it, it is not loaded.
    std::string refusedColorGradingLUT;

    /// The table to load: empty when none is named or it was refused.
    const std::string& loadableColorGradingLUT() const
    {
        return colorGradingLUT == refusedColorGradingLUT ? kNoPath : colorGradingLUT;
    }
};

/// Lightmap, probe and reflection-probe baking parameters and their outputs.
struct SceneStaticLightingSettings {
    bool enabled = false;
    int32_t mode = 1;
    int32_t atlasSize = 2048;
    int32_t maxAtlasCount = 8;
    float texelsPerUnit = 32.0f;
    int32_t samplesPerTexel = 256;
    int32_t indirectBounces = 3;
    bool denoise = true;
    bool bakeDirectLighting = false;
    bool bakeEmissiveLighting = false;
    bool directionalLightmaps = false;
    bool shadowmask = false;
    bool probeVolume = true;
    bool localReflectionProbes = true;
    bool reflectionProbeBoxProjection = true;
    bool reflectionProbeOcclusion = true;
    int32_t probeCountX = 8;
    int32_t probeCountY = 4;
    int32_t probeCountZ = 8;
    int32_t probeSamples = 96;
    int32_t reflectionProbeResolution = 256;
    int32_t reflectionProbeSamples = 128;
    float reflectionProbeMaxSpacing = 12.0f;
    int32_t reflectionProbeMaxPerCell = 3;
    float reflectionProbeIntensity = 1.0f;
    float reflectionProbeBlendSharpness = 3.0f;
    float reflectionProbeFilterStrength = 1.0f;
    float reflectionProbeDominance = 1.8f;
    float reflectionProbeRoughnessBlend = 1.0f;
    float specularOcclusionStrength = 1.0f;
    int32_t reflectionProbeMaxBlendCount = 2;
    Math::Vector3 probeBoundsMin {-5.0f, 0.0f, -5.0f};
    Math::Vector3 probeBoundsMax {5.0f, 5.0f, 5.0f};
    bool autoUnwrap = true;
    int32_t unwrapPadding = 4;
    std::string outputDirectory = "Library/BakedLighting";
    std::string bakeManifestPath;
    std::string probeDataPath;
    std::string reflectionProbeDataPath;
    std::string lastBakeHash;
    /// Probe paths a document named but its reader refused (outside the
    /// project). While the path still holds the same text nothing is read
    /// through it, and a save writes the text back unchanged.
    std::string refusedProbeDataPath;
    std::string refusedReflectionProbeDataPath;

    /// The probe file to read: empty when none is named or it was refused.
    const std::string& loadableProbeDataPath() const
    {
        return probeDataPath == refusedProbeDataPath ? kNoPath : probeDataPath;
    }
    /// The reflection-capture manifest to read, likewise.
    const std::string& loadableReflectionProbeDataPath() const
    {
        return reflectionProbeDataPath == refusedReflectionProbeDataPath ? kNoPath : reflectionProbeDataPath;
    }
};

/// Every setting of one scene, held by value and copied whole by the editor and
/// the serializers. Plain data; the scene execution thread owns it.
struct SceneSettings {
    SceneEnvironmentSettings environment;
    SceneFogSettings fog;
    SceneAmbientDustSettings ambientDust;
    ScenePostProcessSettings postProcess;
    SceneQualitySettings quality;
    SceneStaticLightingSettings staticLighting;
    /// Static lighting of the scene changed since the renderer last loaded it;
    /// cleared when the scene is emptied.
    bool staticLightingDirty = false;
    /// A bake for this scene was asked for and has not run; cleared with the entities.
    bool staticLightingBakeRequested = false;
};

} // namespace Solvarin
