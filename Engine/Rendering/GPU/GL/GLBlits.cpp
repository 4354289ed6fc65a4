/*
 * Copies data between buffers and textures, fills buffers, builds mipmaps and marks debug groups
 * through direct OpenGL calls. The texture copies share one rule for the third coordinate:
 * layeredTexture() decides whether it comes from the slice or from the origin's z. Copies between
 * a buffer and a texture bind the buffer as a pixel buffer and change the context's pixel-store
 * state, then put both back to their defaults before they return.
 */
#include "Rendering/GPU/GL/GLExecutor.h"

#include <algorithm>

// Blit and debug-marker commands of the executor.

namespace Solvarin::GPU {

namespace {

// True for arrays and cubes, where one slice is addressed through GL's z coordinate. A 3D texture
// uses z for depth instead, and the plain 1D and 2D types have no slices.
bool layeredTexture(const GLTextureState& t)
{
    return t.type != TextureType::Type3D && t.type != TextureType::Type2D && t.type != TextureType::Type1D
        && t.type != TextureType::Type2DMultisample;
}

} // namespace

void GLExecutor::copyBuffer(const GLBufferState& source, size_t sourceOffset,
    const GLBufferState& destination, size_t destinationOffset, size_t size)
{
    // Source and destination may be the same buffer only if the two ranges do not overlap; GL
    // rejects the copy otherwise.
    glCopyNamedBufferSubData(
        source.name, destination.name, GLintptr(sourceOffset), GLintptr(destinationOffset), GLsizeiptr(size));
}

void GLExecutor::copyTexture(const GLTextureState& s, uint32_t sourceSlice, uint32_t sourceLevel,
    Origin sourceOrigin, Size sourceSize, const GLTextureState& d, uint32_t destinationSlice,
    uint32_t destinationLevel, Origin destinationOrigin)
{
    // Each side picks its own z, so a slice of an array can be copied to a depth plane of a 3D
    // texture. A depth of 0 in the size counts as 1.
    const GLint sz = layeredTexture(s) ? GLint(sourceSlice) : GLint(sourceOrigin.z);
    const GLint dz = layeredTexture(d) ? GLint(destinationSlice) : GLint(destinationOrigin.z);
    glCopyImageSubData(s.name, s.target, GLint(sourceLevel), GLint(sourceOrigin.x), GLint(sourceOrigin.y), sz,
        d.name, d.target, GLint(destinationLevel), GLint(destinationOrigin.x), GLint(destinationOrigin.y), dz,
        GLsizei(sourceSize.width), GLsizei(sourceSize.height), GLsizei(std::max(1u, sourceSize.depth)));
}

void GLExecutor::copyBufferToTexture(const GLBufferState& source, size_t sourceOffset,
    size_t sourceBytesPerRow, size_t sourceBytesPerImage, Size sourceSize, const GLTextureState& d,
    uint32_t destinationSlice, uint32_t destinationLevel, Origin destinationOrigin, uint32_t bpp,
    bool compressed)
{
    const GLFormatInfo& f = *d.format;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, source.name);
    if (!compressed) {
        // GL counts row length in texels and image height in rows, not bytes. With 4 bytes per
        // pixel, 1024 bytes per row become 256 texels, and 65536 bytes per image become 64 rows.
        // An image height of 0 tells GL to use the height of the copied region.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(sourceBytesPerRow / bpp));
        glPixelStorei(
            GL_UNPACK_IMAGE_HEIGHT, sourceBytesPerImage ? GLint(sourceBytesPerImage / sourceBytesPerRow) : 0);
    }
    const bool layered = layeredTexture(d);
    const GLint z = layered ? GLint(destinationSlice) : GLint(destinationOrigin.z);
    // A layered copy writes exactly one slice, whatever depth the size gives.
    const GLsizei depth = layered ? 1 : GLsizei(std::max(1u, sourceSize.depth));
    // While a pixel unpack buffer is bound, GL reads the pointer argument as a byte offset into
    // that buffer.
    const void* offset = reinterpret_cast<const void*>(sourceOffset);
    if (compressed && d.type == TextureType::Type2D) {
        // The byte count rounds each side up to whole 4 by 4 blocks. A 10 by 6 region needs 3 * 2
        // = 6 blocks, which is 96 bytes when a block takes 16.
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
    // Pixel-store values and the bound buffer belong to the context. Left in place, they would
    // skew the next upload and turn its client memory pointer into a buffer offset.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

void GLExecutor::copyTextureToBuffer(const GLTextureState& s, uint32_t sourceSlice, uint32_t sourceLevel,
    Origin sourceOrigin, Size sourceSize, const GLBufferState& destination, size_t destinationOffset,
    size_t destinationBytesPerRow, size_t destinationBytesPerImage, uint32_t bpp)
{
    const GLFormatInfo& f = *s.format;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, destination.name);
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(destinationBytesPerRow / bpp));
    glPixelStorei(GL_PACK_IMAGE_HEIGHT,
        destinationBytesPerImage ? GLint(destinationBytesPerImage / destinationBytesPerRow) : 0);
    const bool layered = layeredTexture(s);
    const GLint z = layered ? GLint(sourceSlice) : GLint(sourceOrigin.z);
    const GLsizei depth = layered ? 1 : GLsizei(std::max(1u, sourceSize.depth));
    // Room left behind the offset, which GL uses as the limit for the write. The inner minimum
    // stops the unsigned subtraction from wrapping: with a length of 1000 and an offset of 1200
    // the result is 0, and GL refuses the copy.
    const size_t available = destination.length - std::min(destination.length, destinationOffset);
    glGetTextureSubImage(s.name, GLint(sourceLevel), GLint(sourceOrigin.x), GLint(sourceOrigin.y), z,
        GLsizei(sourceSize.width), GLsizei(sourceSize.height), depth, f.format, f.type, GLsizei(available),
        reinterpret_cast<void*>(destinationOffset));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_IMAGE_HEIGHT, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

void GLExecutor::fillBuffer(const GLBufferState& buffer, Range range, uint8_t value)
{
    // GL wants the offset and size to be multiples of the element size; a one-byte format lets the
    // range start and end anywhere.
    glClearNamedBufferSubData(buffer.name, GL_R8UI, GLintptr(range.location), GLsizeiptr(range.length),
        GL_RED_INTEGER, GL_UNSIGNED_BYTE, &value);
}

void GLExecutor::generateMipmaps(const GLTextureState& texture)
{
    glGenerateTextureMipmap(texture.name);
}

void GLExecutor::pushDebugGroup(const std::string& name)
{
    // Groups nest as a stack in the context, so each push needs its own popDebugGroup().
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, GLsizei(name.size()), name.c_str());
}

void GLExecutor::popDebugGroup()
{
    glPopDebugGroup();
}

} // namespace Solvarin::GPU
