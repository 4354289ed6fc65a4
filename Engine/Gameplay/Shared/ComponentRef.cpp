/*
 * Turns a component pointer into an entity UUID plus instance id, and back into a pointer by
 * searching that entity's current component list.
 */
#include "Gameplay/Shared/ComponentRef.h"

#include "Scene/Component.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

namespace Solvarin {

ComponentRef ComponentRef::of(const Component* component)
{
    if (!component || !component->getEntity())
        return {};
    return {static_cast<uint64_t>(component->getEntity()->getUUID()), component->getInstanceId()};
}

Component* ComponentRef::resolve(const Scene* scene) const
{
    // Instance id 0 marks the empty reference, so no entity is looked up for it.
    if (!scene || instanceId == 0)
        return nullptr;
    Entity* entity = scene->findEntity(UUID(entityUUID));
    if (!entity || entity->isDestroyed())
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        if (component->getInstanceId() == instanceId)
            return component->isRemovalPending() ? nullptr : component.get();
    }
    return nullptr;
}

} // namespace Solvarin
