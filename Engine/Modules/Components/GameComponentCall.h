#pragma once

// The guarded ways a `GameComponent` calls its module; included by the units that define its members.

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <cstring>
#include <optional>
#include <utility>

namespace Solvarin {

/// Holds the component's scene in an iteration for a whole member call: removals a module callback
/// asks for (its own entity included) wait until the member no longer touches the component.
class SceneBracket {
public:
    explicit SceneBracket(const Component& component)
    {
        if (Scene* scene = component.getEntity() ? component.getEntity()->getScene() : nullptr)
            m_scope.emplace(*scene);
    }

private:
    std::optional<Scene::IterationScope> m_scope;
};

template <class F>
bool GameComponent::callGuarded(const char* what, bool keepText, F&& call)
{
    try {
        Modules::Host::component(m_type ? m_type->library.get() : nullptr,
            m_type ? m_type->typeId.c_str() : nullptr, std::forward<F>(call));
        return true;
    } catch (const ModuleCrashError& crash) {
        libraryCrashed(crash.what());
    } catch (const ModuleLoadError& error) {
        // A non-standard exception reports the operation, not the guard's text.
        const bool standard = std::strcmp(error.what(), "Game module query threw an exception") != 0;
        fault(keepText && standard ? error.what() : what);
    }
    return false;
}

template <class F>
bool GameComponent::guarded(const char* what, F&& call)
{
    return callGuarded(what, true, std::forward<F>(call));
}

template <class F>
bool GameComponent::guardedAs(const char* what, F&& call)
{
    return callGuarded(what, false, std::forward<F>(call));
}

/// Engine codes of the module result kinds 0 to 4, shared by interactions, contacts and item uses; 17 also
/// stands for no result.
inline constexpr int kResultKindCodes[5] = {0, 14, 15, 16, 17};

/// One call of a provider binding or a damage runtime into the owner's module. Refused (false, no call)
/// once the owner is faulted, so a faulted provider's companions never reach the module again. A thrown
/// exception answers false and leaves the owner healthy (its callers decide); a crash faults it.
/// `observe` raises the observation depth: the module cannot resolve entity handles while it answers.
template <class F>
bool providerCall(GameComponent& owner, bool observe, F&& call)
{
    if (owner.isFaulted())
        return false;
    const auto& type = owner.getType();
    try {
        if (observe) {
            ModuleReflection::ObservationScope scope;
            Modules::Host::query(type ? type->moduleId : std::string(), std::forward<F>(call));
        } else {
            Modules::Host::query(type ? type->moduleId : std::string(), std::forward<F>(call));
        }
        return true;
    } catch (const ModuleCrashError& error) {
        owner.fault(error.what());
    } catch (...) {
    }
    return false;
}

} // namespace Solvarin
