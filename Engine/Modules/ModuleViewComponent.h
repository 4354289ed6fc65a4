#pragma once

#include "Modules/ModuleOwner.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"

#include <cstdint>

namespace Solvarin::ModuleViews {

/// The built-in component of type T on the entity behind a module entity handle, as the view services
/// reach it: the entity must be live (`ModuleHost::canMutate`), resolve and not be editor-only; null when
/// the entity has no T or its T is destroyed or queued for removal.
/// low <= value <= high; false for NaN.
inline bool inRange(float value, float low, float high)
{
    return value >= low && value <= high;
}

template <class T>
T* viewComponent(uint64_t handle)
{
    Entity* entity = ModuleOwner::writable(handle);
    T* component = entity ? entity->getComponent<T>() : nullptr;
    return component && !component->isDestroyed() && !component->isRemovalPending() ? component : nullptr;
}

} // namespace Solvarin::ModuleViews
