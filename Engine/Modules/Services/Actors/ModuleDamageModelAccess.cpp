// Installs the regional damage lookup of `DamageModelAccess`: the gameplay floor below cannot see the
// game components that own the runtimes.

#include "Gameplay/Damage/DamageModelAccess.h"

#include "Modules/Components/GameComponent.h"
#include "Scene/Entity.h"

namespace Solvarin {

namespace {

RegionalDamageRuntime* resolveDamageModel(const Entity* entity)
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

[[maybe_unused]] const bool s_damageModelInstalled = [] {
    DamageModelAccess::installResolver(&resolveDamageModel);
    return true;
}();

} // namespace

} // namespace Solvarin
