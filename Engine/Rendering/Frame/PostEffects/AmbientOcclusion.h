#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <optional>

namespace Solvarin {

struct FrameFeatures;
struct ScenePostProcessSettings;

/// The occlusion pass's 64-byte block (fragment bytes 1); every field a float.
struct SSAOUniforms {
    float radius = 0.05f;
    /// radius x 0.02, kept within 0.004..0.03.
    float bias = 0.004f;
    float occlusionStrength = 0.0f;
    float falloff = 1.25f;
    /// The half-size texture's size / 4 (the noise repeats every four texels).
    float noiseScale[2] = {0.25f, 0.25f};
    float inverseSize[2] = {1.0f, 1.0f};
    /// Towards the main light, in view space.
    float lightDirection[3] = {0.0f, 1.0f, 0.0f};
    float contactDistance = 0.1f;
    float contactThickness = 0.01f;
    float contactStrength = 0.0f;
    float contactSteps = 7.0f;
    float occlusionSamples = 16.0f;
};
static_assert(sizeof(SSAOUniforms) == 64, "the occlusion block is 64 bytes");

/// The blur pass's 16-byte block (fragment bytes 1).
struct SSAOBlurUniforms {
    float inverseSize[2] = {1.0f, 1.0f};
    float depthSharpness = 36.0f;
    float normalSharpness = 32.0f;
};
static_assert(sizeof(SSAOBlurUniforms) == 16, "the blur block is 16 bytes");

/// The view-space direction towards a directional light travelling along `lightDirection` (none: up).
Math::Vector3 SSAOLightDirection(const std::optional<Math::Vector3>& lightDirection, const Math::Matrix4x4& view);
SSAOUniforms BuildSSAOUniforms(const ScenePostProcessSettings& post, const FrameFeatures& features,
    uint32_t ssaoWidth, uint32_t ssaoHeight, const Math::Vector3& viewLightDirection);
SSAOBlurUniforms BuildSSAOBlurUniforms(uint32_t ssaoWidth, uint32_t ssaoHeight);

} // namespace Solvarin
