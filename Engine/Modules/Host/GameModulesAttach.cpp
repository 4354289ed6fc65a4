// Attaching game components by type id: what the editor's component bridge and the runtime request
// interface add.
#include "Modules/Host/GameModules.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

GameComponent* GameModules::find(Entity* entity, const std::string& typeId)
{
    if (!entity)
        return nullptr;
    for (const auto& component : entity->getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (game && game->getTypeId() == typeId)
            return game;
    }
    return nullptr;
}

GameComponent* GameModules::add(Entity* entity, const std::string& typeId, const nlohmann::json& fields)
{
    if (!entity || !entity->getScene() || !fields.is_object())
        return nullptr;
    // Removals and creations module code asks for wait until the component is in.
    Scene::IterationScope scope(*entity->getScene());
    const uint64_t handle = handleFor(entity);
    if (!ModuleHost::onOwnerThread())
        return nullptr;
    const auto type = findComponentType(typeId);
    if (!type)
        return nullptr;
    if (GameComponent* existing = find(entity, typeId)) {
        if (!existing->hasModuleInstance() || existing->isRemovalPending() || !fields.empty())
            return nullptr;
        return existing;
    }
    auto component = std::make_unique<GameComponent>(type);
    const nlohmann::json record
        = {{"type", typeId}, {"version", static_cast<uint64_t>(type->version)}, {"fields", fields}};
    if (component->isFaulted() || !component->apply(record) || !ModuleHost::canMutate(handle))
        return nullptr;
    GameComponent* raw = component.get();
    // Another component may already hold the type's name; the entity then keeps that one.
    if (entity->attachComponent(std::move(component)) != raw)
        return nullptr;
    if (!ModuleHost::canMutate(handle) || raw->isRemovalPending())
        return nullptr;
    return raw;
}

} // namespace Solvarin
