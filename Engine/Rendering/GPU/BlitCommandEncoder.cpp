#include "Rendering/GPU/BlitCommandEncoder.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/GL/GLExecutor.h"
#include "Rendering/GPU/Texture.h"

#include <algorithm>
#include <iostream>

namespace Solvarin::GPU {

namespace {

bool layeredTexture(const GLTextureState& t)
{
    return t.type != TextureType::Type3D && t.type != TextureType::Type2D && t.type != TextureType::Type1D
        && t.type != TextureType::Type2DMultisample;
}

} // namespace

BlitCommandEncoder::BlitCommandEncoder(
    CommandBuffer& commandBuffer, uint32_t encoderIndex, const BlitPassDescriptor& pass)
    : CommandEncoder(commandBuffer, encoderIndex)
    , m_pass(pass)
{
    record([pass](GLExecutor& ex) {
        for (const auto& s : pass.sampleBufferAttachments)
            if (s.sampleBuffer && s.startOfEncoderSampleIndex < s.sampleBuffer->sampleCount())
                ex.sampleCounter(s.sampleBuffer->glState().get(), s.startOfEncoderSampleIndex);
    });
}

void BlitCommandEncoder::onEnd()
{
    record([pass = m_pass](GLExecutor& ex) {
        for (const auto& s : pass.sampleBufferAttachments)
            if (s.sampleBuffer && s.endOfEncoderSampleIndex < s.sampleBuffer->sampleCount())
                ex.sampleCounter(s.sampleBuffer->glState().get(), s.endOfEncoderSampleIndex);
    });
    m_pass = {};
}

void BlitCommandEncoder::copyFromBuffer(const Ref<Buffer>& source, size_t sourceOffset,
    const Ref<Buffer>& destination, size_t destinationOffset, size_t size)
{
    if (!source || !destination || size == 0 || sourceOffset + size > source->length()
        || destinationOffset + size > destination->length()) {
        std::cerr << LogPrefix << "Buffer copy outside its buffers; skipped" << std::endl;
        return;
    }
    record([=](GLExecutor&) {
        glCopyNamedBufferSubData(source->glState()->name, destination->glState()->name,
            GLintptr(sourceOffset), GLintptr(destinationOffset), GLsizeiptr(size));
    });
}

void BlitCommandEncoder::copyFromTexture(const Ref<Texture>& source, uint32_t sourceSlice,
    uint32_t sourceLevel, Origin sourceOrigin, Size sourceSize, const Ref<Texture>& destination,
    uint32_t destinationSlice, uint32_t destinationLevel, Origin destinationOrigin)
{
    if (!source || !destination || sourceLevel >= source->mipmapLevelCount()
        || destinationLevel >= destination->mipmapLevelCount()) {
        std::cerr << LogPrefix << "Texture copy outside its textures; skipped" << std::endl;
        return;
    }
    record([=](GLExecutor&) {
        const GLTextureState& s = *source->glState();
        const GLTextureState& d = *destination->glState();
        const GLint sz = layeredTexture(s) ? GLint(sourceSlice) : GLint(sourceOrigin.z);
        const GLint dz = layeredTexture(d) ? GLint(destinationSlice) : GLint(destinationOrigin.z);
        glCopyImageSubData(s.name, s.target, GLint(sourceLevel), GLint(sourceOrigin.x), GLint(sourceOrigin.y),
            sz, d.name, d.target, GLint(destinationLevel), GLint(destinationOrigin.x),
            GLint(destinationOrigin.y), dz, GLsizei(sourceSize.width), GLsizei(sourceSize.height),
            GLsizei(std::max(1u, sourceSize.depth)));
    });
}

void BlitCommandEncoder::copyFromTexture(const Ref<Texture>& source, const Ref<Texture>& destination)
{
    if (!source || !destination)
        return;
    const uint32_t levels = std::min(source->mipmapLevelCount(), destination->mipmapLevelCount());
    const uint32_t slices = std::min(source->arrayLength(), destination->arrayLength())
        * ((source->textureType() == TextureType::TypeCube
               || source->textureType() == TextureType::TypeCubeArray)
                ? 6
                : 1);
    for (uint32_t level = 0; level < levels; ++level) {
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
        std::cerr << LogPrefix << "Buffer-to-texture copy outside its texture; skipped" << std::endl;
        return;
    }
    const uint32_t bpp = bytesPerPixel(destination->pixelFormat());
    const bool compressed = isCompressedFormat(destination->pixelFormat());
    if (!compressed && (bpp == 0 || sourceBytesPerRow % bpp != 0)) {
        std::cerr << LogPrefix << "Buffer-to-texture copy with a row pitch that is not whole pixels; skipped"
                  << std::endl;
        return;
    }
    record([=](GLExecutor&) {
        const GLTextureState& d = *destination->glState();
        const GLFormatInfo& f = *d.format;
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, source->glState()->name);
        if (!compressed) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(sourceBytesPerRow / bpp));
            glPixelStorei(GL_UNPACK_IMAGE_HEIGHT,
                sourceBytesPerImage ? GLint(sourceBytesPerImage / sourceBytesPerRow) : 0);
        }
        const bool layered = layeredTexture(d);
        const GLint z = layered ? GLint(destinationSlice) : GLint(destinationOrigin.z);
        const GLsizei depth = layered ? 1 : GLsizei(std::max(1u, sourceSize.depth));
        const void* offset = reinterpret_cast<const void*>(sourceOffset);
        if (compressed && d.type == TextureType::Type2D) {
            const GLsizei bytes
                = GLsizei(((sourceSize.width + 3) / 4) * ((sourceSize.height + 3) / 4) * f.blockBytes);
            glCompressedTextureSubImage2D(d.name, GLint(destinationLevel), GLint(destinationOrigin.x),
                GLint(destinationOrigin.y), GLsizei(sourceSize.width), GLsizei(sourceSize.height),
                f.internalFormat, bytes, offset);
        } else if (compressed) {
            const GLsizei bytes = GLsizei(
                ((sourceSize.width + 3) / 4) * ((sourceSize.height + 3) / 4) * f.blockBytes * size_t(depth));
            glCompressedTextureSubImage3D(d.name, GLint(destinationLevel), GLint(destinationOrigin.x),
                GLint(destinationOrigin.y), z, GLsizei(sourceSize.width), GLsizei(sourceSize.height), depth,
                f.internalFormat, bytes, offset);
        } else if (d.type == TextureType::Type2D) {
            glTextureSubImage2D(d.name, GLint(destinationLevel), GLint(destinationOrigin.x),
                GLint(destinationOrigin.y), GLsizei(sourceSize.width), GLsizei(sourceSize.height), f.format,
                f.type, offset);
        } else {
            glTextureSubImage3D(d.name, GLint(destinationLevel), GLint(destinationOrigin.x),
                GLint(destinationOrigin.y), z, GLsizei(sourceSize.width), GLsizei(sourceSize.height), depth,
                f.format, f.type, offset);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    });
}

