// The first-person settings providers: the module's view and locomotion records handed to the
// entity's first-person controller.

#include "Gameplay/Player/FirstPersonController.h"
#include "Modules/Components/GameComponentCall.h"
#include "Modules/Host/GameModules.h"
#include "Scene/Entity.h"

namespace Solvarin {

namespace {

// One first-person role: where the type keeps its callback, who holds the role on an entity, what the
// host accepts and how the controller takes it.
template <class Settings>
struct FirstPersonRole {
    using Record = Settings;
    using Read = int (*)(void* instance, Settings* out);
    /// The type's callback for the role, or null.
    Read (*callback)(const GameComponentType&);
    GameComponent* (*owner)(const Entity*);
    bool (*accepts)(const Settings&);
    bool (*apply)(FirstPersonController&, uint64_t owner, const Settings&);
};

// The view record belongs to the controller, so the SDK entry keeps an untyped callback.
const FirstPersonRole<SVFirstPersonViewSettings> kView {
    [](const GameComponentType& type) {
        return reinterpret_cast<FirstPersonRole<SVFirstPersonViewSettings>::Read>(
            type.firstPersonViewEntry.view);
    },
    &GameModules::firstPersonViewOwner, &FirstPersonController::acceptsViewSettings,
    [](FirstPersonController& controller, uint64_t owner, const SVFirstPersonViewSettings& settings) {
        return controller.setProjectView(owner, settings);
    }};

const FirstPersonRole<SVFirstPersonLocomotionSettings> kLocomotion {
    [](const GameComponentType& type) { return type.firstPersonLocomotionEntry.locomotion; },
    &GameModules::firstPersonLocomotionOwner, &FirstPersonController::acceptsLocomotionSettings,
    [](FirstPersonController& controller, uint64_t owner, const SVFirstPersonLocomotionSettings& settings) {
        return controller.setProjectLocomotion(owner, &settings);
    }};

} // namespace

template <class Role>
bool GameComponent::syncFirstPersonRole(const Role& role)
{
    Entity* entity = getEntity();
    const auto read = m_type ? role.callback(*m_type) : nullptr;
    if (!entity || !m_instance || !read)
        return false;
    typename Role::Record settings {};
    int answer = 0;
    void* instance = m_instance;
    if (!providerCall(*this, true, [&] { answer = read(instance, &settings); }) || answer != 1
        || !role.accepts(settings))
        return false;
    if (!isEnabled() || role.owner(entity) != this)
        return true;
    auto* controller = entity->getComponent<FirstPersonController>();
    if (!controller || controller->isRemovalPending())
        return true;
    return role.apply(*controller, getInstanceId(), settings);
}

bool GameComponent::syncFirstPersonView()
{
    return syncFirstPersonRole(kView);
}

bool GameComponent::syncFirstPersonLocomotion()
{
    return syncFirstPersonRole(kLocomotion);
}

} // namespace Solvarin
