/*
 * Turns the calls of one render pass into closures that are handed to record and act on a
 * GLExecutor when run. The constructor records the start of the pass and onEnd its end, so state
 * changes and draws have to be recorded between the two. The public vertex and fragment setters
 * share one helper per resource kind, which checks the slot number before recording. The encoder
 * keeps no binding state of its own: closures carry copies of plain values and references to GPU
 * objects, which keeps those objects alive until the closure is destroyed.
 */
#include "Rendering/GPU/RenderCommandEncoder.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/GL/GLExecutor.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

namespace Solvarin::GPU {

namespace {

// Returns true when the slot must be rejected, after logging it. With a limit of 31, index 30 is
// the last one accepted.
bool badSlot(uint32_t index, uint32_t limit, const char* what)
{
    if (index < limit)
        return false;
    Log::error(LogComponent, std::string(what) + " slot " + std::to_string(index) + " is out of range");
    return true;
}

} // namespace

RenderCommandEncoder::RenderCommandEncoder(
    CommandBuffer& commandBuffer, uint32_t encoderIndex, const RenderPassDescriptor& pass)
    : CommandEncoder(commandBuffer, encoderIndex)
    , m_pass(std::make_shared<const RenderPassDescriptor>(pass))
{
    // The first attachment with a texture decides the size, in the order color, depth, stencil. A
    // nonzero m_width marks the size as found, which works because each side is at least 1. Level
    // 3 of a 1024 by 512 texture gives 128 by 64; level 2 of a 4 by 1 texture gives 1 by 1, where
    // the shift alone would give a height of 0.
    auto sizeFrom = [&](const RenderPassAttachmentDescriptor& a) {
        if (!a.texture || m_width)
            return;
        m_width = std::max(1u, a.texture->width() >> a.level);
        m_height = std::max(1u, a.texture->height() >> a.level);
    };
    for (const auto& a : pass.colorAttachments)
        sizeFrom(a);
    sizeFrom(pass.depthAttachment);
    sizeFrom(pass.stencilAttachment);
    if (!m_width) {
        m_width = pass.renderTargetWidth;
        m_height = pass.renderTargetHeight;
    }
    // Local copies let the closure capture the values rather than the encoder, which it then need
    // not outlive.
    const uint32_t w = m_width, h = m_height;
    // The begin and end commands share one copy of the descriptor: it holds a dozen references, each copy
    // of which costs atomic counts and a large allocation.
    record([pass = m_pass, w, h](GLExecutor& ex) {
        ex.beginRenderPass(*pass, w, h);
        // The start samples follow beginRenderPass, so they come after the work that call issues.
        // CounterDontSample is the largest uint32_t, so the range check below skips it together
        // with any index past the end: with 4 samples, index 3 is taken and ~0u is not.
        for (const auto& s : pass->sampleBufferAttachments) {
            if (!s.sampleBuffer)
                continue;
            for (uint32_t index : {s.startOfVertexSampleIndex, s.startOfFragmentSampleIndex})
                if (index < s.sampleBuffer->sampleCount())
                    ex.sampleCounter(s.sampleBuffer->glState().get(), index);
        }
    });
}

void RenderCommandEncoder::onEnd()
{
    // Moving the descriptor out gives up the encoder's share while the begin closure keeps its
    // own. m_pass is null afterwards, so this must run only once per encoder.
    record([pass = std::move(m_pass)](GLExecutor& ex) {
        // Ending the pass before taking the samples places the work issued by endRenderPass ahead
        // of the end timestamps.
        ex.endRenderPass(*pass);
        for (const auto& s : pass->sampleBufferAttachments) {
            if (!s.sampleBuffer)
                continue;
            for (uint32_t index : {s.endOfVertexSampleIndex, s.endOfFragmentSampleIndex})
                if (index < s.sampleBuffer->sampleCount())
                    ex.sampleCounter(s.sampleBuffer->glState().get(), index);
        }
    });
}

void RenderCommandEncoder::setRenderPipelineState(const Ref<RenderPipelineState>& pipeline)
{
    // The closure holds a reference because the executor is given just a raw pointer. A null
    // pipeline arrives there as nullptr.
    record([pipeline](GLExecutor& ex) { ex.setRenderPipeline(pipeline.get()); });
}

void RenderCommandEncoder::setDepthStencilState(const Ref<DepthStencilState>& state)
{
    record([state](GLExecutor& ex) { ex.setDepthStencil(state.get()); });
}

void RenderCommandEncoder::setViewport(const Viewport& viewport)
{
    record([viewport](GLExecutor& ex) { ex.setViewport(viewport); });
}

void RenderCommandEncoder::setScissorRect(const ScissorRect& rect)
{
    record([rect](GLExecutor& ex) { ex.setScissor(rect); });
}

void RenderCommandEncoder::setCullMode(CullMode mode)
{
    record([mode](GLExecutor& ex) { ex.setCullMode(mode); });
}

void RenderCommandEncoder::setFrontFacingWinding(Winding winding)
{
    record([winding](GLExecutor& ex) { ex.setWinding(winding); });
}

void RenderCommandEncoder::setTriangleFillMode(TriangleFillMode mode)
{
    record([mode](GLExecutor& ex) { ex.setFillMode(mode); });
}

void RenderCommandEncoder::setDepthClipMode(DepthClipMode mode)
{
    record([mode](GLExecutor& ex) { ex.setDepthClip(mode); });
}

void RenderCommandEncoder::setDepthBias(float depthBias, float slopeScale, float clamp)
{
    record([=](GLExecutor& ex) { ex.setDepthBias(depthBias, slopeScale, clamp); });
}

void RenderCommandEncoder::setStencilReferenceValue(uint32_t value)
{
    record([value](GLExecutor& ex) { ex.setStencilReference(value); });
}

void RenderCommandEncoder::setBlendColor(float red, float green, float blue, float alpha)
{
    record([=](GLExecutor& ex) { ex.setBlendColor(red, green, blue, alpha); });
}

void RenderCommandEncoder::setBufferSlot(
    ShaderStage stage, const Ref<Buffer>& buffer, size_t offset, uint32_t index)
{
    if (badSlot(index, MaxBuffers, "Buffer"))
        return;
    // The GL state is looked up when the closure runs, not while recording. A null buffer passes
    // the slot check and is recorded as a null binding, as are null textures and samplers in their
    // helpers.
    record([stage, buffer, offset, index](GLExecutor& ex) {
        ex.setBuffer(stage, index, buffer ? buffer->glState().get() : nullptr, offset);
    });
}

void RenderCommandEncoder::setBytesSlot(ShaderStage stage, const void* bytes, size_t length, uint32_t index)
{
    // The slot is tested first, so a bad index is logged even when there are no bytes; missing or
    // empty data alone is dropped silently.
    if (badSlot(index, MaxBuffers, "Buffer") || !bytes || length == 0)
        return;
    // From here on the data is known by its offset in the appended bytes. The closure must not
    // capture the caller's pointer, which may be invalid by the time it runs.
    const size_t offset = appendBytes(bytes, length);
    record([stage, offset, length, index](GLExecutor& ex) { ex.setBytes(stage, index, offset, length); });
}

void RenderCommandEncoder::setTextureSlot(ShaderStage stage, const Ref<Texture>& texture, uint32_t index)
{
    if (badSlot(index, MaxTextures, "Texture"))
        return;
    record([stage, texture, index](GLExecutor& ex) {
        ex.setTexture(stage, index, texture ? texture->glState().get() : nullptr);
    });
}

void RenderCommandEncoder::setSamplerSlot(ShaderStage stage, const Ref<SamplerState>& sampler, uint32_t index)
{
    if (badSlot(index, MaxSamplers, "Sampler"))
        return;
    record([stage, sampler, index](GLExecutor& ex) {
        ex.setSampler(stage, index, sampler ? sampler->glState().get() : nullptr);
    });
}

void RenderCommandEncoder::setVertexBuffer(const Ref<Buffer>& buffer, size_t offset, uint32_t index)
{
    setBufferSlot(ShaderStage::Vertex, buffer, offset, index);
}

void RenderCommandEncoder::setVertexBufferOffset(size_t offset, uint32_t index)
{
    if (badSlot(index, MaxBuffers, "Buffer"))
        return;
    // Records the slot and new offset alone. The encoder does not know which buffer the slot
    // holds, so this depends on the binding the executor has when the closure runs.
    record([offset, index](GLExecutor& ex) { ex.setBufferOffset(ShaderStage::Vertex, index, offset); });
}

void RenderCommandEncoder::setVertexBytes(const void* bytes, size_t length, uint32_t index)
{
    setBytesSlot(ShaderStage::Vertex, bytes, length, index);
}

void RenderCommandEncoder::setVertexTexture(const Ref<Texture>& texture, uint32_t index)
{
    setTextureSlot(ShaderStage::Vertex, texture, index);
}

void RenderCommandEncoder::setVertexSamplerState(const Ref<SamplerState>& sampler, uint32_t index)
{
    setSamplerSlot(ShaderStage::Vertex, sampler, index);
}

void RenderCommandEncoder::setFragmentBuffer(const Ref<Buffer>& buffer, size_t offset, uint32_t index)
{
    setBufferSlot(ShaderStage::Fragment, buffer, offset, index);
}

void RenderCommandEncoder::setFragmentBufferOffset(size_t offset, uint32_t index)
{
    if (badSlot(index, MaxBuffers, "Buffer"))
        return;
    record([offset, index](GLExecutor& ex) { ex.setBufferOffset(ShaderStage::Fragment, index, offset); });
}

void RenderCommandEncoder::setFragmentBytes(const void* bytes, size_t length, uint32_t index)
{
    setBytesSlot(ShaderStage::Fragment, bytes, length, index);
}

void RenderCommandEncoder::setFragmentTexture(const Ref<Texture>& texture, uint32_t index)
{
    setTextureSlot(ShaderStage::Fragment, texture, index);
}

void RenderCommandEncoder::setFragmentSamplerState(const Ref<SamplerState>& sampler, uint32_t index)
{
    setSamplerSlot(ShaderStage::Fragment, sampler, index);
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount,
    uint32_t instanceCount, uint32_t baseInstance)
{
    // A draw with no vertices or no instances produces nothing, so no command is recorded and
    // nothing is logged.
    if (vertexCount == 0 || instanceCount == 0)
        return;
    record([=](GLExecutor& ex) { ex.draw(type, vertexStart, vertexCount, instanceCount, baseInstance); });
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, uint32_t indexCount, IndexType indexType,
    const Ref<Buffer>& indexBuffer, size_t indexBufferOffset, uint32_t instanceCount, int32_t baseVertex,
    uint32_t baseInstance)
{
    if (!indexBuffer || indexCount == 0 || instanceCount == 0)
        return;
    // Capturing by value copies the buffer reference itself, even though the parameter is a C++
    // reference, so the index buffer outlives the caller's handle.
    record([=](GLExecutor& ex) {
        ex.drawIndexed(type, indexCount, indexType, indexBuffer->glState().get(), indexBufferOffset,
            instanceCount, baseVertex, baseInstance);
    });
}

void RenderCommandEncoder::drawPrimitives(
    PrimitiveType type, const Ref<Buffer>& indirectBuffer, size_t indirectBufferOffset)
{
    // Vertex and instance counts live in the indirect buffer, so unlike the direct draws an empty
    // draw cannot be filtered out here.
    if (!indirectBuffer)
        return;
    record([=](GLExecutor& ex) {
        ex.drawIndirect(type, indirectBuffer->glState().get(), indirectBufferOffset);
    });
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, IndexType indexType,
    const Ref<Buffer>& indexBuffer, size_t indexBufferOffset, const Ref<Buffer>& indirectBuffer,
    size_t indirectBufferOffset)
{
    if (!indexBuffer || !indirectBuffer)
        return;
    if (indexBufferOffset != 0) {
        Log::error(
            LogComponent, "Indirect indexed draw with an index buffer offset is not supported; skipped");
        return;
    }
    // The index offset is known to be 0 by now and is left out of the call. Both buffers are held
    // by the closure.
    record([=](GLExecutor& ex) {
        ex.drawIndexedIndirect(type, indexType, indexBuffer->glState().get(), indirectBuffer->glState().get(),
            indirectBufferOffset);
    });
}

} // namespace Solvarin::GPU
