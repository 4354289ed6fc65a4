/*
 * Checks a module's request to open or close a device's screen and passes it to the bound
 * `Screens`. An open runs from a versioned slot through `worldDevicesRequest`, which finds the
 * device component, asks it for its info, tests the kind against the version's rules and only then
 * calls the UI. A close skips the device look-up and needs just the entities. The one piece of
 * shared state here is the `Screens` pointer, so the UI has to call `bind` before a request can
 * succeed.
 */
#include "Modules/Services/Interactions/ModuleWorldDevices.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/Services/Interactions/ModulePresentationSessions.h"
#include "Modules/Services/Interactions/WorldDeviceState.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <cmath>

namespace Solvarin {

namespace {

// Borrowed: whoever binds a `Screens` must unbind or replace it before destroying it, or the slots
// would call through a dangling pointer.
ModuleWorldDevices::Screens* s_worldDeviceScreens = nullptr;

// The owner of an `open` or `close`: live and not editor-only.
Entity* worldDevicesOwner(uint64_t owner)
{
    Entity* entity = ModuleHost::resolve(owner);
    return entity && !entity->isEditorOnly() && ModuleWorldDevices::live(entity)
        ? entity
        : nullptr;
}

// Steps shared by `open` and `openWithView`; `view` non-null only for the latter (already checked).
bool worldDevicesRequest(uint32_t version, uint64_t owner, const SVComponentHandle& device,
    const SVWorldDeviceView* view)
{
    // The two paths test the owner differently: a request with a view needs a writable owner, one
    // without needs an owner that passes `live`.
    Entity* from = view ? ModuleHost::resolveWritable(owner) : worldDevicesOwner(owner);
    ModuleWorldDevices::Screens* screens = s_worldDeviceScreens;
    if (!from || from->isEditorOnly() || !screens)
        return false;
    GameComponent* component = GameModules::device(device, false);
    if (!component)
        return false;
    Scene* scene = component->getEntity()->getScene();
    if (!scene || scene != from->getScene() || scene != SceneManager::getInstance().getActiveScene())
        return false;
    // Opened before the component is called, so the scene counts as being iterated until the UI
    // has taken the request.
    Scene::IterationScope iteration(*scene);
    SVWorldDeviceInfo info;
    // The device is looked up again because `deviceInfo` calls into the component; if the handle
    // no longer gives the same one, the request is refused.
    if (!component->deviceInfo(info) || GameModules::device(device, false) != component)
        return false;
    if (view) {
        // Kind 6 opens only with a view: `maximumKind(4)` is 5, so the plain open of version 4
        // refuses it.
        if (info.kind != 6)
            return false;
    } else if (version == 5 && info.kind == 7) {
        // Kind 7 needs the entity's one "device.ui" presentation to sit on this very component. If
        // two components offer that name, the find fails and neither opens.
        SVComponentHandle session {};
        if (!Modules::Interactions::findPresentationSession(owner, device.entity, "device.ui", session)
            || session.entity != device.entity || session.component != device.component)
            return false;
    } else if (info.kind > ModuleWorldDevices::maximumKind(version)
        || GameModules::device(device, false) != component) {
        return false;
    }
    // `info` and the view are locals of the slot call, so an implementation that queues the
    // request has to copy them.
    return screens->openWorldDevice(device, info, view);
}

// The version is a template argument because the slot's signature has no room for it; each table
// gets its own instance.
template <uint32_t Version>
uint32_t worldDevicesOpen(uint64_t owner, SVComponentHandle device)
{
    return Modules::Host::run<uint32_t>(
        0, [&] { return worldDevicesRequest(Version, owner, device, nullptr) ? 1u : 0u; });
}

uint32_t worldDevicesOpenWithView(uint64_t owner, SVComponentHandle device, const SVWorldDeviceView* view)
{
    return Modules::Host::run<uint32_t>(0, [&] {
        if (!view)
            return 0u;
        // Copied first, so the values checked are the values used, even if the caller's record
        // changes during `deviceInfo`.
        const SVWorldDeviceView copy = *view;
        return ModuleWorldDevices::validView(copy) && worldDevicesRequest(4, owner, device, &copy)
            ? 1u
            : 0u;
    });
}

uint32_t worldDevicesClose(uint64_t owner, SVComponentHandle device)
{
    return Modules::Host::run<uint32_t>(0, [&] {
        // Looser than an open: the target need only resolve, with no test of its component, its
        // liveness or the active scene, so the screen of a device on its way out can still be
        // closed.
        const Entity* from = worldDevicesOwner(owner);
        const Entity* target = from ? ModuleHost::resolve(device.entity) : nullptr;
        ModuleWorldDevices::Screens* screens = s_worldDeviceScreens;
        if (!target || !screens || target->getScene() != from->getScene())
            return 0u;
        return screens->closeWorldDevice(device) ? 1u : 0u;
    });
}

constexpr SVWorldDevicesService kWorldDevicesV1 {
    sizeof(SVWorldDevicesService), 1, &worldDevicesOpen<1>, &worldDevicesClose};
constexpr SVWorldDevicesService kWorldDevicesV2 {
    sizeof(SVWorldDevicesService), 2, &worldDevicesOpen<2>, &worldDevicesClose};
constexpr SVWorldDevicesService kWorldDevicesV3 {
    sizeof(SVWorldDevicesService), 3, &worldDevicesOpen<3>, &worldDevicesClose};
constexpr SVWorldDevicesService kWorldDevicesV5 {
    sizeof(SVWorldDevicesService), 5, &worldDevicesOpen<5>, &worldDevicesClose};

bool worldDevicesFinite(const float* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i]))
            return false;
    }
    return true;
}

} // namespace

