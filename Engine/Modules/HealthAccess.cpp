#include "Modules/HealthAccess.h"

#include "Gameplay/Health.h"
#include "Modules/GameComponent.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/CharacterController.h"
#include "Scene/Entity.h"

namespace Solvarin {

Health* HealthAccess::direct(const Entity* entity)
{
    if (!entity)
        return nullptr;
    if (Health* health = entity->getComponent<Health>())
        return health;
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (game && !game->isFaulted() && game->healthView())
            return game->healthView();
    }
    return nullptr;
}

namespace {

// Physics queries hide dead characters unless asked for layer 31; the world sits
// below the floors that know characters and health, so the test is installed here.
bool isDeadCharacter(const Entity* entity)
{
    if (!entity->getComponent<CharacterController>())
        return false;
    const Health* health = HealthAccess::direct(entity);
    return health && health->isDead();
}

[[maybe_unused]] const bool s_installed = [] {
    PhysicsWorld::setDeadCharacterTest(isDeadCharacter);
    return true;
}();

} // namespace

} // namespace Solvarin
