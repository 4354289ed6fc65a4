#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstdint>

namespace Solvarin {

namespace GPU {
class Buffer;
class DepthStencilState;
class Device;
class Library;
class SamplerState;
class Texture;
} // namespace GPU

/// Renders the frame's shadow maps: the shared shadow atlas and the per-object inset atlas. Owns every GPU
/// object it creates; the renderer owns the one pass. Engine thread only.
class ShadowRenderPass {
public:
    static constexpr uint32_t kFrameSlots = 4;
    /// Bytes of one frame slot's inset record buffer.
    static constexpr size_t kInsetFrameBufferBytes = 2064;
    static constexpr uint32_t kInsetAtlasSize = 2048;

    ShadowRenderPass() = default;
    /// Calls `shutdown`.
    ~ShadowRenderPass();
    ShadowRenderPass(const ShadowRenderPass&) = delete;
    ShadowRenderPass& operator=(const ShadowRenderPass&) = delete;

    /// Creates the atlas (`atlasSize` square, a 2-D array when `layerCount` > 1), the inset atlas, the
    /// per-slot inset buffers, depth states and sampler. False with a message on standard error when an
    /// atlas cannot be made.
    bool initialize(const GPU::Ref<GPU::Device>& device, uint32_t atlasSize, uint32_t layerCount,
        const GPU::Ref<GPU::Library>& library);
    /// Releases everything `initialize` made.
    void shutdown();

    uint32_t atlasSize() const { return m_atlasSize; }
    uint32_t atlasLayers() const { return m_atlasLayers; }
    GPU::Texture* atlasTexture() const { return m_atlasTexture.get(); }
    GPU::Texture* insetAtlasTexture() const { return m_insetAtlasTexture.get(); }
    GPU::Buffer* insetFrameBuffer(uint32_t slot) const { return m_insetFrameBuffers[slot & 3].get(); }
    GPU::Buffer* currentInsetFrameBuffer() const { return m_currentInsetFrameBuffer.get(); }
    GPU::SamplerState* shadowSampler() const { return m_shadowSampler.get(); }
    GPU::DepthStencilState* depthLessEqual() const { return m_depthLessEqual.get(); }
    GPU::DepthStencilState* depthAlways() const { return m_depthAlways.get(); }

private:
    GPU::Ref<GPU::Device> m_device;
    GPU::Ref<GPU::Library> m_library;
    GPU::Ref<GPU::Texture> m_atlasTexture;
    GPU::Ref<GPU::Texture> m_insetAtlasTexture;
    std::array<GPU::Ref<GPU::Buffer>, kFrameSlots> m_insetFrameBuffers {};
    GPU::Ref<GPU::Buffer> m_currentInsetFrameBuffer;
    GPU::Ref<GPU::DepthStencilState> m_depthLessEqual;
    GPU::Ref<GPU::DepthStencilState> m_depthAlways;
    GPU::Ref<GPU::SamplerState> m_shadowSampler;
    uint32_t m_atlasSize = 4096;
    uint32_t m_atlasLayers = 1;
};

} // namespace Solvarin
