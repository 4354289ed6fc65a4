#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Rendering/Pipelines/BuiltinPipelines.h"
#include "Rendering/Volumes/FogVolumeVariants.h"
#include "Rendering/Volumes/FogLightHistory.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Solvarin {

class Light;
struct PreparedLight;
struct ProbeVolumeResources;
struct SceneFogSettings;
struct ScenePostProcessSettings;

/// One row of the reflection quality table.
struct SSRQualityLevel {
    uint32_t traceSteps = 0;
    uint32_t refinementSteps = 0;
    float jitterStrength = 0.0f;
    float filterStrength = 0.0f;
    float historyWeight = 0.0f;
};

/// The row for `ssrQuality` clamped to 0..3.
SSRQualityLevel SSRQuality(int32_t ssrQuality);

/// The trace pass's 48-byte block (fragment bytes 1).
struct SSRTraceParamsGPU {
    float inverseWidth = 1.0f;
    float inverseHeight = 1.0f;
    float thickness = 0.025f;
    float traceSteps = 0.0f;
    float maxDistance = 0.0f;
    float maxRoughness = 0.0f;
    float stride = 1.0f;
    float maxDistanceAgain = 0.0f;
    float quality = 0.0f;
    float refinementSteps = 0.0f;
    float jitterStrength = 0.0f;
    float reserved = 0.0f;
};
static_assert(sizeof(SSRTraceParamsGPU) == 48, "the trace block is 48 bytes");

/// The temporal pass's 16-byte block (fragment bytes 0).
struct SSRTemporalParamsGPU {
    float inverseWidth = 1.0f;
    float inverseHeight = 1.0f;
    float historyWeight = 0.0f;
    /// 1 when the history may be read.
    float historyValid = 0.0f;
};
static_assert(sizeof(SSRTemporalParamsGPU) == 16, "the temporal block is 16 bytes");

/// The composite pass's 16-byte block (fragment bytes 0).
struct SSRCompositeParamsGPU {
    float inverseWidth = 1.0f;
    float inverseHeight = 1.0f;
    float quality = 0.0f;
    float filterStrength = 0.0f;
};
static_assert(sizeof(SSRCompositeParamsGPU) == 16, "the composite block is 16 bytes");

/// `width` and `height` are the trace target's (each taken as at least 1).
SSRTraceParamsGPU BuildSSRTraceParams(
    const ScenePostProcessSettings& post, uint32_t width, uint32_t height, float cameraFar);
SSRTemporalParamsGPU BuildSSRTemporalParams(
    const ScenePostProcessSettings& post, uint32_t width, uint32_t height, bool historyValid);
SSRCompositeParamsGPU BuildSSRCompositeParams(const ScenePostProcessSettings& post, uint32_t width, uint32_t height);

/// Whether this frame's history of the fog volume may be blended, and how much.
struct FogTemporalSettings {
    float weight = 0.0f;
    float motion = 0.0f;
    bool usable = false;
};

/// History weight from how far the camera moved and turned and how the sun turned and changed since the
/// last frame (metres, radians, intensity units). Never above 0.98; 0 whenever the history is unusable.
FogTemporalSettings ComputeFogTemporalSettings(
    float historyWeight, bool historyValid, float cameraMove, float cameraTurn, float sunTurn, float sunIntensityChange);

/// The volumetric lights of `prepared`, then of `baked`, that light the fog: volumetric and baked, or
/// volumetric shadowed spot lights. A light listed twice keeps its first entry.
FogLightHistory CollectFogLightHistory(
    const std::vector<PreparedLight>& prepared, const std::vector<PreparedLight>& baked);

/// The fog history survives the change from `stored` to `next`: the same lights, none moved by more than
/// 0.05, turned by more than 0.01 or changed in colour strength by more than 2 %.
bool FogLightHistoryMatches(const FogLightHistory& stored, const FogLightHistory& next);

