#include "Rendering/GPU/Texture.h"

#include "Rendering/GPU/GL/GLDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

namespace Solvarin::GPU {

namespace {

uint32_t fullMipCount(uint32_t width, uint32_t height)
{
    return static_cast<uint32_t>(std::floor(std::log2(std::max({width, height, 1u})))) + 1;
}

/// Bytes of one tightly packed row and the number of rows of a region.
void packedLayout(const GLFormatInfo& info, const Size& size, size_t& rowBytes, size_t& rows)
{
    if (info.compressed) {
        rowBytes = ((size.width + 3) / 4) * size_t(info.blockBytes);
        rows = (size.height + 3) / 4;
    } else {
        rowBytes = size_t(size.width) * info.bytesPerPixel;
        rows = size.height;
    }
}

} // namespace

TextureDescriptor TextureDescriptor::texture2D(
    PixelFormat format, uint32_t width, uint32_t height, bool mipmapped)
{
    TextureDescriptor d;
    d.pixelFormat = format;
    d.width = width;
    d.height = height;
    d.mipmapLevelCount = mipmapped ? fullMipCount(width, height) : 1;
    return d;
}

TextureDescriptor TextureDescriptor::textureCube(PixelFormat format, uint32_t size, bool mipmapped)
{
    TextureDescriptor d = texture2D(format, size, size, mipmapped);
    d.textureType = TextureType::TypeCube;
    return d;
}

Texture::Texture(std::shared_ptr<GLDevice> device, const TextureDescriptor& desc)
    : m_device(std::move(device))
    , m_gl(std::make_shared<GLTextureState>())
    , m_desc(desc)
{
}

Texture::~Texture()
{
    m_device->allocatedBytes().fetch_sub(static_cast<int64_t>(m_allocatedSize));
    GLDevice* device = m_device.get();
    m_device->post([device, state = std::move(m_gl)] {
        device->forgetTexture(state->name);
        glDeleteTextures(1, &state->name);
    });
}

Ref<Texture> Texture::newTextureView(PixelFormat format, TextureType type, Range levels, Range slices)
{
    return m_device->newTextureView(shared_from_this(), format, type, levels, slices);
}

Ref<Texture> Texture::newTextureView(PixelFormat format)
{
    return newTextureView(format, m_desc.textureType, {0, m_desc.mipmapLevelCount}, {0, m_gl->layers});
}

bool Texture::regionInside(const Region& r, uint32_t level, uint32_t slice) const
{
    if (level >= m_desc.mipmapLevelCount || slice >= m_gl->layers || r.size.width == 0 || r.size.height == 0
        || r.size.depth == 0)
        return false;
    const uint32_t w = std::max(1u, m_desc.width >> level);
    const uint32_t h = std::max(1u, m_desc.height >> level);
    const uint32_t d = m_desc.textureType == TextureType::Type3D ? std::max(1u, m_desc.depth >> level) : 1;
    return r.origin.x + r.size.width <= w && r.origin.y + r.size.height <= h
        && r.origin.z + r.size.depth <= d;
}

void Texture::replaceRegion(const Region& region, uint32_t level, uint32_t slice, const void* bytes,
    size_t bytesPerRow, size_t bytesPerImage)
{
    const GLFormatInfo* info = m_gl->format;
    if (!bytes || !info || m_desc.sampleCount > 1 || !regionInside(region, level, slice)) {
        std::cerr << LogPrefix << "replaceRegion outside texture '" << m_label << "'" << std::endl;
        return;
    }
    size_t rowBytes = 0, rows = 0;
    packedLayout(*info, region.size, rowBytes, rows);
    if (bytesPerRow == 0)
        bytesPerRow = rowBytes;
    if (bytesPerImage == 0)
        bytesPerImage = bytesPerRow * rows;
    if (bytesPerRow < rowBytes) {
        std::cerr << LogPrefix << "replaceRegion row pitch too small for texture '" << m_label << "'"
                  << std::endl;
        return;
    }
    // Repack tightly so the GL thread needs no unpack state.
    std::vector<uint8_t> packed(rowBytes * rows * region.size.depth);
    for (uint32_t z = 0; z < region.size.depth; ++z)
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(packed.data() + (z * rows + y) * rowBytes,
                static_cast<const uint8_t*>(bytes) + z * bytesPerImage + y * bytesPerRow, rowBytes);
    const bool layeredTarget = m_desc.textureType != TextureType::Type3D && m_gl->layers > 1;
    const bool cube
        = m_desc.textureType == TextureType::TypeCube || m_desc.textureType == TextureType::TypeCubeArray;
    const GLint z = GLint(layeredTarget || cube ? slice : region.origin.z);
    const GLsizei depth = GLsizei(layeredTarget || cube ? 1 : region.size.depth);
    m_device->post([state = m_gl, region, level, z, depth, packed = std::move(packed)] {
        const GLFormatInfo& f = *state->format;
        const GLint x = GLint(region.origin.x), y = GLint(region.origin.y);
        const GLsizei w = GLsizei(region.size.width), h = GLsizei(region.size.height);
        if (f.compressed && state->type == TextureType::Type2D) {
            glCompressedTextureSubImage2D(state->name, GLint(level), x, y, w, h, f.internalFormat,
                GLsizei(packed.size()), packed.data());
        } else if (f.compressed) {
            glCompressedTextureSubImage3D(state->name, GLint(level), x, y, z, w, h, depth, f.internalFormat,
                GLsizei(packed.size()), packed.data());
        } else if (state->type == TextureType::Type1D) {
            glTextureSubImage1D(state->name, GLint(level), x, w, f.format, f.type, packed.data());
        } else if (state->type == TextureType::Type2D) {
            glTextureSubImage2D(state->name, GLint(level), x, y, w, h, f.format, f.type, packed.data());
        } else if (state->type == TextureType::Type1DArray) {
            glTextureSubImage2D(state->name, GLint(level), x, z, w, 1, f.format, f.type, packed.data());
        } else {
            glTextureSubImage3D(
                state->name, GLint(level), x, y, z, w, h, depth, f.format, f.type, packed.data());
        }
    });
}

void Texture::replaceRegion(const Region& region, uint32_t level, const void* bytes, size_t bytesPerRow)
{
    replaceRegion(region, level, 0, bytes, bytesPerRow, 0);
}

bool Texture::getBytes(
    void* out, size_t bytesPerRow, size_t bytesPerImage, const Region& region, uint32_t level, uint32_t slice)
{
    const GLFormatInfo* info = m_gl->format;
    if (!out || !info || m_desc.sampleCount > 1 || !regionInside(region, level, slice)) {
        std::cerr << LogPrefix << "getBytes outside texture '" << m_label << "'" << std::endl;
        return false;
    }
    size_t rowBytes = 0, rows = 0;
    packedLayout(*info, region.size, rowBytes, rows);
    if (bytesPerRow == 0)
        bytesPerRow = rowBytes;
    if (bytesPerImage == 0)
        bytesPerImage = bytesPerRow * rows;
    if (bytesPerRow < rowBytes)
        return false;
    const bool layered = m_desc.textureType != TextureType::Type3D && m_gl->layers > 1;
    const bool cube
        = m_desc.textureType == TextureType::TypeCube || m_desc.textureType == TextureType::TypeCubeArray;
    const GLint z = GLint(layered || cube ? slice : region.origin.z);
    const GLsizei depth = GLsizei(layered || cube ? 1 : region.size.depth);
    std::vector<uint8_t> packed(rowBytes * rows * size_t(depth));
    auto state = m_gl;
    const bool ran = m_device->callSync([&] {
        const GLFormatInfo& f = *state->format;
        GLint y = GLint(region.origin.y);
        GLsizei h = GLsizei(region.size.height);
        GLint zz = z;
        if (state->type == TextureType::Type1DArray) {
            y = z;
            zz = 0;
            h = 1;
        }
        if (f.compressed)
            glGetCompressedTextureSubImage(state->name, GLint(level), GLint(region.origin.x), y, zz,
                GLsizei(region.size.width), h, depth, GLsizei(packed.size()), packed.data());
        else
            glGetTextureSubImage(state->name, GLint(level), GLint(region.origin.x), y, zz,
                GLsizei(region.size.width), h, depth, f.format, f.type, GLsizei(packed.size()),
                packed.data());
    });
    if (!ran)
        return false;
    for (GLsizei zi = 0; zi < depth; ++zi)
        for (size_t yi = 0; yi < rows; ++yi)
            std::memcpy(static_cast<uint8_t*>(out) + size_t(zi) * bytesPerImage + yi * bytesPerRow,
                packed.data() + (size_t(zi) * rows + yi) * rowBytes, rowBytes);
    return true;
}

bool Texture::getBytes(void* out, size_t bytesPerRow, const Region& region, uint32_t level)
{
    return getBytes(out, bytesPerRow, 0, region, level, 0);
}

} // namespace Solvarin::GPU
