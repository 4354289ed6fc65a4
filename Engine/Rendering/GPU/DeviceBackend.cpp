/*
 * Holds a set of fault hooks behind a mutex and asks them whether an allocation or a command
 * buffer should fail. Each query copies its hook under m_faultMutex and calls the copy unlocked,
 * so a hook may itself call setFaultInjector() without a deadlock.
 */
#include "Rendering/GPU/DeviceBackend.h"

namespace Solvarin::GPU {

std::string injectedFaultDescription(const FaultInjector& injector, const CommandBuffer& commandBuffer)
{
    std::string text;
    if (injector.commandBufferFaultDescription)
        text = injector.commandBufferFaultDescription(commandBuffer);
    // A missing hook and a hook that returns an empty string both end in the default text.
    return text.empty() ? std::string("Injected fault") : text;
}

FaultInjector DeviceBackend::faultInjector() const
{
    std::lock_guard lock(m_faultMutex);
    return m_faults;
}

void DeviceBackend::setFaultInjector(FaultInjector injector)
{
    std::lock_guard lock(m_faultMutex);
    m_faults = std::move(injector);
}

bool DeviceBackend::allocationShouldFail(AllocationKind kind, size_t size) const
{
    std::function<bool(AllocationKind, size_t)> hook;
    {
        std::lock_guard lock(m_faultMutex);
        hook = m_faults.failAllocation;
    }
    // With no hook set, nothing fails.
    return hook && hook(kind, size);
}

bool DeviceBackend::commandBufferShouldFail() const
{
    std::function<bool()> hook;
    {
        std::lock_guard lock(m_faultMutex);
        if (!m_faults.failCommandBuffer)
            return false;
        hook = m_faults.failCommandBuffer;
    }
    return hook();
}

} // namespace Solvarin::GPU
