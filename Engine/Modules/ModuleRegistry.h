#pragma once

// Internal: the module host's process-wide state, shared by the units of this
// folder. Not installed.

#include "Core/OwnerThread.h"
#include "Modules/ModuleAudioBanks.h"
#include "Modules/ModuleHost.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include <unordered_map>

namespace Solvarin {

class Entity;
class Scene;
struct AuthoringAlias;
struct GameComponentType;

struct ModuleRegistry {
    std::mutex mutex;
    /// The scene execution thread rule; its registered thread is the one that
    /// last passed the entry check of a project load.
    OwnerThread owner;
    /// Canonical root of the loaded project; empty without project modules.
    std::string root;
    std::shared_ptr<const ModuleAudioBanks::Catalog> audioBankCatalog;
    /// Models the project's modules declare, by model id; null without project modules.
    std::shared_ptr<const std::map<std::string, ModuleHost::ModelAsset>> models;
    /// Scenes module services may address.
    std::unordered_set<const Scene*> boundScenes;
    /// Material-shader catalog of the project bound to each scene, by scene UUID.
    std::unordered_map<uint64_t, std::shared_ptr<const MaterialShaderCatalog>> materialShaderCatalogs;
    /// Text of the most recent failed load; written on the loading thread.
    std::string lastError;
    /// Component types the loaded modules published, by persistent type id.
    std::unordered_map<std::string, std::shared_ptr<const GameComponentType>> componentTypes;
    /// Module entity handles, issued on first use and forgotten with the entity.
    std::unordered_map<uint64_t, Entity*> entitiesByHandle;
    std::unordered_map<const Entity*, uint64_t> handlesByEntity;
    uint64_t nextEntityHandle = 1;
    /// Scene authoring aliases of the loaded project, in load order; null without any.
    std::shared_ptr<const std::vector<AuthoringAlias>> authoringAliases;
};

/// Never destroyed: services may be asked from threads that outlive static teardown.
ModuleRegistry& moduleRegistry();

} // namespace Solvarin
