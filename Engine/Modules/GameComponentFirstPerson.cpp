// The first-person settings providers: the module's view and locomotion records handed to the
// entity's first-person controller.

#include "Gameplay/FirstPersonController.h"
#include "Modules/GameComponentCall.h"
#include "Scene/Entity.h"

namespace Solvarin {

namespace {

using ViewFn = int (*)(void* instance, SVFirstPersonViewSettings* out);
using LocomotionFn = int (*)(void* instance, SVFirstPersonLocomotionSettings* out);

// The entity's first live component whose type provides `role`.
const GameComponent* firstProvider(const Entity* entity, bool GameComponentType::*role)
{
    for (const auto& component : entity->getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (game && game->isLive() && (*game->getType()).*role)
            return game;
    }
    return nullptr;
}

FirstPersonController* liveController(Entity* entity)
{
    FirstPersonController* controller = entity->getComponent<FirstPersonController>();
    return controller && !controller->isRemovalPending() ? controller : nullptr;
}

} // namespace

bool GameComponent::syncFirstPersonView()
{
    Entity* entity = getEntity();
    if (!entity || !m_type || !m_instance || !m_type->firstPersonViewEntry.function)
        return false;
    SVFirstPersonViewSettings settings {};
    int answer = 0;
    const auto read = reinterpret_cast<ViewFn>(m_type->firstPersonViewEntry.function);
    void* instance = m_instance;
    if (!guardedAs("Cannot apply first-person view settings", [&] { answer = read(instance, &settings); })
        || answer != 1 || !FirstPersonController::acceptsViewSettings(settings))
        return false;
    if (!isEnabled() || firstProvider(entity, &GameComponentType::firstPersonView) != this)
        return true;
    FirstPersonController* controller = liveController(entity);
    return !controller || controller->setProjectView(getInstanceId(), settings);
}

bool GameComponent::syncFirstPersonLocomotion()
{
    Entity* entity = getEntity();
    if (!entity || !m_type || !m_instance || !m_type->firstPersonLocomotionEntry.function)
        return false;
    SVFirstPersonLocomotionSettings settings {};
    int answer = 0;
    const auto read = reinterpret_cast<LocomotionFn>(m_type->firstPersonLocomotionEntry.function);
    void* instance = m_instance;
    if (!guardedAs("Cannot apply first-person locomotion settings", [&] { answer = read(instance, &settings); })
        || answer != 1 || !FirstPersonController::acceptsLocomotionSettings(settings))
        return false;
    if (!isEnabled() || firstProvider(entity, &GameComponentType::firstPersonLocomotion) != this)
        return true;
    FirstPersonController* controller = liveController(entity);
    return !controller || controller->setProjectLocomotion(getInstanceId(), &settings);
}

} // namespace Solvarin
