#pragma once

#include "Rendering/RendererFrameState.h"

#include <cstddef>
#include <cstdint>

namespace Solvarin {

struct ImpactScreenValues;
struct ScenePostProcessSettings;

/// The composite's 128-byte block (fragment bytes 0 of the blit pipeline); every field a float.
struct CompositeUniforms {
    float vignette = 0.0f;
    float filmGrain = 0.0f;
    float grainScale = 160.0f;
    float time = 0.0f;
    float colorGrading = 0.0f;
    /// 0 off, 1 the standard curve, 2 the second curve.
    float toneMapping = 0.0f;
    float hdr = 0.0f;
    float fxaa = 0.0f;
    float impactStrength = 0.0f;
    float impactVariation = 0.0f;
    float chromaticAberration = 0.0f;
    float viewFilter = 0.0f;
    /// The camera's view-filter parameters while the filter is active: the filter record from its luminance
    /// weights on, in record order (16 floats); the rest zero.
    float viewFilterParameters[17] = {};
    float reserved[3] = {};
};
static_assert(sizeof(CompositeUniforms) == 128, "the composite block is 128 bytes");
static_assert(offsetof(CompositeUniforms, viewFilterParameters) == 48, "view filter parameters at byte 48");

/// The composite block for a frame; with post-processing off every effect field is 0. `gradingLut` tells
/// whether a grading lookup texture is bound; `viewFilter` holds the 16 view-filter parameters (read only
/// while the frame's view filter is on; may be null).
CompositeUniforms BuildCompositeUniforms(const ScenePostProcessSettings& post, const FrameFeatures& features,
    bool capture, float time, bool hdrColor, bool upscaled, const ImpactScreenValues& impact, bool gradingLut,
    const float* viewFilter = nullptr);

/// The composite effects a block turns on, one bit each: 1 FXAA, 2 aberration, 4 grading, 8 film grain,
/// 16 view filter, 32 impact. Each is a function constant of the same index as its bit, so a composite
/// without it does not pay for it.
uint32_t CompositeEffectBits(const CompositeUniforms& uniforms);

/// 64 when the composite's source has the viewport's size, else 0: function constant 6 then reads each
/// pixel's own texel without filtering (the same colour).
uint32_t CompositeSourceBits(
    uint32_t sourceWidth, uint32_t sourceHeight, float viewportWidth, float viewportHeight);

} // namespace Solvarin
