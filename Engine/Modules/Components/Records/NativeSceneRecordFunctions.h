#pragma once

// Internal: the record functions behind the rows of the native record
// registry, shared by the registry's source files. Not installed.

#include "Serialization/SceneRecordKind.h"

#include <string_view>

#include <nlohmann/json.hpp>

namespace Solvarin {

class Entity;
class GameComponent;

/// Defined in `NativeSceneCodecs.cpp`, `NativeCharacterRecords.cpp`, `NativeInventoryRecord.cpp`,
/// `GameComponentRecords.cpp` beside this header.
namespace Modules::Records {

/// The entity's first live game component (module instance, not faulted, not
/// marked for removal) whose type declares what `test` asks; null when none.
template<typename Test> GameComponent* firstLiveGameComponent(const Entity& entity, Test&& test);

/// True when a live game component's type takes over the native record `key`.
bool liveComponentImports(const Entity& entity, std::string_view key);

nlohmann::json saveFirstPersonController(const Entity& entity, SceneRecordKind kind, bool flag);
void loadFirstPersonController(Entity& entity, const nlohmann::json& record, SceneRecordKind kind);
bool acceptFirstPersonController(Entity& entity, const nlohmann::json& components, SceneRecordKind kind);
void finishFirstPersonRestore(Entity& entity);

nlohmann::json saveThirdPersonController(const Entity& entity, SceneRecordKind kind, bool flag);
void loadThirdPersonController(Entity& entity, const nlohmann::json& record, SceneRecordKind kind);

void restoreInventory(Entity& entity, const nlohmann::json& components, SceneRecordKind kind);

} // namespace Modules::Records
} // namespace Solvarin

#include "Scene/Entity.h"
#include "Modules/Components/GameComponent.h"

namespace Solvarin::Modules::Records {

template<typename Test> GameComponent* firstLiveGameComponent(const Entity& entity, Test&& test)
{
    for (const auto& component : entity.getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (game && game->isLive() && test(*game))
            return game;
    }
    return nullptr;
}

} // namespace Solvarin::Modules::Records
