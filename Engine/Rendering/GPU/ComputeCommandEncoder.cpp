/*
 * Turns each compute call into a small function object that is replayed later against a
 * GLExecutor, so nothing here issues GL work itself. The recorded steps capture resource
 * references by value, which keeps the resources alive until the steps are destroyed. Calls with a
 * slot out of range or nothing to dispatch are dropped silently, leaving earlier bindings as they
 * were. The pass descriptor is used twice, for counter samples recorded at construction and again
 * when encoding ends.
 */
#include "Rendering/GPU/ComputeCommandEncoder.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/GL/GLExecutor.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

namespace Solvarin::GPU {

ComputeCommandEncoder::ComputeCommandEncoder(
    CommandBuffer& commandBuffer, uint32_t encoderIndex, const ComputePassDescriptor& pass)
    : CommandEncoder(commandBuffer, encoderIndex)
    , m_pass(pass)
{
    record([pass](GLExecutor& ex) {
        ex.beginComputePass();
        // An attachment with no buffer, or with an index at or past its sample count, writes
        // nothing: with 4 samples, indices 0 to 3 are taken and 4 is skipped.
        for (const auto& s : pass.sampleBufferAttachments)
            if (s.sampleBuffer && s.startOfEncoderSampleIndex < s.sampleBuffer->sampleCount())
                ex.sampleCounter(s.sampleBuffer->glState().get(), s.startOfEncoderSampleIndex);
    });
}

void ComputeCommandEncoder::onEnd()
{
    // The step takes its own copy of the pass, so it must be recorded before m_pass is reset
    // below.
    record([pass = m_pass](GLExecutor& ex) {
        for (const auto& s : pass.sampleBufferAttachments)
            if (s.sampleBuffer && s.endOfEncoderSampleIndex < s.sampleBuffer->sampleCount())
                ex.sampleCounter(s.sampleBuffer->glState().get(), s.endOfEncoderSampleIndex);
    });
    // Drops the encoder's references to the sample buffers; the recorded steps still hold theirs.
    m_pass = {};
}

void ComputeCommandEncoder::setComputePipelineState(const Ref<ComputePipelineState>& pipeline)
{
    record([pipeline](GLExecutor& ex) { ex.setComputePipeline(pipeline.get()); });
}

void ComputeCommandEncoder::setBuffer(const Ref<Buffer>& buffer, size_t offset, uint32_t index)
{
    // Slots 0 to 30 are accepted.
    if (index >= 31)
        return;
    record([buffer, offset, index](GLExecutor& ex) {
        // A null buffer is still recorded and reaches the executor as a null state, unlike a bad
        // index, which records nothing.
        ex.setBuffer(ShaderStage::Compute, index, buffer ? buffer->glState().get() : nullptr, offset);
    });
}

void ComputeCommandEncoder::setBufferOffset(size_t offset, uint32_t index)
{
    if (index >= 31)
        return;
    record([offset, index](GLExecutor& ex) { ex.setBufferOffset(ShaderStage::Compute, index, offset); });
}

void ComputeCommandEncoder::setBytes(const void* bytes, size_t length, uint32_t index)
{
    if (index >= 31 || !bytes || length == 0)
        return;
    // Only the offset and length go into the step, so replay never reads the caller's pointer.
    const size_t offset = appendBytes(bytes, length);
    record([offset, length, index](
               GLExecutor& ex) { ex.setBytes(ShaderStage::Compute, index, offset, length); });
}

void ComputeCommandEncoder::setTexture(const Ref<Texture>& texture, uint32_t index)
{
    if (index >= 64)
        return;
    record([texture, index](GLExecutor& ex) {
        ex.setTexture(ShaderStage::Compute, index, texture ? texture->glState().get() : nullptr);
    });
}

void ComputeCommandEncoder::setSamplerState(const Ref<SamplerState>& sampler, uint32_t index)
{
    if (index >= 16)
        return;
    record([sampler, index](GLExecutor& ex) {
        ex.setSampler(ShaderStage::Compute, index, sampler ? sampler->glState().get() : nullptr);
    });
}

void ComputeCommandEncoder::setThreadgroupMemoryLength(uint32_t, uint32_t)
{
    // GLSL declares shared memory statically.
}

void ComputeCommandEncoder::dispatchThreadgroups(Size threadgroups, Size)
{
    if (threadgroups.width == 0 || threadgroups.height == 0 || threadgroups.depth == 0)
        return;
    record([threadgroups](GLExecutor& ex) { ex.dispatch(threadgroups, nullptr); });
}

void ComputeCommandEncoder::dispatchThreads(Size threads, Size threadsPerThreadgroup)
{
    if (threads.width == 0 || threads.height == 0 || threads.depth == 0)
        return;
    // Division rounded up, with a group size of 0 treated as 1: 100 threads in groups of 8 give
    // (100 + 7) / 8 = 13 groups.
    auto groups = [](uint32_t n, uint32_t per) { return (n + std::max(per, 1u) - 1) / std::max(per, 1u); };
    const Size g {groups(threads.width, threadsPerThreadgroup.width),
        groups(threads.height, threadsPerThreadgroup.height),
        groups(threads.depth, threadsPerThreadgroup.depth)};
    // The exact thread count travels with the group count because rounding up can overshoot: 13
    // groups of 8 cover 104 threads when 100 were asked for.
    record([g, threads](GLExecutor& ex) { ex.dispatch(g, &threads); });
}

void ComputeCommandEncoder::dispatchThreadgroups(const Ref<Buffer>& indirectBuffer, size_t offset, Size)
{
    if (!indirectBuffer)
        return;
    // The group counts are in the buffer, so a zero count can't be filtered out while recording.
    record([indirectBuffer, offset](
               GLExecutor& ex) { ex.dispatchIndirect(indirectBuffer->glState().get(), offset); });
}

} // namespace Solvarin::GPU
