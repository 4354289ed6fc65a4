#pragma once

#include "Modules/Host/ModuleActorResolution.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"

#include <cmath>
#include <cstdint>

// How the world services (facilities, levels, lighting, optics) resolve the calling module's entity and
// the entity it acts on. Each write exists strictly and relaxed: the relaxed form lets a module restore
// what it changed from its own teardown, when its entity is already being destroyed.
namespace Solvarin::Modules::World {

/// Owner and target: strict is actor resolution (both writable, neither editor-only, one scene);
/// relaxed lets the owner merely resolve, but it must still be in the target's scene.
inline Modules::Host::Pair actors(uint64_t owner, uint64_t target, bool relaxed)
{
    return relaxed ? Modules::Host::resolveActorPairRelaxed(owner, target)
                   : Modules::Host::resolveActorPair(owner, target);
}

/// The owner alone, for the services without a target. Relaxed owners skip the writability tests;
/// `needsScene` still asks them to belong to a scene.
inline Entity* owner(uint64_t handle, bool relaxed, bool needsScene)
{
    Entity* entity = relaxed ? Modules::Host::resolvedOwner(handle) : Modules::Host::writableOwner(handle);
    return entity && (!needsScene || entity->getScene()) ? entity : nullptr;
}

/// The scene of `owner` as resolved for the services that act on the owner's whole scene; null when refused.
inline Scene* ownerScene(uint64_t handle, bool relaxed)
{
    Entity* entity = owner(handle, relaxed, true);
    return entity ? entity->getScene() : nullptr;
}

/// The entity's component of type T from its per-type slot, when present and not queued for removal;
/// its enabled flag is not looked at.
template <class T>
T* typed(const Entity* entity)
{
    T* component = entity ? entity->getComponent<T>() : nullptr;
    return component && !component->isRemovalPending() ? component : nullptr;
}

/// The target's typed component after resolution of owner and target.
template <class T>
T* typed(uint64_t owner, uint64_t target, bool relaxed = false)
{
    const Modules::Host::Pair pair = actors(owner, target, relaxed);
    return pair ? typed<T>(pair.target) : nullptr;
}

/// A typed component named by a component handle: the handle's entity is the target, and the
/// component in its per-type slot must carry the handle's instance id.
template <class T>
T* typedHandle(uint64_t owner, uint64_t entity, uint64_t componentId, bool relaxed = false)
{
    T* component = typed<T>(owner, entity, relaxed);
    return component && component->getInstanceId() == componentId ? component : nullptr;
}

// The world services' value checks are the slots' own.
using Modules::Host::notNegative;
using Modules::Host::positiveZero;

} // namespace Solvarin::Modules::World
