// Which component of an entity drives its actor, and which type an editor would give an entity for it.
#include "Modules/GameModules.h"

#include "Modules/GameComponent.h"
#include "Modules/GameComponentType.h"
#include "Modules/ModuleHost.h"
#include "Modules/ModuleRegistry.h"
#include "Scene/Entity.h"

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

std::string GameModules::uniqueActorDriverType(Entity* entity)
{
    if (!entity || !entity->getScene())
        return {};
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    if (!ModuleHost::onOwnerThread())
        return {};
    // Identifier order, so the answer does not depend on hashing.
    const auto& scoped = sceneScopeLocked(registry, entity->getScene()).types;
    const std::map<std::string, std::shared_ptr<const GameComponentType>> types(scoped.begin(), scoped.end());
    std::string found;
    for (const auto& [id, type] : types) {
        if (!type->actorDriver.functions[0])
            continue;
        if (!found.empty())
            return {};
        found = id;
    }
    return found;
}

} // namespace Solvarin