void BlitCommandEncoder::copyFromTexture(const Ref<Texture>& source, uint32_t sourceSlice,
    uint32_t sourceLevel, Origin sourceOrigin, Size sourceSize, const Ref<Buffer>& destination,
    size_t destinationOffset, size_t destinationBytesPerRow, size_t destinationBytesPerImage)
{
    const uint32_t bpp = source ? bytesPerPixel(source->pixelFormat()) : 0;
    if (!source || !destination || bpp == 0 || sourceLevel >= source->mipmapLevelCount()
        || destinationBytesPerRow % bpp != 0) {
        std::cerr << LogPrefix << "Texture-to-buffer copy not possible; skipped" << std::endl;
        return;
    }
    record([=](GLExecutor&) {
        const GLTextureState& s = *source->glState();
        const GLFormatInfo& f = *s.format;
        glBindBuffer(GL_PIXEL_PACK_BUFFER, destination->glState()->name);
        glPixelStorei(GL_PACK_ROW_LENGTH, GLint(destinationBytesPerRow / bpp));
        glPixelStorei(GL_PACK_IMAGE_HEIGHT,
            destinationBytesPerImage ? GLint(destinationBytesPerImage / destinationBytesPerRow) : 0);
        const bool layered = layeredTexture(s);
        const GLint z = layered ? GLint(sourceSlice) : GLint(sourceOrigin.z);
        const GLsizei depth = layered ? 1 : GLsizei(std::max(1u, sourceSize.depth));
        const size_t available = destination->length() - std::min(destination->length(), destinationOffset);
        glGetTextureSubImage(s.name, GLint(sourceLevel), GLint(sourceOrigin.x), GLint(sourceOrigin.y), z,
            GLsizei(sourceSize.width), GLsizei(sourceSize.height), depth, f.format, f.type,
            GLsizei(available), reinterpret_cast<void*>(destinationOffset));
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
        glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    });
}

void BlitCommandEncoder::fillBuffer(const Ref<Buffer>& buffer, Range range, uint8_t value)
{
    if (!buffer || range.length == 0 || range.location + range.length > buffer->length())
        return;
    record([=](GLExecutor&) {
        glClearNamedBufferSubData(buffer->glState()->name, GL_R8UI, GLintptr(range.location),
            GLsizeiptr(range.length), GL_RED_INTEGER, GL_UNSIGNED_BYTE, &value);
    });
}

void BlitCommandEncoder::generateMipmaps(const Ref<Texture>& texture)
{
    if (!texture || texture->mipmapLevelCount() < 2)
        return;
    record([texture](GLExecutor&) { glGenerateTextureMipmap(texture->glState()->name); });
}

} // namespace Solvarin::GPU
