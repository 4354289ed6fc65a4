#pragma once

// Internal: the module host's process-wide state, shared by the units of this
// folder. Not installed.

#include "Core/OwnerThread.h"
#include "Modules/Host/EntityHandleTable.h"
#include "Modules/Host/ModuleAssets.h"
#include "Modules/Host/ModuleAudioBanks.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Solvarin {

class Entity;
class ModuleLibrary;
struct AuthoringAlias;
class Scene;
struct GameComponentType;

/// One project service a module registered: the table stays valid while `library` is held.
struct ProjectService {
    std::shared_ptr<ModuleLibrary> library;
    const void* table = nullptr;
    uint64_t size = 0;
};
/// Project services by (service id, version).
using ProjectServiceMap = std::map<std::pair<std::string, uint32_t>, ProjectService>;
using ComponentTypeMap = std::unordered_map<std::string, std::shared_ptr<const GameComponentType>>;
using AuthoringAliasList = std::vector<AuthoringAlias>;

/// What a scene sees of the project modules that were current when it first met the host. Copies
/// keep the catalogs, the types and through them the module libraries alive.
struct SceneScope {
    std::string root;
    ComponentTypeMap types;
    std::shared_ptr<const void> renderCatalog;
    std::shared_ptr<const ProjectServiceMap> services;
    std::shared_ptr<const std::map<std::string, ModuleHost::ModelAsset>> models;
    std::shared_ptr<const MaterialShaderCatalog> materialShaders;
    std::shared_ptr<const ModuleAudioBanks::Catalog> audioBankCatalog;
    std::shared_ptr<const AuthoringAliasList> authoringAliases;
    std::shared_ptr<const ModuleAssets::Catalog> assetCatalog;
    std::shared_ptr<const ModuleSaveConfig> saveConfig;
};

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
    /// Project services of the loaded modules; null without project modules.
    std::shared_ptr<const ProjectServiceMap> services;
    /// Render-extension catalog the discovery hook prepared; null without one.
    std::shared_ptr<const void> renderCatalog;
    /// Material shaders the loaded modules declare; null without project modules.
    std::shared_ptr<const MaterialShaderCatalog> materialShaders;
    /// Scene-authoring aliases of the loaded modules, in load order; null without project modules.
    std::shared_ptr<const AuthoringAliasList> authoringAliases;
    /// Asset catalog of the loaded project; null without project modules.
    std::shared_ptr<const ModuleAssets::Catalog> assetCatalog;
    /// Save configuration of the loaded project; null without one.
    std::shared_ptr<const ModuleSaveConfig> saveConfig;
    /// Per-scene snapshots of the project module state.
    std::unordered_map<const Scene*, SceneScope> sceneScopes;
    std::unordered_map<uint64_t, const Scene*> scenesById;
    /// Material-shader catalogs bound by hand to a scene UUID; win over the scene's scope (a test seam).
    std::unordered_map<uint64_t, std::shared_ptr<const MaterialShaderCatalog>> materialShaderCatalogs;
    /// (module id, declared binary path) of the current project's modules, in load order.
    std::vector<std::pair<std::string, std::string>> loadedModules;
    /// Text of the most recent failed load.
    std::string lastError;
    /// Component types the loaded modules published, by persistent type id.
    ComponentTypeMap componentTypes;
    /// Module entity handles, issued on first use and forgotten with the entity; resolution reads it
    /// without the mutex.
    Modules::Host::EntityHandleTable entityHandles;
};

/// Never destroyed: services may be asked from threads that outlive static teardown.
ModuleRegistry& moduleRegistry();

/// The scene's scope, made from the current project state when it has none. Caller holds the mutex.
SceneScope& sceneScopeLocked(ModuleRegistry& registry, const Scene* scene);

/// Runs every per-owner forget operation for a retired handle; call without the mutex.
void forgetOwnerRecords(uint64_t handle);

} // namespace Solvarin
