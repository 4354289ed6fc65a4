/*
 * Finds the player by its controller, then climbs from that entity through its parents to the
 * nearest health.
 */
#include "Modules/Services/Actors/ModulePlayerHealth.h"

#include "Gameplay/Damage/Health.h"
#include "Gameplay/Damage/HealthAccess.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

namespace Solvarin::Modules::Actors {

Component* findPlayerHealth(Scene* scene)
{
    if (!scene)
        return nullptr;
    for (const auto& entity : scene->getEntities()) {
        if (!entity || !entity->isActiveInHierarchy())
            continue;
        if (!entity->getComponent<FirstPersonController>() && !entity->getComponent<ThirdPersonController>())
            continue;
        for (Entity* at = entity.get(); at; at = at->getParent()) {
            if (Health* health = HealthAccess::direct(at))
                return health;
        }
        // The search ends with the first player found, so null can be returned even though a later
        // controller entity has health.
        return nullptr;
    }
    return nullptr;
}

} // namespace Solvarin::Modules::Actors
