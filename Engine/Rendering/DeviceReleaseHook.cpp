/*
 * Holds one process-wide callback in an atomic pointer; running it loads the pointer once, so a
 * concurrent swap cannot null it between test and call.
 */
#include "Rendering/DeviceReleaseHook.h"

#include <atomic>

namespace Solvarin {
namespace {

std::atomic<DeviceReleaseHook> s_hook {nullptr};

} // namespace

DeviceReleaseHook setDeviceReleaseHook(DeviceReleaseHook hook) { return s_hook.exchange(hook); }

void runDeviceReleaseHook(GPU::Device* device)
{
    if (const DeviceReleaseHook hook = s_hook.load())
        hook(device);
}

} // namespace Solvarin
