#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Rendering/RenderOptions.h"
#include "Rendering/RendererFrameState.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

namespace Solvarin {

class Scene;
struct ImpactScreenValues;

/// What one shadow-casting directional light asks of the shadow atlas.
struct ShadowAtlasRequest {
    uint32_t resolution = 0;
    uint32_t cascadeCount = 1;
    bool customResolution = false;
};

/// Pure pieces of the view setup, kept apart from the renderer so that each rule can be checked alone.
namespace ViewSetup {

/// GPU frame budget in milliseconds: 90 % of the presentation interval, or 15.00003 ms without one.
float FrameBudgetMs(double presentationIntervalSeconds);
/// Feeds one timed frame to the dynamic-resolution controller. Does nothing for a frame already used or
/// while no timing is available. True when the scale changed (temporal history must then be dropped).
bool StepDynamicResolution(
    DynamicResolutionState& state, const GpuPassTimingRecord& timing, double presentationIntervalSeconds);
/// Puts the controller back to a scale of 1 with cleared counters. True when the scale was not 1.
bool ResetDynamicResolution(DynamicResolutionState& state);
/// The shadow atlas side for the setting and the casting lights: at least 256, at most 8192; two or more
/// cascades double the resolution (up to 8192); authoring mode caps it at 4096 unless a light asks for a
/// custom resolution.
uint32_t ShadowAtlasSize(int32_t settingResolution, std::span<const ShadowAtlasRequest> lights,
    bool authoringMode);
/// One side of a scaled size: side x scale rounded half away from zero, at least 1 (NaN and infinities too).
uint32_t ScaledSide(float side, float scale);
/// The features of a view from the scene's settings, the options and the camera's module filter.
FrameFeatures ComputeFeatures(const Scene& scene, const RenderOptions& options, bool capture,
    const ImpactScreenValues& impact, bool viewFilterActive, bool gamePool, float renderScaleSetting,
    int32_t upscalerSetting, float frameRenderScale);
/// The six planes r3 + r0, r3 - r0, r3 + r1, r3 - r1, r2, r3 - r2 of the matrix rows, each divided by the
/// length of its normal when that is positive.
std::array<Math::Vector4, 6> FrustumPlanes(const Math::Matrix4x4& viewProjection);
/// Whether the camera moved too far since the previous frame for history to stay: a projection element
/// changed by more than 0.08, the position by more than 1.5 units, or the forward by 30 degrees or more.
bool IsCameraCut(const ViewTemporalState& previous, const Math::Matrix4x4& projection,
    const Math::Vector3& position, const Math::Vector3& forward);
/// Radical inverse of `index` in `base`.
float RadicalInverse(uint32_t index, uint32_t base);
/// The jitter (in pixels, each within -0.5..0.5) of a sequence index.
std::pair<float, float> JitterOffset(uint32_t index);
/// The projection with its third column offset by the jitter for a render size.
Math::Matrix4x4 JitterProjection(
    const Math::Matrix4x4& projection, float jitterX, float jitterY, uint32_t renderWidth, uint32_t renderHeight);

} // namespace ViewSetup
} // namespace Solvarin
