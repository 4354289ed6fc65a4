/*
 * Scans an entity's components for the controller that drives it, and registers that lookup with
 * CreatureLeap as two callbacks, one giving the controller and one its playable profile.
 */
#include "Modules/Services/Actors/ActorDriverAccess.h"

#include "Scene/Entity.h"
#include "Gameplay/Creatures/CreatureLeap.h"
#include "Gameplay/Creatures/EnemyController.h"
#include "Modules/Components/GameComponent.h"

namespace Solvarin {

EnemyController* ActorDriverAccess::direct(const Entity* entity)
{
    if (!entity)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (game && !game->isFaulted() && !game->isRemovalPending() && game->actorDriver())
            return game->actorDriver();
    }
    return entity->getComponent<EnemyController>();
}

namespace {

const SVActorPlayableProfile* driverPlayableProfile(const Entity* entity)
{
    const EnemyController* driver = ActorDriverAccess::direct(entity);
    return driver ? driver->driverProfiles.playable : nullptr;
}

// The bool exists so that its initialiser runs once during static initialisation and installs both
// callbacks; maybe_unused silences the warning for a value that nothing reads.
[[maybe_unused]] const bool s_playableSourceInstalled = [] {
    CreatureLeap::installPlayableProfileSource(&driverPlayableProfile);
    CreatureLeap::installActorDriverSource([](const Entity* entity) -> const EnemyController* {
        return ActorDriverAccess::direct(entity);
    });
    return true;
}();

} // namespace

} // namespace Solvarin
