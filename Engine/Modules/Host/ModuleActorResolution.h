#pragma once

#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cstdint>

// How the legacy actor services resolve the calling module's entity and the entity it acts on.
namespace Solvarin::Modules::Host {

/// Owner and target of one call; both set, or both null.
struct Pair {
    Entity* owner = nullptr;
    Entity* target = nullptr;
    explicit operator bool() const { return owner != nullptr; }
};

/// A target module code may change, not editor-only, in the owner's scene.
inline Entity* targetIn(const Entity& owner, uint64_t target)
{
    Entity* entity = ModuleHost::resolveWritable(target);
    return entity && !entity->isEditorOnly() && entity->getScene() == owner.getScene() ? entity : nullptr;
}

/// Owner and target both writable and not editor-only, in one scene.
inline Pair resolveActorPair(uint64_t owner, uint64_t target)
{
    Entity* ownerEntity = ModuleHost::resolveWritable(owner);
    if (!ownerEntity || ownerEntity->isEditorOnly())
        return {};
    Entity* targetEntity = targetIn(*ownerEntity, target);
    return targetEntity ? Pair {ownerEntity, targetEntity} : Pair {};
}

/// As `resolve`, but the owner only has to resolve: a module may act from its own teardown.
inline Pair resolveActorPairRelaxed(uint64_t owner, uint64_t target)
{
    Entity* ownerEntity = ModuleHost::resolve(owner);
    if (!ownerEntity || ownerEntity->isEditorOnly() || !ownerEntity->getScene())
        return {};
    Entity* targetEntity = targetIn(*ownerEntity, target);
    return targetEntity ? Pair {ownerEntity, targetEntity} : Pair {};
}

/// Not destroyed, not editor-only, and not itself waiting for destruction.
inline bool standing(const Entity* entity)
{
    const Scene* scene = entity ? entity->getScene() : nullptr;
    return scene && !entity->isDestroyed() && !entity->isEditorOnly() && !scene->isPendingDestroy(entity);
}

} // namespace Solvarin::Modules::Host
