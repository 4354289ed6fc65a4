#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <string>

namespace Solvarin::GPU {

class Buffer;
class DeviceBackend;
struct GLTextureState;

/// What `Device::newTexture` makes; field names and defaults follow Metal's descriptor.
struct TextureDescriptor {
    TextureType textureType = TextureType::Type2D;
    PixelFormat pixelFormat = PixelFormat::RGBA8Unorm;
    uint32_t width = 1, height = 1, depth = 1;
    uint32_t mipmapLevelCount = 1;
    uint32_t sampleCount = 1;
    uint32_t arrayLength = 1;
    uint32_t usage = TextureUsage::ShaderRead;
    StorageMode storageMode = StorageMode::Private;

    /// A 2-D descriptor, optionally with the full mip chain.
    static TextureDescriptor texture2D(PixelFormat format, uint32_t width, uint32_t height, bool mipmapped);
    /// A cube descriptor, optionally with the full mip chain.
    static TextureDescriptor textureCube(PixelFormat format, uint32_t size, bool mipmapped);
    /// A one-row texel view of `width` texels over a buffer's bytes, for `Buffer::newTexture`.
    static TextureDescriptor textureBuffer(PixelFormat format, uint32_t width, uint32_t usage);
};

/// A GPU image of any type. Created by `Device::newTexture` or as a view of another texture; any thread.
class Texture : public std::enable_shared_from_this<Texture> {
public:
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    TextureType textureType() const { return m_desc.textureType; }
    PixelFormat pixelFormat() const { return m_desc.pixelFormat; }
    uint32_t width() const { return m_desc.width; }
    uint32_t height() const { return m_desc.height; }
    uint32_t depth() const { return m_desc.depth; }
    uint32_t mipmapLevelCount() const { return m_desc.mipmapLevelCount; }
    uint32_t sampleCount() const { return m_desc.sampleCount; }
    uint32_t arrayLength() const { return m_desc.arrayLength; }
    uint32_t usage() const { return m_desc.usage; }
    StorageMode storageMode() const { return m_desc.storageMode; }
    const TextureDescriptor& descriptor() const { return m_desc; }
    /// Bytes this texture adds to the device total (0 for a view).
    size_t allocatedSize() const { return m_allocatedSize; }
    /// The texture this one views, or null.
    const Ref<Texture>& parentTexture() const { return m_parent; }
    /// First mip level of the parent that this view starts at (0 when not a view).
    uint32_t parentRelativeLevel() const { return m_baseLevel; }
    /// First slice of the parent that this view starts at (0 when not a view).
    uint32_t parentRelativeSlice() const { return m_baseSlice; }
    /// The buffer whose bytes a texture-buffer texture reads, or null.
    const Ref<Buffer>& buffer() const { return m_buffer; }
    /// Where in that buffer the texels start.
    size_t bufferOffset() const { return m_bufferOffset; }

    /// A view of some levels and slices, possibly with another compatible format and type; null when the
    /// range lies outside this texture (logged).
    Ref<Texture> newTextureView(PixelFormat format, TextureType type, Range levels, Range slices);
    /// A view with another format over the whole texture.
    Ref<Texture> newTextureView(PixelFormat format);

    /// Writes CPU bytes into a region of one level and slice. Ordered before every command buffer committed
    /// afterwards; the bytes are copied before returning.
    void replaceRegion(const Region& region, uint32_t level, uint32_t slice, const void* bytes,
        size_t bytesPerRow, size_t bytesPerImage);
    /// The same for slice 0.
    void replaceRegion(const Region& region, uint32_t level, const void* bytes, size_t bytesPerRow);
    /// Copies a region of one level and slice to CPU memory; waits for the GL thread. False when the region
    /// is outside the level (logged).
    bool getBytes(void* out, size_t bytesPerRow, size_t bytesPerImage, const Region& region, uint32_t level,
        uint32_t slice);
    /// The same for slice 0.
    bool getBytes(void* out, size_t bytesPerRow, const Region& region, uint32_t level);
    /// `getBytes` for slice 0 of an 8-bit four-channel texture with every alpha byte set to 255 on the way
    /// (an opaque picture in one pass over the memory); false for other formats.
    bool getOpaqueBytes(void* out, size_t bytesPerRow, const Region& region, uint32_t level);

    void setLabel(std::string label) { m_label = std::move(label); }
    const std::string& label() const { return m_label; }

    /// The device implementation that made it; tells apart resources of different devices.
    const DeviceBackend* deviceBackend() const { return m_device.get(); }

    /// Internal GL state (layer use only).
    const std::shared_ptr<GLTextureState>& glState() const { return m_gl; }

private:
    bool readBytes(void* out, size_t bytesPerRow, size_t bytesPerImage, const Region& region, uint32_t level,
        uint32_t slice, bool opaque);
    friend class GLDevice;
    friend class NoopDevice;
    Texture(std::shared_ptr<DeviceBackend> device, const TextureDescriptor& desc);
    bool regionInside(const Region& region, uint32_t level, uint32_t slice) const;

    std::shared_ptr<DeviceBackend> m_device;
    std::shared_ptr<GLTextureState> m_gl;
    TextureDescriptor m_desc;
    Ref<Texture> m_parent;
    Ref<Buffer> m_buffer;
    size_t m_bufferOffset = 0;
    uint32_t m_baseLevel = 0;
    uint32_t m_baseSlice = 0;
    size_t m_allocatedSize = 0;
    std::string m_label;
};

} // namespace Solvarin::GPU
