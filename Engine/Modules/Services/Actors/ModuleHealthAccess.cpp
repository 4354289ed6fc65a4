// Installs the health lookup of `HealthAccess`, and the dead tests of the floors below, which cannot
// see health: the gameplay floor does not know module components.

#include "Gameplay/Damage/HealthAccess.h"

#include "Gameplay/Damage/Health.h"
#include "Modules/Components/GameComponent.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"

namespace Solvarin {

namespace {

Health* resolveHealth(const Entity* entity)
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

bool isDead(const Entity* entity)
{
    const Health* health = HealthAccess::direct(entity);
    return health && health->isDead();
}

// Physics queries hide dead characters unless asked for layer 31.
bool isDeadCharacter(const Entity* entity)
{
    return entity->getComponent<CharacterController>() && isDead(entity);
}

[[maybe_unused]] const bool s_healthInstalled = [] {
    HealthAccess::installResolver(&resolveHealth);
    PhysicsWorld::setDeadCharacterTest(isDeadCharacter);
    SkinnedMeshRenderer::setDeadActorTest(isDead);
    return true;
}();

} // namespace

} // namespace Solvarin
