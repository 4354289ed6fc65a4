// Installs the health lookup of `HealthAccess`: the scene floor below cannot
// see the built-in health component or module components.

#include "Scene/HealthAccess.h"

#include "Gameplay/Health.h"
#include "Modules/GameComponent.h"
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

[[maybe_unused]] const bool s_installed = [] {
    HealthAccess::installResolver(&resolveHealth);
    return true;
}();

} // namespace

} // namespace Solvarin
