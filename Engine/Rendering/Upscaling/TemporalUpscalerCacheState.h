#pragma once

#include "Rendering/Renderer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

/// The renderer's temporal scalers: the cache keyed by exact sizes and colour format, the scalers waiting
/// for the frames that may still use them, the active one and the upscale kernels.
struct TemporalUpscalerCacheState {
    /// The scalers of the current output size and format; the first one made comes first.
    std::vector<Renderer::MetalFXScalerVariant> scalerCache;
    /// Scalers released once the frames that may still use them completed.
    std::vector<Renderer::MetalFXScalerVariant> pendingRetirement;
    /// The scaler in use and its key (input and output sizes, colour format).
    std::shared_ptr<TemporalUpscaler> activeScaler;
    std::array<uint32_t, 5> activeKey {};
    /// The upscale kernels for 8-bit and half-float outputs, built on first use.
    std::shared_ptr<GPU::ComputePipelineState> kernel8;
    std::shared_ptr<GPU::ComputePipelineState> kernel16;
};

/// Moves every cached scaler to the retirement list, empties the cache and forgets the active one.
void retireAllTemporalScalers(TemporalUpscalerCacheState& state);

} // namespace Solvarin
