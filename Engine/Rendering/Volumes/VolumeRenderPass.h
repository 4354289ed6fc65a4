#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <cstdint>
#include <memory>

namespace Solvarin {

namespace GPU {
class Device;
class Library;
} // namespace GPU

/// Draws the scene's animated sparse volumes into a view. Created on the renderer's device and shader
/// library and initialised at once; destroying it releases its GPU resources. Frame-encoding thread only.
class VolumeRenderPass {
public:
    /// Fixed limits, set by the constructor.
    struct Budget {
        /// Most volumes drawn in one view per frame.
        uint32_t maxVolumes = 8;
        /// Cap on the GPU bytes of the frame and optical-depth caches together.
        uint64_t maxResidentBytes = 128ull * 1024 * 1024;
        /// Cap on decoded payload bytes streamed to the GPU in one frame.
        uint64_t maxUploadBytesPerFrame = 16ull * 1024 * 1024;
        /// Size of the volume targets relative to the view (used clamped to 0.25..1).
        float resolutionScale = 1.0f;
    };

    VolumeRenderPass(const GPU::Ref<GPU::Device>& device, const GPU::Ref<GPU::Library>& library);
    ~VolumeRenderPass();
    VolumeRenderPass(const VolumeRenderPass&) = delete;
    VolumeRenderPass& operator=(const VolumeRenderPass&) = delete;

    const Budget& budget() const { return m_budget; }
    /// True once the implementation holds a device.
    bool isReady() const;

    class Impl;

private:
    Budget m_budget;
    std::unique_ptr<Impl> m_impl;
};

} // namespace Solvarin
