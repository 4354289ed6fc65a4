/*
 * Builds texture descriptors and moves texels between CPU memory and the device backend. Writes
 * and reads both check the region against the mip level and slice, work out a tightly packed
 * layout and pass through a packed vector, so the caller's row and image pitches never reach the
 * backend. The public read calls all end in `readBytes`, whose flag decides whether alpha is
 * forced to 255. Textures over a buffer are refused for views, writes and reads.
 */
#include "Rendering/GPU/Texture.h"

#include "Core/Log.h"
#include "Rendering/GPU/Backend/DeviceBackend.h"
#include "Rendering/GPU/GL/GLResources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Solvarin::GPU {

namespace {

// One level for each halving of the longer side, plus the base level: 1024 x 512 gives log2 = 10
// and so 11 levels, and 5 x 3 gives 2 + 1 = 3 (5, 2, 1). The 1u keeps log2 away from zero when
// both sides are 0.
uint32_t fullMipCount(uint32_t width, uint32_t height)
{
    return static_cast<uint32_t>(std::floor(std::log2(std::max({width, height, 1u})))) + 1;
}

/// Bytes of one tightly packed row and the number of rows of a region.
void packedLayout(const GLFormatInfo& info, const Size& size, size_t& rowBytes, size_t& rows)
{
    // Compressed texels come in 4 x 4 blocks, so partial blocks round up: 10 x 6 texels take 3
    // blocks per row and 2 rows. `rows` then counts block rows, and the caller's row pitch is per
    // block row too.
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

TextureDescriptor TextureDescriptor::textureBuffer(PixelFormat format, uint32_t width, uint32_t usage)
{
    TextureDescriptor d;
    d.textureType = TextureType::TypeTextureBuffer;
    d.pixelFormat = format;
    d.width = width;
    d.usage = usage;
    d.storageMode = StorageMode::Shared;
    return d;
}

Texture::Texture(std::shared_ptr<DeviceBackend> device, const TextureDescriptor& desc)
    : m_device(std::move(device))
    , m_gl(std::make_shared<GLTextureState>())
    , m_desc(desc)
{
}

Texture::~Texture()
{
    // Takes this texture's share back out of the device total.
    m_device->allocatedBytes().fetch_sub(static_cast<int64_t>(m_allocatedSize));
    m_device->releaseTexture(std::move(m_gl));
}

Ref<Texture> Texture::newTextureView(PixelFormat format, TextureType type, Range levels, Range slices)
{
    if (m_buffer) {
        Log::error(LogComponent, "Cannot view texture buffer '" + m_label + "': make another from its buffer");
        return nullptr;
    }
    // `shared_from_this` needs this texture to be owned by a shared pointer already; otherwise it
    // throws.
    return m_device->newTextureView(shared_from_this(), format, type, levels, slices);
}

Ref<Texture> Texture::newTextureView(PixelFormat format)
{
    // The layer count comes from the GL state rather than from `arrayLength`.
    return newTextureView(format, m_desc.textureType, {0, m_desc.mipmapLevelCount}, {0, m_gl->layers});
}

bool Texture::regionInside(const Region& r, uint32_t level, uint32_t slice) const
{
    // Checked before the shifts below, so they run only for levels that exist. Empty regions are
    // refused as well.
    if (level >= m_desc.mipmapLevelCount || slice >= m_gl->layers || r.size.width == 0 || r.size.height == 0
        || r.size.depth == 0)
        return false;
    // Each level halves the size, rounding down but never below 1: a 256 x 16 texture at level 5
    // is 8 x 1, because 16 >> 5 is 0. Depth shrinks for 3D textures only; for other types it is 1,
    // so a region must have z = 0 and depth 1, and layers are picked with `slice`.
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
    if (m_buffer) {
        Log::error(LogComponent, "replaceRegion on texture buffer '" + m_label + "': write its buffer instead");
        return;
    }
    // A missing format must be caught here, since the layout step dereferences it.
    if (!bytes || !info || m_desc.sampleCount > 1 || !regionInside(region, level, slice)) {
        Log::error(LogComponent, "replaceRegion outside texture '" + m_label + "'");
        return;
    }
    size_t rowBytes = 0, rows = 0;
    packedLayout(*info, region.size, rowBytes, rows);
    // A pitch of 0 means tightly packed. The row pitch has to be settled first because the image
    // pitch builds on it: 64 x 64 texels of 4 bytes give 256 per row, then 256 * 64 = 16384 per
    // image.
    if (bytesPerRow == 0)
        bytesPerRow = rowBytes;
    if (bytesPerImage == 0)
        bytesPerImage = bytesPerRow * rows;
    if (bytesPerRow < rowBytes) {
        Log::error(LogComponent, "replaceRegion row pitch too small for texture '" + m_label + "'");
        return;
    }
    // Repack tightly so the GL thread needs no unpack state.
    std::vector<uint8_t> packed(rowBytes * rows * region.size.depth);
    // The source advances by the caller's pitches and the destination by the tight ones, which
    // drops any padding between rows and images.
    for (uint32_t z = 0; z < region.size.depth; ++z)
        for (size_t y = 0; y < rows; ++y)
            std::memcpy(packed.data() + (z * rows + y) * rowBytes,
                static_cast<const uint8_t*>(bytes) + z * bytesPerImage + y * bytesPerRow, rowBytes);
    // The backend takes a single z and depth. For arrays and cubes these are the slice and 1, so
    // slice 4 becomes z = 4, depth = 1; for 3D textures they are the region's own z range.
    const bool layeredTarget = m_desc.textureType != TextureType::Type3D && m_gl->layers > 1;
    const bool cube
        = m_desc.textureType == TextureType::TypeCube || m_desc.textureType == TextureType::TypeCubeArray;
    const int32_t z = int32_t(layeredTarget || cube ? slice : region.origin.z);
    const int32_t depth = int32_t(layeredTarget || cube ? 1 : region.size.depth);
    m_device->writeTexture(m_gl, region, level, z, depth, std::move(packed));
}

void Texture::replaceRegion(const Region& region, uint32_t level, const void* bytes, size_t bytesPerRow)
{
    replaceRegion(region, level, 0, bytes, bytesPerRow, 0);
}

bool Texture::getBytes(
    void* out, size_t bytesPerRow, size_t bytesPerImage, const Region& region, uint32_t level, uint32_t slice)
{
    return readBytes(out, bytesPerRow, bytesPerImage, region, level, slice, false);
}

bool Texture::readBytes(void* out, size_t bytesPerRow, size_t bytesPerImage, const Region& region, uint32_t level,
    uint32_t slice, bool opaque)
{
    const GLFormatInfo* info = m_gl->format;
    if (m_buffer) {
        Log::error(LogComponent, "getBytes on texture buffer '" + m_label + "': read its buffer instead");
        return false;
    }
    if (!out || !info || m_desc.sampleCount > 1 || !regionInside(region, level, slice)) {
        Log::error(LogComponent, "getBytes outside texture '" + m_label + "'");
        return false;
    }
    size_t rowBytes = 0, rows = 0;
    packedLayout(*info, region.size, rowBytes, rows);
    if (bytesPerRow == 0)
        bytesPerRow = rowBytes;
    if (bytesPerImage == 0)
        bytesPerImage = bytesPerRow * rows;
    // A shorter pitch would make neighbouring rows overlap in `out`.
    if (bytesPerRow < rowBytes)
        return false;
    const bool layered = m_desc.textureType != TextureType::Type3D && m_gl->layers > 1;
    const bool cube
        = m_desc.textureType == TextureType::TypeCube || m_desc.textureType == TextureType::TypeCubeArray;
    const int32_t z = int32_t(layered || cube ? slice : region.origin.z);
    const int32_t depth = int32_t(layered || cube ? 1 : region.size.depth);
    std::vector<uint8_t> packed(rowBytes * rows * size_t(depth));
    // The backend fills the packed vector first, so a failed read leaves `out` untouched.
    if (!m_device->readTexture(m_gl, region, level, z, depth, packed))
        return false;
    for (int32_t zi = 0; zi < depth; ++zi)
        for (size_t yi = 0; yi < rows; ++yi) {
            uint8_t* to = static_cast<uint8_t*>(out) + size_t(zi) * bytesPerImage + yi * bytesPerRow;
            const uint8_t* from = packed.data() + (size_t(zi) * rows + yi) * rowBytes;
            if (!opaque) {
                std::memcpy(to, from, rowBytes);
                continue;
            }
            // The copy and the alpha fill in one pass, two texels at a time.
            size_t i = 0;
            // The copies through `memcpy` allow rows at any alignment. On a little-endian CPU the
            // mask sets bytes 3 and 7, the alpha bytes of both texels: 0x40302010 becomes
            // 0xFF302010.
            for (; i + 8 <= rowBytes; i += 8) {
                uint64_t pair;
                std::memcpy(&pair, from + i, 8);
                pair |= 0xFF000000FF000000ull;
                std::memcpy(to + i, &pair, 8);
            }
            // Runs at most once per row, for an odd texel: 3 texels are 12 bytes, 8 handled above
            // and 4 here.
            for (; i + 4 <= rowBytes; i += 4) {
                uint32_t texel;
                std::memcpy(&texel, from + i, 4);
                texel |= 0xFF000000u;
                std::memcpy(to + i, &texel, 4);
            }
        }
    return true;
}

bool Texture::getOpaqueBytes(void* out, size_t bytesPerRow, const Region& region, uint32_t level)
{
    // All four formats keep alpha in the last byte of a 4-byte texel, which the masks in
    // `readBytes` depend on. A format with another layout must not be added to this list.
    switch (m_desc.pixelFormat) {
    case PixelFormat::BGRA8Unorm:
    case PixelFormat::BGRA8Unorm_sRGB:
    case PixelFormat::RGBA8Unorm:
    case PixelFormat::RGBA8Unorm_sRGB:
        return readBytes(out, bytesPerRow, 0, region, level, 0, true);
    default:
        return false;
    }
}

bool Texture::getBytes(void* out, size_t bytesPerRow, const Region& region, uint32_t level)
{
    return getBytes(out, bytesPerRow, 0, region, level, 0);
}

} // namespace Solvarin::GPU
