/*
 * Each call here checks its arguments on the recording thread, then appends a lambda to the
 * command buffer's list; the GL work happens later, when that lambda is called with a
 * `GLExecutor`. The lambdas capture every `Ref` by value, so source and destination stay alive
 * until the list is cleared. A refused call records nothing, and the encoder stays usable. Counter
 * samples bracket the pass: the constructor records the start ones and `onEnd` the end ones.
 */
#include "Rendering/GPU/BlitCommandEncoder.h"

#include "Core/Log.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/GL/GLExecutor.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>

namespace Solvarin::GPU {

// The base constructor has already pushed `beginEncoder`, so the start samples land inside this
// encoder and ahead of its first copy.
BlitCommandEncoder::BlitCommandEncoder(
    CommandBuffer& commandBuffer, uint32_t encoderIndex, const BlitPassDescriptor& pass)
    : CommandEncoder(commandBuffer, encoderIndex)
    , m_pass(pass)
{
    // Captures a copy of the descriptor, since the caller's `pass` may be gone when the command
    // runs.
    record([pass](GLExecutor& ex) {
        for (const auto& s : pass.sampleBufferAttachments)
            if (s.sampleBuffer && s.startOfEncoderSampleIndex < s.sampleBuffer->sampleCount())
                ex.sampleCounter(s.sampleBuffer->glState().get(), s.startOfEncoderSampleIndex);
    });
}

// Called by `endEncoding` while the encoder still counts as open; once it is marked ended,
// `record` would drop these samples.
void BlitCommandEncoder::onEnd()
{
    record([pass = m_pass](GLExecutor& ex) {
        for (const auto& s : pass.sampleBufferAttachments)
            if (s.sampleBuffer && s.endOfEncoderSampleIndex < s.sampleBuffer->sampleCount())
                ex.sampleCounter(s.sampleBuffer->glState().get(), s.endOfEncoderSampleIndex);
    });
    // Releases the encoder's own references to the sample buffers; the command just recorded holds
    // its own copy.
    m_pass = {};
}

void BlitCommandEncoder::copyFromBuffer(const Ref<Buffer>& source, size_t sourceOffset,
    const Ref<Buffer>& destination, size_t destinationOffset, size_t size)
{
    // A zero size is refused and logged like a bad range, so callers with possibly empty copies
    // should test first. A copy may end exactly at the end: offset 192 with size 64 fits a
    // 256-byte buffer.
    if (!source || !destination || size == 0 || sourceOffset + size > source->length()
        || destinationOffset + size > destination->length()) {
        Log::error(LogComponent, "Buffer copy outside its buffers; skipped");
        return;
    }
    record([=](GLExecutor& ex) {
        ex.copyBuffer(*source->glState(), sourceOffset, *destination->glState(), destinationOffset, size);
    });
}

void BlitCommandEncoder::copyFromTexture(const Ref<Texture>& source, uint32_t sourceSlice,
    uint32_t sourceLevel, Origin sourceOrigin, Size sourceSize, const Ref<Texture>& destination,
    uint32_t destinationSlice, uint32_t destinationLevel, Origin destinationOrigin)
{
    // Levels count from 0, so a texture with 5 levels accepts 0 to 4. The null tests come first
    // because the later ones dereference both textures.
    if (!source || !destination || sourceLevel >= source->mipmapLevelCount()
        || destinationLevel >= destination->mipmapLevelCount()) {
        Log::error(LogComponent, "Texture copy outside its textures; skipped");
        return;
    }
    record([=](GLExecutor& ex) {
        ex.copyTexture(*source->glState(), sourceSlice, sourceLevel, sourceOrigin, sourceSize,
            *destination->glState(), destinationSlice, destinationLevel, destinationOrigin);
    });
}

// Expands into one region copy per shared level and slice through the overload above, so 3 levels
// of 6 slices record 18 commands. Unlike that overload, it ignores a null texture without logging.
void BlitCommandEncoder::copyFromTexture(const Ref<Texture>& source, const Ref<Texture>& destination)
{
    if (!source || !destination)
        return;
    const uint32_t levels = std::min(source->mipmapLevelCount(), destination->mipmapLevelCount());
    // Array length is counted in whole cubes for cube types, while copies address single faces:
    // cube arrays of 2 and 3 cubes share 2 * 6 = 12 slices.
    const uint32_t slices = std::min(source->arrayLength(), destination->arrayLength())
        * ((source->textureType() == TextureType::TypeCube
               || source->textureType() == TextureType::TypeCubeArray)
                ? 6
                : 1);
    for (uint32_t level = 0; level < levels; ++level) {
        // Halves the smaller base size once per level and keeps at least one texel: for widths 256
        // and 200, level 3 copies 200 >> 3 = 25 texels, and a height of 5 gives 5 >> 3 = 0, raised
        // to 1.
        const Size size {std::max(1u, std::min(source->width(), destination->width()) >> level),
            std::max(1u, std::min(source->height(), destination->height()) >> level),
            source->textureType() == TextureType::Type3D ? std::max(1u, source->depth() >> level) : 1u};
        for (uint32_t slice = 0; slice < slices; ++slice)
            copyFromTexture(source, slice, level, {}, size, destination, slice, level, {});
    }
}

void BlitCommandEncoder::copyFromBuffer(const Ref<Buffer>& source, size_t sourceOffset,
    size_t sourceBytesPerRow, size_t sourceBytesPerImage, Size sourceSize, const Ref<Texture>& destination,
    uint32_t destinationSlice, uint32_t destinationLevel, Origin destinationOrigin)
{
    if (!source || !destination || destinationLevel >= destination->mipmapLevelCount()) {
        Log::error(LogComponent, "Buffer-to-texture copy outside its texture; skipped");
        return;
    }
    // Both values are worked out once while recording and travel with the command, so the executor
    // gets them along with the pitches.
    const uint32_t bpp = bytesPerPixel(destination->pixelFormat());
    const bool compressed = isCompressedFormat(destination->pixelFormat());
    // GL expresses a row pitch in pixels, so the byte pitch has to divide evenly: at 4 bytes per
    // pixel 1024 is 256 pixels, but 1022 leaves 2 over and is refused. A pitch of 0 passes.
    // Compressed formats are exempt because their rows are made of blocks. Testing `bpp == 0`
    // first prevents a division by zero.
    if (!compressed && (bpp == 0 || sourceBytesPerRow % bpp != 0)) {
        Log::error(LogComponent, "Buffer-to-texture copy with a row pitch that is not whole pixels; skipped");
        return;
    }
    record([=](GLExecutor& ex) {
        ex.copyBufferToTexture(*source->glState(), sourceOffset, sourceBytesPerRow, sourceBytesPerImage,
            sourceSize, *destination->glState(), destinationSlice, destinationLevel, destinationOrigin, bpp,
            compressed);
    });
}

void BlitCommandEncoder::copyFromTexture(const Ref<Texture>& source, uint32_t sourceSlice,
    uint32_t sourceLevel, Origin sourceOrigin, Size sourceSize, const Ref<Buffer>& destination,
    size_t destinationOffset, size_t destinationBytesPerRow, size_t destinationBytesPerImage)
{
    // A null source yields 0 here, so the format is not read through a null reference before the
    // check below rejects it.
    const uint32_t bpp = source ? bytesPerPixel(source->pixelFormat()) : 0;
    // `bpp == 0` must stay ahead of the modulo, which would otherwise divide by zero. There is no
    // exemption for compressed formats as in the upload direction.
    if (!source || !destination || bpp == 0 || sourceLevel >= source->mipmapLevelCount()
        || destinationBytesPerRow % bpp != 0) {
        Log::error(LogComponent, "Texture-to-buffer copy not possible; skipped");
        return;
    }
    record([=](GLExecutor& ex) {
        ex.copyTextureToBuffer(*source->glState(), sourceSlice, sourceLevel, sourceOrigin, sourceSize,
            *destination->glState(), destinationOffset, destinationBytesPerRow, destinationBytesPerImage,
            bpp);
    });
}

void BlitCommandEncoder::fillBuffer(const Ref<Buffer>& buffer, Range range, uint8_t value)
{
    // An empty range is a normal no-op, and unlike the buffer copy nothing is logged for a refused
    // one.
    if (!buffer || range.length == 0 || range.location + range.length > buffer->length())
        return;
    record([=](GLExecutor& ex) { ex.fillBuffer(*buffer->glState(), range, value); });
}

void BlitCommandEncoder::generateMipmaps(const Ref<Texture>& texture)
{
    // With a single level there is nothing below the base to generate, so callers need not check
    // the level count themselves.
    if (!texture || texture->mipmapLevelCount() < 2)
        return;
    record([texture](GLExecutor& ex) { ex.generateMipmaps(*texture->glState()); });
}

} // namespace Solvarin::GPU
