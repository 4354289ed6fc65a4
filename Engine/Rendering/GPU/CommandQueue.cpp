/*
 * Hands out command buffers that share the queue's device and storage pool.
 */
#include "Rendering/GPU/CommandQueue.h"

#include "Rendering/GPU/Backend/DeviceBackend.h"

namespace Solvarin::GPU {

Ref<CommandBuffer> CommandQueue::commandBuffer()
{
    return commandBuffer(CommandBufferDescriptor {});
}

Ref<CommandBuffer> CommandQueue::commandBuffer(const CommandBufferDescriptor& desc)
{
    // Null can also come from a running device, when commandBufferShouldFail says so.
    if (!m_device->running() || m_device->commandBufferShouldFail())
        return nullptr;
    return Ref<CommandBuffer>(new CommandBuffer(m_device, desc, m_storage));
}

} // namespace Solvarin::GPU
