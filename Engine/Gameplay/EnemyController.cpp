/*
 * Switches an enemy into its hunt or survival mode by setting the latches and the state each mode
 * starts from.
 */
#include "Gameplay/EnemyController.h"

namespace Solvarin {

void EnemyController::restoreAutonomousHuntState(const HuntClient::State& state, const Math::Vector3& home)
{
    huntStates[huntStateSelector ? 1 : 0] = state;
    huntHome = home;
    autonomousHuntActive = true;
    huntPending = false;
}

void EnemyController::setSurvivalPolicy(Component* component)
{
    survivalMode = true;
    survivalActive = true;
    // A null argument keeps the component given earlier, which is then enabled again.
    if (component)
        survivalComponent = component;
    if (survivalComponent)
        survivalComponent->setEnabled(true);
}

} // namespace Solvarin
