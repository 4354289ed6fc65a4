/*
 * Works out which health an entity has and whether it is dead, and installs these answers in the
 * gameplay, physics and rendering layers during static initialisation. The lookup also searches
 * module components, while the dead tests rely on what HealthAccess::direct returns.
 */
#include "Modules/Services/Actors/ModuleHealthAccess.h"

#include "Gameplay/Damage/HealthAccess.h"

#include "Gameplay/Damage/Health.h"
#include "Modules/Components/GameComponent.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"

namespace Solvarin {

Health* Modules::Actors::resolveHealth(const Entity* entity)
{
    if (Health* health = entity->getComponent<Health>())
        return health;
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (!game)
            continue;
        // A game component without a view does not end the search; the first non-null view in
        // component order wins.
        if (Health* view = game->healthView())
            return view;
    }
    return nullptr;
}

bool Modules::Actors::isDead(const Entity* entity)
{
    const Health* health = HealthAccess::direct(entity);
    return health && health->isDead();
}

bool Modules::Actors::isDeadCharacter(const Entity* entity)
{
    // A dead entity without a CharacterController answers false here.
    return entity->getComponent<CharacterController>() && Modules::Actors::isDead(entity);
}

namespace {

[[maybe_unused]] const bool s_healthInstalled = [] {
    HealthAccess::installResolver(&Modules::Actors::resolveHealth);
    PhysicsWorld::setDeadCharacterTest(Modules::Actors::isDeadCharacter);
    SkinnedMeshRenderer::setDeadActorTest(Modules::Actors::isDead);
    return true;
}();

} // namespace

} // namespace Solvarin
