#pragma once

// The renderer's cache of temporal scalers (Rendering/Upscaling/TemporalUpscalerCache.cpp).
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

namespace GPU {
class ComputePipelineState;
}

class Renderer;
class TemporalUpscaler;

/// The renderer's temporal scalers: the cache keyed by exact sizes and colour format, the scalers waiting
/// for the frames that may still use them, the active one and the upscale kernels. Owned by the `Renderer`
/// (`temporalUpscalers()`); engine thread only.
class TemporalUpscalerCache {
public:
    /// One cached temporal scaler and the exact sizes and colour format it was made for.
    struct MetalFXScalerVariant {
        uint32_t inputWidth = 0;
        uint32_t inputHeight = 0;
        uint32_t outputWidth = 0;
        uint32_t outputHeight = 0;
        int32_t colorFormat = 0;
        /// Null once moved to the retirement list.
        std::shared_ptr<TemporalUpscaler> scaler;
    };

    /// Scalers and output textures come from `renderer`'s device, shader library and live targets.
    explicit TemporalUpscalerCache(Renderer& renderer);

    /// Makes a scaler for exactly this key active (with the Game pool's three smaller variants beside the
    /// first one) and the live output texture present. False, creating nothing, for a zero size, without a
    /// device or where the device cannot upscale; a failed creation retires everything and is false.
    bool ensureMetalFXResources(uint32_t inputWidth, uint32_t inputHeight, uint32_t outputWidth,
        uint32_t outputHeight, int32_t colorFormat);
    /// Retires every scaler and the live output texture and clears the live upscaler history.
    void retireInactiveMetalFXResources();
    /// Retires every scaler; the output texture stays.
    void releaseMetalFXResources();
    /// The cached scalers, and those waiting for the frames that may still use them.
    const std::vector<MetalFXScalerVariant>& metalFXScalerCache() const { return m_scalerCache; }
    const std::vector<MetalFXScalerVariant>& metalFXPendingRetirement() const { return m_pendingRetirement; }
    /// The scaler in use (one of the cache's), or null.
    TemporalUpscaler* activeMetalFXScaler() const { return m_activeScaler.get(); }

    /// Drops the retired scalers and the kernels they run (renderer shutdown, once the frames that may use
    /// them completed).
    void releaseRetired();

private:
    /// The frame hands the retired scalers to its command buffer's completion.
    friend class RendererFrameStages;

    /// Moves every cached scaler to the retirement list, empties the cache and forgets the active one.
    void retireAll();

    Renderer& m_renderer;
    /// The scalers of the current output size and format; the first one made comes first.
    std::vector<MetalFXScalerVariant> m_scalerCache;
    /// Scalers released once the frames that may still use them completed.
    std::vector<MetalFXScalerVariant> m_pendingRetirement;
    /// The scaler in use and its key (input and output sizes, colour format).
    std::shared_ptr<TemporalUpscaler> m_activeScaler;
    std::array<uint32_t, 5> m_activeKey {};
    /// The upscale kernels for 8-bit and half-float outputs, built on first use.
    std::shared_ptr<GPU::ComputePipelineState> m_kernel8;
    std::shared_ptr<GPU::ComputePipelineState> m_kernel16;
};

} // namespace Solvarin
