/*
 * Pushes module settings into an entity's first-person controller, and registers that refresh with
 * `FirstPersonViewBinding` during static initialisation.
 */
#include "Modules/Services/Views/ModuleFirstPersonView.h"

#include "Gameplay/Player/FirstPersonViewBinding.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"

namespace Solvarin {

void Modules::Views::refreshFirstPersonView(Entity* entity)
{
    if (GameComponent* view = GameModules::firstPersonViewOwner(entity))
        if (!view->syncFirstPersonView())
            view->fault("Cannot apply first-person view settings");
    // Runs even when the view settings were refused, so one faulted component does not hold back
    // the other's settings.
    if (GameComponent* locomotion = GameModules::firstPersonLocomotionOwner(entity))
        if (!locomotion->syncFirstPersonLocomotion())
            locomotion->fault("Cannot apply first-person locomotion settings");
}

namespace {

// The variable exists only so that its initialiser runs; nothing reads it.
[[maybe_unused]] const bool s_firstPersonViewInstalled = [] {
    FirstPersonViewBinding::installRefresh(&Modules::Views::refreshFirstPersonView);
    return true;
}();

} // namespace

} // namespace Solvarin
