// Installs the health lookup of `HealthAccess`: the scene floor below cannot
// see the built-in health component or module components.

#include "Scene/HealthAccess.h"

#include "Gameplay/Health.h"
#include "Modules/GameComponent.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/CharacterController.h"
#include "Scene/Entity.h"

namespace Solvarin {

namespace {

const HealthView* resolveHealth(const Entity* entity)
{
    if (const Health* health = entity->getComponent<Health>())
        return health;
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (!game)
            continue;
        if (const HealthView* view = game->healthView())
            return view;
    }
    return nullptr;
}

// Physics queries hide dead characters unless asked for layer 31; the world sits
// below the floors that know characters and health, so the test is installed here.
bool isDeadCharacter(const Entity* entity)
{
    if (!entity->getComponent<CharacterController>())
        return false;
    const HealthView* health = HealthAccess::direct(entity);
    return health && health->isDead();
}

[[maybe_unused]] const bool s_installed = [] {
    HealthAccess::installResolver(&resolveHealth);
    PhysicsWorld::setDeadCharacterTest(isDeadCharacter);
    return true;
}();

} // namespace

} // namespace Solvarin