/// The fog block (compute bytes 1 of the build pass, fragment bytes 1 of the apply pass), 368 bytes.
struct FogParamsGPU {
    float color[3] {};
    float density = 0.0f;
    float startDistance = 0.0f;
    float endDistance = 0.0f;
    float height = 0.0f;
    float heightFalloff = 0.0f;
    float sunDirection[3] {};
    float sunIntensity = 0.0f;
    float sunColor[3] {};
    float scattering = 0.0f;
    float ambientColor[3] {};
    float ambientIntensity = 0.0f;
    float nearDistance = 0.0f;
    float volumeFar = 0.0f;
    float sliceCount = 0.0f;
    float historyWeight = 0.0f;
    float heightFog = 0.0f;
    float anisotropy = 0.0f;
    float historyUsable = 0.0f;
    float frameJitter = 0.0f;
    float halton[3] {};
    float cameraMotion = 0.0f;
    float sunShadowIndex = -1.0f;
    float sunShadowCount = 0.0f;
    float sunShadowed = 0.0f;
    float shadowStrength = 1.0f;
    float flashlightOnly = 0.0f;
    float flashlightIndex = 0.0f;
    float flashlightListed = 0.0f;
    float flashlightAnisotropy = 0.72f;
    float ambientCube[12] {};
    float bakedLighting[4] {};
    float bakedVolume[4] {};
    float previousViewProjection[16] {};
    float previousView[16] {};
};
static_assert(sizeof(FogParamsGPU) == 368, "the fog block is 368 bytes");

/// Everything the fog block is made of. Pointers are borrowed for the call.
struct FogParamsInputs {
    /// The scene's fog runs (the frame feature), else flashlight-only fog.
    bool fog = false;
    const SceneFogSettings* settings = nullptr;
    /// The frame has a camera-mounted volumetric spot light; its smallest range.
    bool flashlightFound = false;
    float flashlightRange = 0.0f;
    /// Position + 1 of the flashlight in the prepared lights, 0 when not listed.
    uint32_t flashlightIndex = 0;
    Math::Vector3 sunDirection {0.0f, -1.0f, 0.0f};
    Math::Vector3 sunColor {1.0f, 1.0f, 1.0f};
    float sunIntensity = 0.0f;
    Math::Vector3 ambientColor {1.0f, 1.0f, 1.0f};
    float ambientIntensity = 0.0f;
    float cameraNear = 0.1f;
    float cameraFar = 1000.0f;
    uint32_t sliceCount = 0;
    uint32_t frameIndex = 0;
    FogTemporalSettings temporal;
    /// The main directional light's first shadow record and count (-1 / 0: none).
    int32_t sunShadowIndex = -1;
    uint32_t sunShadowCount = 0;
    /// The first three float4 of the scene's ambient probe cube.
    std::array<float, 12> ambientCube {};
    /// Baked fog lighting: its set is complete (the cube's third w must also be above 0.5).
    bool bakedSetComplete = false;
    uint32_t bakedVolumeCount = 0;
    std::array<float, 3> bakedVolumeParameters {};
    Math::Matrix4x4 previousViewProjection = Math::Matrix4x4::Identity;
    Math::Matrix4x4 previousView = Math::Matrix4x4::Identity;
};

FogParamsGPU BuildFogParams(const FogParamsInputs& inputs);

/// The smallest variant that builds the volume `block` asks for. `localLights`: a runtime light record
/// carries the volumetric flag or a baked volumetric light is listed.
uint32_t FogVolumeVariant(const FogParamsGPU& block, bool localLights);

/// The fog apply pipeline for `block`: without the height term when the block has no height fog.
/// True when the depth terms of `projection` (rows 2 and 3) ignore x and y, as in every perspective or
/// orthographic projection without an oblique near plane: view depth then follows from the depth sample alone.
bool SSRPlainProjection(const Math::Matrix4x4& projection);

/// The trace built for the quality tier of `ssrQuality` (clamped to 0..3), which reads view depth as a plain
/// projection gives it; the general trace for other projections or where the tier's build is missing.
const BuiltinPipelines::RenderRef& SSRTracePipeline(
    const BuiltinPipelines& pipelines, int32_t ssrQuality, bool plainProjection);

const BuiltinPipelines::RenderRef& FogApplyPipeline(const BuiltinPipelines& pipelines, const FogParamsGPU& block);

/// Takes the ambient probe cube (the grid's bounds, counts and loaded marker) and the baked fog set of the
/// loaded probe volume into `inputs`; the volume's parameters are its atlas width, height and depth.
void SetBakedFogInputs(FogParamsInputs& inputs, const ProbeVolumeResources& volume);

/// The radical inverse of `n` in `base` (the Halton sequence).
float RadicalInverse(uint32_t n, uint32_t base);

} // namespace Solvarin
