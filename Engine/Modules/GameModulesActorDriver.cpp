// Which component of an entity drives its actor, and which type an editor would give an entity for it (an
// actor driver, or an interaction driver).
#include "Modules/GameModules.h"

#include "Modules/GameComponent.h"
#include "Modules/GameComponentType.h"
#include "Modules/ModuleHost.h"
#include "Modules/ModuleRegistry.h"
#include "Scene/Entity.h"

#include <algorithm>
#include <map>

namespace Solvarin {

GameComponent* GameModules::actorDriverOwner(Entity* entity)
{
    if (!entity)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (game && !game->isInstanceDestroyed() && !game->isRemovalPending() && game->actorDriver())
            return game;
    }
    return nullptr;
}

namespace {

// The one type of the entity's scene that `wanted` accepts, in identifier order so the answer does not
// depend on hashing; empty for none or several, without an entity or scene, and off the scene thread.
template <class Wanted>
std::string uniqueType(Entity* entity, Wanted&& wanted)
{
    if (!entity || !entity->getScene())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    if (!ModuleHost::onOwnerThread())
        return {};
    const auto& scoped = sceneScopeLocked(registry, entity->getScene()).types;
    const std::map<std::string, std::shared_ptr<const GameComponentType>> types(scoped.begin(), scoped.end());
    std::string found;
    for (const auto& [id, type] : types) {
        if (!wanted(*type))
            continue;
        if (!found.empty())
            return {};
        found = id;
    }
    return found;
}

} // namespace

std::string GameModules::uniqueActorDriverType(Entity* entity)
{
    return uniqueType(entity, [](const GameComponentType& type) { return type.actorDriver.functions[0] != nullptr; });
}

std::string GameModules::uniqueTypeWithAction(Entity* entity, const std::string& action)
{
    return uniqueType(entity, [&](const GameComponentType& type) {
        const auto& actions = type.componentActions;
        return std::any_of(actions.begin(), actions.end(), [&](const auto& entry) { return entry.first == action; });
    });
}

} // namespace Solvarin
