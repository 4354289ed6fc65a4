#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Solvarin {

namespace GPU {
class Buffer;
class DepthStencilState;
class RenderPipelineState;
class SamplerState;
class Texture;
} // namespace GPU

/// Drops repeated binds on one render encoder: each setter calls the encoder only when its entry is unknown
/// or holds another value. Covers the pipeline, depth-stencil state, cull mode, vertex and fragment buffer
/// slots 0-30, fragment texture slots 0-63 and fragment sampler slots 0-15; other slots go straight to the
/// encoder. `Encoder` is `GPU::RenderCommandEncoder` or a test double with the same setters. Lives on the
/// frame's stack; engine thread only.
///
/// Entries hold raw pointers: whatever was bound stays alive until the encoder's command buffer completes,
/// so an address cannot be reused for another object while the entry is valid. Call `reset` for a new
/// encoder and `invalidateAll` after any code bound on the encoder without the cache.
template<class Encoder> class RenderBindingCache {
public:
    static constexpr uint32_t kBufferSlots = 31;
    static constexpr uint32_t kTextureSlots = 64;
    static constexpr uint32_t kSamplerSlots = 16;

    RenderBindingCache() = default;
    explicit RenderBindingCache(Encoder* encoder)
        : m_encoder(encoder)
    {
    }

    /// Points the cache at `encoder` (may be null) with every entry unknown.
    void reset(Encoder* encoder)
    {
        m_encoder = encoder;
        invalidateAll();
    }
    /// The wrapped encoder (borrowed; null before `reset`).
    Encoder* encoder() const { return m_encoder; }

    /// Forgets every entry; the next set of each slot reaches the encoder.
    void invalidateAll()
    {
        m_pipeline.valid = false;
        m_depthStencil.valid = false;
        m_cullMode.valid = false;
        for (auto& entry : m_vertexBuffers)
            entry.valid = false;
        for (auto& entry : m_fragmentBuffers)
            entry.valid = false;
        for (auto& entry : m_fragmentTextures)
            entry.valid = false;
        for (auto& entry : m_fragmentSamplers)
            entry.valid = false;
    }

    /// Records a depth-stencil state the encoder already has (set without the cache), without calling it.
    void markDepthStencilStateKnown(const GPU::DepthStencilState* state) { m_depthStencil = {state, true}; }
    /// Records a cull mode the encoder already has, without calling it.
    void markCullModeKnown(GPU::CullMode mode) { m_cullMode = {mode, true}; }

    void setRenderPipelineState(const GPU::Ref<GPU::RenderPipelineState>& state)
    {
        if (m_pipeline.valid && m_pipeline.value == state.get())
            return;
        m_encoder->setRenderPipelineState(state);
        m_pipeline = {state.get(), true};
    }

    void setDepthStencilState(const GPU::Ref<GPU::DepthStencilState>& state)
    {
        if (m_depthStencil.valid && m_depthStencil.value == state.get())
            return;
        m_encoder->setDepthStencilState(state);
        m_depthStencil = {state.get(), true};
    }

    void setCullMode(GPU::CullMode mode)
    {
        if (m_cullMode.valid && m_cullMode.value == mode)
            return;
        m_encoder->setCullMode(mode);
        m_cullMode = {mode, true};
    }

    void setVertexBuffer(const GPU::Ref<GPU::Buffer>& buffer, size_t offset, uint32_t slot)
    {
        if (slot >= kBufferSlots) {
            m_encoder->setVertexBuffer(buffer, offset, slot);
            return;
        }
        setBuffer(
            m_vertexBuffers[slot], buffer, offset, [&] { m_encoder->setVertexBuffer(buffer, offset, slot); });
    }

    void setFragmentBuffer(const GPU::Ref<GPU::Buffer>& buffer, size_t offset, uint32_t slot)
    {
        if (slot >= kBufferSlots) {
            m_encoder->setFragmentBuffer(buffer, offset, slot);
            return;
        }
        setBuffer(m_fragmentBuffers[slot], buffer, offset,
            [&] { m_encoder->setFragmentBuffer(buffer, offset, slot); });
    }

    /// Inline data always reaches the encoder; it replaces whatever buffer the slot held.
    void setVertexBytes(const void* bytes, size_t length, uint32_t slot)
    {
        m_encoder->setVertexBytes(bytes, length, slot);
        if (slot < kBufferSlots)
            m_vertexBuffers[slot].valid = false;
    }

    void setFragmentBytes(const void* bytes, size_t length, uint32_t slot)
    {
        m_encoder->setFragmentBytes(bytes, length, slot);
        if (slot < kBufferSlots)
            m_fragmentBuffers[slot].valid = false;
    }

    void setFragmentTexture(const GPU::Ref<GPU::Texture>& texture, uint32_t slot)
    {
        if (slot >= kTextureSlots) {
            m_encoder->setFragmentTexture(texture, slot);
            return;
        }
        auto& entry = m_fragmentTextures[slot];
        if (entry.valid && entry.value == texture.get())
            return;
        m_encoder->setFragmentTexture(texture, slot);
        entry = {texture.get(), true};
    }

    void setFragmentSamplerState(const GPU::Ref<GPU::SamplerState>& sampler, uint32_t slot)
    {
        if (slot >= kSamplerSlots) {
            m_encoder->setFragmentSamplerState(sampler, slot);
            return;
        }
        auto& entry = m_fragmentSamplers[slot];
        if (entry.valid && entry.value == sampler.get())
            return;
        m_encoder->setFragmentSamplerState(sampler, slot);
        entry = {sampler.get(), true};
    }

private:
    template<class T> struct Entry {
        T value {};
        bool valid = false;
    };
    struct BufferEntry {
        const GPU::Buffer* buffer = nullptr;
        size_t offset = 0;
        bool valid = false;
    };

    template<class Bind>
    static void setBuffer(BufferEntry& entry, const GPU::Ref<GPU::Buffer>& buffer, size_t offset, Bind bind)
    {
        if (entry.valid && entry.buffer == buffer.get() && entry.offset == offset)
            return;
        bind();
        entry = {buffer.get(), offset, true};
    }

    Encoder* m_encoder = nullptr;
    Entry<const GPU::RenderPipelineState*> m_pipeline;
    Entry<const GPU::DepthStencilState*> m_depthStencil;
    Entry<GPU::CullMode> m_cullMode;
    std::array<BufferEntry, kBufferSlots> m_vertexBuffers {};
    std::array<BufferEntry, kBufferSlots> m_fragmentBuffers {};
    std::array<Entry<const GPU::Texture*>, kTextureSlots> m_fragmentTextures {};
    std::array<Entry<const GPU::SamplerState*>, kSamplerSlots> m_fragmentSamplers {};
};

} // namespace Solvarin
