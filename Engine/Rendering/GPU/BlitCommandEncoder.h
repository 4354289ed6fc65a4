#pragma once

#include "Rendering/GPU/CommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"

namespace Solvarin::GPU {

class Buffer;
class Texture;

/// Records copies, fills and mip generation.
class BlitCommandEncoder : public CommandEncoder {
public:
    BlitCommandEncoder(CommandBuffer& commandBuffer, uint32_t encoderIndex, const BlitPassDescriptor& pass);

    void copyFromBuffer(const Ref<Buffer>& source, size_t sourceOffset, const Ref<Buffer>& destination,
        size_t destinationOffset, size_t size);
    /// Copies a region between textures of matching formats (depth formats included).
    void copyFromTexture(const Ref<Texture>& source, uint32_t sourceSlice, uint32_t sourceLevel,
        Origin sourceOrigin, Size sourceSize, const Ref<Texture>& destination, uint32_t destinationSlice,
        uint32_t destinationLevel, Origin destinationOrigin);
    /// Copies every level and slice the two textures share.
    void copyFromTexture(const Ref<Texture>& source, const Ref<Texture>& destination);
    void copyFromBuffer(const Ref<Buffer>& source, size_t sourceOffset, size_t sourceBytesPerRow,
        size_t sourceBytesPerImage, Size sourceSize, const Ref<Texture>& destination,
        uint32_t destinationSlice, uint32_t destinationLevel, Origin destinationOrigin);
    void copyFromTexture(const Ref<Texture>& source, uint32_t sourceSlice, uint32_t sourceLevel,
        Origin sourceOrigin, Size sourceSize, const Ref<Buffer>& destination, size_t destinationOffset,
        size_t destinationBytesPerRow, size_t destinationBytesPerImage);
    void fillBuffer(const Ref<Buffer>& buffer, Range range, uint8_t value);
    void generateMipmaps(const Ref<Texture>& texture);
    /// Shared resources are coherent here; kept for Metal's call sites.
    void synchronizeResource(const Ref<Texture>&) { }

private:
    void onEnd() override;
    BlitPassDescriptor m_pass;
};

} // namespace Solvarin::GPU
