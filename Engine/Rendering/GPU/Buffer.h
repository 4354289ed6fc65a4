#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <string>

namespace Solvarin::GPU {

class DeviceBackend;
struct GLBufferState;
class Texture;
struct TextureDescriptor;

/// A linear GPU allocation. Shared storage is mapped for the CPU for the buffer's whole life; private storage
/// is reachable only by GPU commands. Created by `Device::newBuffer`; any thread.
class Buffer : public std::enable_shared_from_this<Buffer> {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    /// Length in bytes.
    size_t length() const { return m_length; }
    /// The options the buffer was created with.
    uint32_t resourceOptions() const { return m_options; }
    StorageMode storageMode() const { return storageModeOf(m_options); }
    /// CPU address of a shared buffer (writes are seen by commands committed afterwards); null for private.
    /// May wait once for the GL thread to finish creating the buffer.
    void* contents();
    /// A texture-buffer texture reading this buffer's bytes from `offset` (a multiple of the device's
    /// `textureBufferAlignment`), made with `TextureDescriptor::textureBuffer`; it keeps the buffer alive and
    /// sees its current contents. `bytesPerRow` is 0 or at least the texels' bytes. Null when the
    /// descriptor, the offset or the texels do not fit (logged).
    Ref<Texture> newTexture(const TextureDescriptor& descriptor, size_t offset, size_t bytesPerRow);

    /// Allocation size reported to the device's memory total.
    size_t allocatedSize() const { return m_length; }

    void setLabel(std::string label) { m_label = std::move(label); }
    const std::string& label() const { return m_label; }

    /// The device implementation that made it; tells apart resources of different devices.
    const DeviceBackend* deviceBackend() const { return m_device.get(); }

    /// Internal GL state (layer use only).
    const std::shared_ptr<GLBufferState>& glState() const { return m_gl; }

private:
    friend class GLDevice;
    friend class NoopDevice;
    Buffer(std::shared_ptr<DeviceBackend> device, size_t length, uint32_t options);

    std::shared_ptr<DeviceBackend> m_device;
    std::shared_ptr<GLBufferState> m_gl;
    size_t m_length = 0;
    uint32_t m_options = 0;
    std::string m_label;
};

} // namespace Solvarin::GPU
