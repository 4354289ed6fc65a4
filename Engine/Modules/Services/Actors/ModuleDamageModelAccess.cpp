/*
 * Finds an entity's regional damage runtime by walking its components in order and taking the
 * first runtime a game component offers, and installs that lookup during static initialization.
 * The entity is dereferenced unchecked, so callers must not pass null.
 */
#include "Modules/Services/Actors/ModuleDamageModelAccess.h"

#include "Gameplay/Damage/DamageModelAccess.h"

#include "Modules/Components/GameComponent.h"
#include "Scene/Entity.h"

namespace Solvarin {

RegionalDamageRuntime* Modules::Actors::resolveDamageModel(const Entity* entity)
{
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (!game)
            continue;
        if (RegionalDamageRuntime* runtime = game->regionalDamage())
            return runtime;
    }
    return nullptr;
}

namespace {

[[maybe_unused]] const bool s_damageModelInstalled = [] {
    DamageModelAccess::installResolver(&Modules::Actors::resolveDamageModel);
    return true;
}();

} // namespace

} // namespace Solvarin