void ModuleWorldDevices::bind(Screens* screens)
{
    s_worldDeviceScreens = screens;
}

ModuleWorldDevices::Screens* ModuleWorldDevices::bound()
{
    return s_worldDeviceScreens;
}

const SVWorldDevicesService* ModuleWorldDevices::api(uint32_t version)
{
    switch (version) {
    case 1:
        return &kWorldDevicesV1;
    case 2:
        return &kWorldDevicesV2;
    case 3:
        return &kWorldDevicesV3;
    case 5:
        return &kWorldDevicesV5;
    default:
        return nullptr;
    }
}

const SVWorldDevicesServiceV4* ModuleWorldDevices::apiV4()
{
    static const SVWorldDevicesServiceV4 table {sizeof(SVWorldDevicesServiceV4), 4, &worldDevicesOpen<4>,
        &worldDevicesClose, &worldDevicesOpenWithView};
    return &table;
}

uint32_t ModuleWorldDevices::maximumKind(uint32_t version)
{
    switch (version) {
    case 1:
        return 2;
    case 2:
        return 4;
    // Kinds 6 and 7 are not counted here; `worldDevicesRequest` admits them by rules of their own.
    case 3:
    case 4:
    case 5:
        return 5;
    default:
        return 0;
    }
}

bool ModuleWorldDevices::validView(const SVWorldDeviceView& view)
{
    if (view.size != sizeof(SVWorldDeviceView) || !worldDevicesFinite(view.cameraPosition, 3)
        || !worldDevicesFinite(view.lookTarget, 3))
        return false;
    float squared = 0.0f;
    for (int i = 0; i < 3; ++i) {
        // Finite inputs can still overflow: points 1e20 apart on one axis square to infinity,
        // which the finite test below refuses.
        const float d = view.lookTarget[i] - view.cameraPosition[i];
        squared += d * d;
    }
    // The camera and its target must be at least about 1e-6 apart to give a direction. NaN fails
    // every comparison, so only `farClip` needs its own finite test: infinity would pass as
    // greater than `nearClip`.
    return std::isfinite(squared) && squared >= 1e-12f && view.transitionSeconds >= 0.0f
        && view.transitionSeconds <= 10.0f && view.verticalFov > 0.0f && view.verticalFov < 3.1415927f
        && view.nearClip > 0.0f && view.farClip > view.nearClip && std::isfinite(view.farClip);
}

bool ModuleWorldDevices::live(const Entity* entity)
{
    const Scene* scene = entity ? entity->getScene() : nullptr;
    if (!scene || scene->isTearingDown())
        return false;
    // Most frames nothing waits for destruction: the per-ancestor look-ups are skipped then.
    const bool pending = scene->hasPendingDestroys();
    // Climbs to the root, because a doomed ancestor takes the entity with it.
    for (const Entity* at = entity; at;) {
        if (at->isDestroyed() || (pending && scene->isPendingDestroy(at)))
            return false;
        at = at->getParent();
    }
    return true;
}

void ModuleWorldDevices::forget(const SVComponentHandle& handle)
{
    // Goes through `WorldDeviceState`, not the bound `Screens`, so it works with no UI bound.
    WorldDeviceState::release(handle.entity, handle.component);
}

} // namespace Solvarin
