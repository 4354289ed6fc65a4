/*
 * Derives memory and texture limits from system values and environment switches, and holds the
 * hooks that inject failures. A switch can lower a known limit but not raise it. The hooks are
 * copied under the mutex and called after it is released, so a hook may replace the injector
 * itself without deadlocking.
 */
#include "Rendering/GPU/Backend/DeviceBackend.h"

#include "Core/EnvironmentSwitches.h"

#include <algorithm>
#include <charconv>
#include <unistd.h>

namespace Solvarin::GPU {

namespace {

/// A switch holding a whole number above zero; nothing for any other text.
std::optional<uint64_t> positiveSwitch(EnvironmentSwitches::Value EnvironmentSwitches::*field)
{
    const EnvironmentSwitches::Value text = EnvironmentSwitches::get(field);
    uint64_t value = 0;
    if (!text || text->empty())
        return std::nullopt;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // The whole text must be consumed: "512MB" stops at the M and is rejected, as are 0 and
    // numbers too large for 64 bits.
    if (error != std::errc() || end != text->data() + text->size() || value == 0)
        return std::nullopt;
    return value;
}

} // namespace

uint64_t deviceWorkingSetBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    uint64_t bytes = pages > 0 && pageSize > 0
        ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4 * 3
        : 0;
    // Values of 2^44 MiB and above are ignored because the shift by 20 would overflow. With 16 GiB
    // of memory the base is 12 GiB; a switch of 4096 gives 4 GiB, one of 16384 leaves 12 GiB.
    if (const std::optional<uint64_t> mib = positiveSwitch(&EnvironmentSwitches::gpuMemoryMB);
        mib && *mib < (uint64_t(1) << 44))
        bytes = bytes == 0 ? *mib << 20 : std::min(bytes, *mib << 20);
    return bytes;
}

uint64_t deviceLargestAllocationBytes()
{
    return std::min<uint64_t>(deviceWorkingSetBytes(), uint64_t(1) << 31);
}

uint32_t deviceTextureSizeLimit(uint32_t driverLimit)
{
    const std::optional<uint64_t> limit = positiveSwitch(&EnvironmentSwitches::gpuMaxTextureSize);
    // The minimum is taken in 64 bits, so a huge switch value cannot wrap when narrowed.
    return limit ? static_cast<uint32_t>(std::min<uint64_t>(driverLimit, *limit)) : driverLimit;
}

std::string injectedFaultDescription(const FaultInjector& injector, const CommandBuffer& commandBuffer)
{
    std::string text;
    if (injector.commandBufferFaultDescription)
        text = injector.commandBufferFaultDescription(commandBuffer);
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
