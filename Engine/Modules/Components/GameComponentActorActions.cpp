#include "Modules/Components/GameComponent.h"

#include "Modules/Components/GameComponentCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <optional>

namespace Solvarin {

namespace {

uint32_t (*findActorAction(const GameComponentType& type, const std::string& name))(void*, uint64_t)
{
    for (const auto& [actionName, callback] : type.actorActions) {
        if (actionName == name)
            return callback;
    }
    return nullptr;
}

} // namespace

bool GameComponent::hasActorAction(const std::string& name) const
{
    return isLive() && !m_instanceDestroyed && findActorAction(*m_type, name);
}

bool GameComponent::invokeActorAction(const std::string& name, uint64_t actor)
{
    const auto callback = isLive() ? findActorAction(*m_type, name) : nullptr;
    if (!callback)
        return false;
    // Removals the action asks for wait until this function no longer touches the component.
    const SceneBracket bracket(*this);
    uint32_t result = 0;
    bool polledFault = false;
    if (!bracketedCall(m_busy, "Actor action failed", false, [&] {
            result = callback(m_instance, actor);
            polledFault = m_type->descriptor.poll && m_type->descriptor.poll(m_instance) != 0;
        }))
        return false;
    if (result > 1 || polledFault) {
        fault("Actor action failed");
        return false;
    }
    // The action may have destroyed its own entity or removed the component: no success then.
    Entity* entity = getEntity();
    return result == 1 && entity && ModuleHost::resolveWritable(handleFor(entity)) == entity
        && !isRemovalPending();
}

} // namespace Solvarin
