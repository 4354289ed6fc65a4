#pragma once

#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"

#include <cstdint>

namespace Solvarin::ModuleViews {

/// The built-in component of type T on the entity behind a module entity handle, as the view services
/// reach it: the entity must be live (`ModuleHost::canMutate`), resolve and not be editor-only; null when
/// the entity has no T or its T is destroyed or queued for removal.
/// low <= value <= high; false for NaN.
using Modules::Host::inRange;

template<class T> T* viewComponent(uint64_t handle)
{
    Entity* entity = Modules::Host::writableOwner(handle);
    T* component = entity ? entity->getComponent<T>() : nullptr;
    return component && !component->isDestroyed() && !component->isRemovalPending() ? component : nullptr;
}

/// A read slot over the view component: `out` zeroed first; `fill` writes a fresh record from the
/// component, which reaches `out` only when it answers true. 1 filled, else 0.
template<class T, class Out, class Fill> int32_t readViewComponent(uint64_t handle, Out* out, Fill&& fill)
{
    return Modules::Host::run<int32_t>(
        0,
        [&] {
            const T* component = viewComponent<T>(handle);
            Out record {};
            if (!component || !out || !fill(*component, record))
                return 0;
            *out = record;
            return 1;
        },
        out);
}

/// A setter slot over the view component: `set` runs only when the value is `admitted` and the
/// component is found. 1 set, else 0.
template<class T, class Set> int32_t writeViewComponent(uint64_t handle, bool admitted, Set&& set)
{
    return Modules::Host::run<int32_t>(0, [&] {
        T* component = admitted ? viewComponent<T>(handle) : nullptr;
        if (!component)
            return 0;
        set(*component);
        return 1;
    });
}

} // namespace Solvarin::ModuleViews
