/*
 * Ties a byte length to a shared GL state object and leaves creating textures over it, and
 * releasing it, to the device.
 */
#include "Rendering/GPU/Buffer.h"

#include "Core/Log.h"

#include "Rendering/GPU/Backend/DeviceBackend.h"
#include "Rendering/GPU/GL/GLResources.h"
#include "Rendering/GPU/Texture.h"

namespace Solvarin::GPU {

Buffer::Buffer(std::shared_ptr<DeviceBackend> device, size_t length, uint32_t options)
    : m_device(std::move(device))
    , m_gl(std::make_shared<GLBufferState>())
    , m_length(length)
    , m_options(options)
{
    m_gl->length = length;
}

Buffer::~Buffer()
{
    // Uses the length fixed at construction, so the total drops by the size `allocatedSize`
    // reports.
    m_device->allocatedBytes().fetch_sub(static_cast<int64_t>(m_length));
    // The last reference can go away on any thread, so the state is handed to the device instead
    // of deleting GL objects here.
    m_device->releaseBuffer(std::move(m_gl));
}

void* Buffer::contents()
{
    return m_gl->mapped;
}

Ref<Texture> Buffer::newTexture(const TextureDescriptor& descriptor, size_t offset, size_t bytesPerRow)
{
    if (const std::string problem = bufferTextureProblem(*m_device, *this, descriptor, offset, bytesPerRow);
        !problem.empty()) {
        Log::error(LogComponent, "Cannot create a texture of buffer '" + m_label + "': " + problem);
        return nullptr;
    }
    if (m_device->allocationShouldFail(AllocationKind::TextureBuffer, descriptor.width))
        return nullptr;
    // The shared reference passed on lets the texture keep this buffer alive.
    return m_device->newBufferTexture(shared_from_this(), descriptor, offset, bytesPerRow);
}

} // namespace Solvarin::GPU
