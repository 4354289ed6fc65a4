#pragma once

#include "Core/Math/Matrix4x4.h"

#include <cstdint>

namespace Solvarin {

struct FrameFeatures;

/// The camera reconstruction's 144-byte block (fragment bytes 1).
struct CameraVelocityGPU {
    /// The previous view-projection without jitter; the current one after a history cut.
    Math::Matrix4x4 previousViewProjection;
    Math::Matrix4x4 viewProjection;
    float inverseWidth = 1.0f, inverseHeight = 1.0f;
    float one = 1.0f;
    float zero = 0.0f;
};
static_assert(sizeof(CameraVelocityGPU) == 144, "the camera velocity block is 144 bytes");

/// An overlay draw's 192-byte motion block (vertex bytes 5).
struct VelocityTransformGPU {
    Math::Matrix4x4 previousModel;
    Math::Matrix4x4 viewProjection;
    Math::Matrix4x4 previousViewProjection;
};
static_assert(sizeof(VelocityTransformGPU) == 192, "the velocity transform block is 192 bytes");

/// Which of the two velocity passes a frame wants (both still need their pipelines and targets).
struct VelocityPassPlan {
    bool camera = false;
    bool overlay = false;
};

/// Upscaling or motion blur want both passes; otherwise reflections at quality 1 or more want the camera pass.
/// Nothing without the prepass.
VelocityPassPlan PlanVelocityPasses(const FrameFeatures& features, int32_t ssrQuality, bool prepassRan);
CameraVelocityGPU BuildCameraVelocity(const Math::Matrix4x4& previousViewProjection,
    const Math::Matrix4x4& viewProjection, bool previousFrameValid, uint32_t renderWidth, uint32_t renderHeight);
/// Some element differs by more than 1e-5 (a NaN difference counts as unchanged).
bool WorldMatrixMoved(const Math::Matrix4x4& current, const Math::Matrix4x4& previous);

} // namespace Solvarin
