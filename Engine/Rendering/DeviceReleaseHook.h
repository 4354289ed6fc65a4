#pragma once

// The renderer's shutdown tells the floors above it that its device goes: their per-device state (module
// extension instances, module GPU storage and transient pools) is dropped before the passes and the device.

namespace Solvarin {

namespace GPU {
class Device;
}

/// Called with the renderer's device at the start of its shutdown; null removes it.
using DeviceReleaseHook = void (*)(GPU::Device* device);
/// Installs the hook (once, from above) and returns the previous one.
DeviceReleaseHook setDeviceReleaseHook(DeviceReleaseHook hook);
/// Runs the installed hook, if any.
void runDeviceReleaseHook(GPU::Device* device);

} // namespace Solvarin
