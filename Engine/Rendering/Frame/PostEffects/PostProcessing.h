#pragma once

#include "Core/Math/Matrix4x4.h"
#include "Rendering/GPU/GPUTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Solvarin {

struct BuiltinPipelines;
struct ScenePostProcessSettings;

namespace GPU {
class RenderPipelineState;
} // namespace GPU

/// Motion blur's 144-byte block (fragment bytes 1).
struct MotionBlurUniforms {
    Math::Matrix4x4 previousViewProjection;
    Math::Matrix4x4 viewProjection;
    float inverseWidth = 1.0f, inverseHeight = 1.0f;
    /// The scene's strength clamped to 0..1.
    float strength = 0.0f;
    float reserved = 0.0f;
};
static_assert(sizeof(MotionBlurUniforms) == 144, "the motion blur block is 144 bytes");

/// Depth of field's 32-byte block (fragment bytes 1).
struct DepthOfFieldUniforms {
    float inverseWidth = 1.0f, inverseHeight = 1.0f;
    float focusDistance = 5.0f;
    float aperture = 2.8f;
    /// Largest blur radius in pixels.
    float maxRadius = 10.0f;
    /// 1 while focus and aperture are the untouched defaults (5 and 2.8): the shader then focuses on the
    /// centre of the view.
    float defaultFocus = 0.0f;
    float reserved[2] = {};
};
static_assert(sizeof(DepthOfFieldUniforms) == 32, "the depth of field block is 32 bytes");

/// One 16-byte block of a bloom pass (fragment bytes 0).
struct BloomUniforms {
    float values[4] = {};
};
static_assert(sizeof(BloomUniforms) == 16, "a bloom block is 16 bytes");

MotionBlurUniforms BuildMotionBlurUniforms(const ScenePostProcessSettings& post,
    const Math::Matrix4x4& previousViewProjection, const Math::Matrix4x4& viewProjection, uint32_t renderWidth,
    uint32_t renderHeight);
DepthOfFieldUniforms BuildDepthOfFieldUniforms(
    const ScenePostProcessSettings& post, uint32_t renderWidth, uint32_t renderHeight);
/// Threshold, soft knee and the source footprint (at least one texel) for a source read into level 0.
BloomUniforms BuildBloomPrefilterUniforms(const ScenePostProcessSettings& post, uint32_t sourceWidth,
    uint32_t sourceHeight, uint32_t level0Width, uint32_t level0Height);
BloomUniforms BuildBloomDownsampleUniforms(uint32_t sourceWidth, uint32_t sourceHeight);
BloomUniforms BuildBloomUpsampleUniforms(uint32_t sourceWidth, uint32_t sourceHeight);
BloomUniforms BuildBloomCompositeUniforms(const ScenePostProcessSettings& post);

/// One bloom render pass as the chain encodes it: the level drawn into and the level (or, for -1, the
/// current colour) it reads.
struct BloomStep {
    enum class Kind : uint8_t { Prefilter, Downsample, Upsample };
    Kind kind = Kind::Prefilter;
    int32_t target = 0;
    int32_t source = -1;
};
/// The bloom passes for a chain of `levels` levels in encoding order; empty for no levels.
std::vector<BloomStep> BloomSteps(uint32_t levels);
/// The pipeline that runs `step` from a source to a target of the given sizes: the folded-tap variant where
/// one is exactly twice the other on both axes (same result, fewer fetches), else the general one. May be
/// null when the pipelines were not built.
const GPU::Ref<GPU::RenderPipelineState>& BloomStepPipeline(const BuiltinPipelines& pipelines,
    const BloomStep& step, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetWidth, uint32_t targetHeight);
/// The depth-of-field pipeline for `uniforms`: the default-focus variant reads the depth at the view's
/// centre, the other takes the set distance. Null when the one needed was not built.
const GPU::Ref<GPU::RenderPipelineState>& DepthOfFieldPipeline(
    const BuiltinPipelines& pipelines, const DepthOfFieldUniforms& uniforms);

} // namespace Solvarin
