#pragma once

#include "Rendering/GPU/CommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"

namespace Solvarin::GPU {

class Buffer;
class ComputePipelineState;
class SamplerState;
class Texture;

/// Records compute dispatches. Every dispatch is followed by a full memory barrier, so later passes see its
/// writes (Metal's tracked-resource hazard rule).
class ComputeCommandEncoder : public CommandEncoder {
public:
    ComputeCommandEncoder(
        CommandBuffer& commandBuffer, uint32_t encoderIndex, const ComputePassDescriptor& pass);

    void setComputePipelineState(const Ref<ComputePipelineState>& pipeline);
    void setBuffer(const Ref<Buffer>& buffer, size_t offset, uint32_t index);
    void setBufferOffset(size_t offset, uint32_t index);
    void setBytes(const void* bytes, size_t length, uint32_t index);
    /// Sampled or storage image; what the kernel declares at that binding decides.
    void setTexture(const Ref<Texture>& texture, uint32_t index);
    void setSamplerState(const Ref<SamplerState>& sampler, uint32_t index);
    void setThreadgroupMemoryLength(uint32_t length, uint32_t index);

    void dispatchThreadgroups(Size threadgroups, Size threadsPerThreadgroup);
    /// Rounds up to whole groups of the kernel's size; the kernel bounds-checks against `sv_ThreadsPerGrid`
    /// (set when it declares that uniform).
    void dispatchThreads(Size threads, Size threadsPerThreadgroup);
    /// Arguments are three u32 group counts at the offset.
    void dispatchThreadgroups(const Ref<Buffer>& indirectBuffer, size_t offset, Size threadsPerThreadgroup);

private:
    void onEnd() override;
    ComputePassDescriptor m_pass;
};

} // namespace Solvarin::GPU
