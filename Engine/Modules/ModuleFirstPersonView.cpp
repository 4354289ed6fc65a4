// Installs the refresh of `FirstPersonViewBinding`: the gameplay floor's first-person controller
// cannot see module components, so the module floor re-reads their settings for it.

#include "Gameplay/FirstPersonViewBinding.h"

#include "Modules/GameComponent.h"
#include "Scene/Entity.h"

namespace Solvarin {

namespace {

// The first component of `entity` with a module instance, the provider role and not pending removal.
GameComponent* firstProvider(Entity* entity, bool GameComponentType::*role)
{
    for (const auto& component : entity->getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (game && game->hasModuleInstance() && game->moduleInstance() && (*game->getType()).*role
            && !game->isInstanceDestroyed() && !game->isRemovalPending())
            return game;
    }
    return nullptr;
}

void refreshFirstPersonView(Entity* entity)
{
    if (GameComponent* view = firstProvider(entity, &GameComponentType::firstPersonView))
        if (!view->syncFirstPersonView())
            view->fault("Cannot apply first-person view settings");
    if (GameComponent* locomotion = firstProvider(entity, &GameComponentType::firstPersonLocomotion))
        if (!locomotion->syncFirstPersonLocomotion())
            locomotion->fault("Cannot apply first-person locomotion settings");
}

[[maybe_unused]] const bool s_installed = [] {
    FirstPersonViewBinding::installRefresh(&refreshFirstPersonView);
    return true;
}();

} // namespace

} // namespace Solvarin
