#pragma once

#include "Rendering/GPU/CommandBuffer.h"

namespace Solvarin::GPU {

class DeviceBackend;

/// Makes command buffers. Every queue of a device feeds the device's one GL thread, so buffers from all
/// queues run in commit order. Any thread.
class CommandQueue {
public:
    explicit CommandQueue(std::shared_ptr<DeviceBackend> device)
        : m_device(std::move(device))
        , m_storage(std::make_shared<CommandStoragePool>())
    {
    }

    /// A new, empty command buffer; null when the device is shut down.
    Ref<CommandBuffer> commandBuffer();
    Ref<CommandBuffer> commandBuffer(const CommandBufferDescriptor& desc);

    void setLabel(std::string label) { m_label = std::move(label); }
    const std::string& label() const { return m_label; }

private:
    std::shared_ptr<DeviceBackend> m_device;
    std::shared_ptr<CommandStoragePool> m_storage;
    std::string m_label;
};

} // namespace Solvarin::GPU
