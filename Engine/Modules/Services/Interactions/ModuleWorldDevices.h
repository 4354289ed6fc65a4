#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include <cstdint>

namespace Solvarin {

class Entity;

/// "Solvarin.WorldDevices": a module asks the runtime UI for a device's screen. The UI sits in a floor above,
/// so it binds itself through `Screens` while initialized; with nothing bound every slot answers 0.
/// Scene execution thread only.
namespace ModuleWorldDevices {

/// What the bound UI does for the slots.
class Screens {
public:
    virtual ~Screens() = default;
    /// Queues a request to open the device at the end of the frame; false when refused.
    virtual bool openWorldDevice(const SVComponentHandle& handle, const SVWorldDeviceInfo& info,
        const SVWorldDeviceView* view) = 0;
    /// Drops a pending request for the handle, else closes the open device with it; false when neither.
    virtual bool closeWorldDevice(const SVComponentHandle& handle) = 0;
};

/// Binds the UI (null unbinds); the pointer is not owned.
void bind(Screens* screens);
Screens* bound();

/// The tables of versions 1, 2, 3 and 5; null for any other version.
const SVWorldDevicesService* api(uint32_t version);
/// The version-4 table, with `openWithView`.
const SVWorldDevicesServiceV4* apiV4();

/// The highest kind `open` accepts at a version (0 for an unknown version).
uint32_t maximumKind(uint32_t version);
/// Every rule of a camera path record.
bool validView(const SVWorldDeviceView& view);
/// The entity resolves, belongs to a scene not being torn down, and neither it nor an ancestor is destroyed
/// or pending destruction.
bool live(const Entity* entity);

/// A module component faulted, was disabled, destroyed or deleted: a pending request for it is dropped, else
/// its open device closes on the UI's next frame.
void forget(const SVComponentHandle& handle);

} // namespace ModuleWorldDevices

} // namespace Solvarin
