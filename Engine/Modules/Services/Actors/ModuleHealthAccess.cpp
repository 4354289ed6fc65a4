#include "Modules/Services/Actors/ModuleHealthAccess.h"

#include "Gameplay/Damage/HealthAccess.h"

#include "Gameplay/Damage/Health.h"
#include "Modules/Components/GameComponent.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"

namespace Solvarin {

Health* ModuleHealthAccess::resolveHealth(const Entity* entity)
{
    if (Health* health = entity->getComponent<Health>())
        return health;
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (!game)
            continue;
        if (Health* view = game->healthView())
            return view;
    }
    return nullptr;
}

bool ModuleHealthAccess::isDead(const Entity* entity)
{
    const Health* health = HealthAccess::direct(entity);
    return health && health->isDead();
}

bool ModuleHealthAccess::isDeadCharacter(const Entity* entity)
{
    return entity->getComponent<CharacterController>() && ModuleHealthAccess::isDead(entity);
}

namespace {

[[maybe_unused]] const bool s_healthInstalled = [] {
    HealthAccess::installResolver(&ModuleHealthAccess::resolveHealth);
    PhysicsWorld::setDeadCharacterTest(ModuleHealthAccess::isDeadCharacter);
    SkinnedMeshRenderer::setDeadActorTest(ModuleHealthAccess::isDead);
    return true;
}();

} // namespace

} // namespace Solvarin
