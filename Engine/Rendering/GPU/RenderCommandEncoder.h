#pragma once

#include "Rendering/GPU/CommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"

#include <memory>

namespace Solvarin::GPU {

class Buffer;
class DepthStencilState;
class RenderPipelineState;
class SamplerState;
class Texture;

/// Records one render pass. Slots follow Metal: per stage 31 buffers, 64 textures and 16 samplers; a vertex
/// buffer slot that the pipeline's vertex descriptor names is a vertex stream.
class RenderCommandEncoder : public CommandEncoder {
public:
    static constexpr uint32_t MaxBuffers = 31;
    static constexpr uint32_t MaxTextures = 64;
    static constexpr uint32_t MaxSamplers = 16;

    RenderCommandEncoder(
        CommandBuffer& commandBuffer, uint32_t encoderIndex, const RenderPassDescriptor& pass);

    void setRenderPipelineState(const Ref<RenderPipelineState>& pipeline);
    void setDepthStencilState(const Ref<DepthStencilState>& state);
    void setViewport(const Viewport& viewport);
    void setScissorRect(const ScissorRect& rect);
    void setCullMode(CullMode mode);
    void setFrontFacingWinding(Winding winding);
    void setTriangleFillMode(TriangleFillMode mode);
    void setDepthClipMode(DepthClipMode mode);
    void setDepthBias(float depthBias, float slopeScale, float clamp);
    void setStencilReferenceValue(uint32_t value);
    void setBlendColor(float red, float green, float blue, float alpha);

    void setVertexBuffer(const Ref<Buffer>& buffer, size_t offset, uint32_t index);
    void setVertexBufferOffset(size_t offset, uint32_t index);
    /// Small inline data (a few KB); copied now, uploaded through the command buffer's ring.
    void setVertexBytes(const void* bytes, size_t length, uint32_t index);
    void setVertexTexture(const Ref<Texture>& texture, uint32_t index);
    void setVertexSamplerState(const Ref<SamplerState>& sampler, uint32_t index);
    void setFragmentBuffer(const Ref<Buffer>& buffer, size_t offset, uint32_t index);
    void setFragmentBufferOffset(size_t offset, uint32_t index);
    void setFragmentBytes(const void* bytes, size_t length, uint32_t index);
    void setFragmentTexture(const Ref<Texture>& texture, uint32_t index);
    void setFragmentSamplerState(const Ref<SamplerState>& sampler, uint32_t index);

    void drawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount,
        uint32_t instanceCount = 1, uint32_t baseInstance = 0);
    /// `indexBufferOffset` in bytes, a multiple of the index size.
    void drawIndexedPrimitives(PrimitiveType type, uint32_t indexCount, IndexType indexType,
        const Ref<Buffer>& indexBuffer, size_t indexBufferOffset, uint32_t instanceCount = 1,
        int32_t baseVertex = 0, uint32_t baseInstance = 0);
    /// Arguments are `DrawPrimitivesIndirectArguments` at the offset.
    void drawPrimitives(PrimitiveType type, const Ref<Buffer>& indirectBuffer, size_t indirectBufferOffset);
    /// Arguments are `DrawIndexedPrimitivesIndirectArguments`; GL cannot offset the index buffer of an
    /// indirect draw, so `indexBufferOffset` must be 0 (the draw is skipped and logged otherwise).
    void drawIndexedPrimitives(PrimitiveType type, IndexType indexType, const Ref<Buffer>& indexBuffer,
        size_t indexBufferOffset, const Ref<Buffer>& indirectBuffer, size_t indirectBufferOffset);

    /// Size of the pass's attachments.
    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }

private:
    void setBufferSlot(ShaderStage stage, const Ref<Buffer>& buffer, size_t offset, uint32_t index);
    void setBytesSlot(ShaderStage stage, const void* bytes, size_t length, uint32_t index);
    void setTextureSlot(ShaderStage stage, const Ref<Texture>& texture, uint32_t index);
    void setSamplerSlot(ShaderStage stage, const Ref<SamplerState>& sampler, uint32_t index);
    void onEnd() override;

    uint32_t m_width = 0, m_height = 0;
    /// Shared with the recorded begin and end commands; released when the encoder ends.
    std::shared_ptr<const RenderPassDescriptor> m_pass;
};

} // namespace Solvarin::GPU
