#pragma once

#include "Core/OwnerThread.h"
#include "Modules/Host/ModuleSaveConfig.h"
#include "Rendering/Materials/MaterialShaderDefinition.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SVHostAPI;
struct SVInteractionsService;
struct SVItemUsesService;

namespace Solvarin {

namespace ModuleAudioBanks {
struct Catalog;
}
namespace ModuleAssets {
struct Catalog;
}
class Component;
class Entity;
class InventoryView;
class Scene;

/// The entity's module entity handle, issued on first use; 0 for null or off
/// the scene execution thread.
uint64_t handleFor(Entity* entity);

/// Thread rule of the game-module host: module services answer only on the
/// scene execution thread, which is any thread inside an `ExecutionScope` or
/// the registered owner thread.
class ModuleHost {
public:
    /// A model a game module declares in the project file.
    struct ModelAsset {
        std::string id;
        /// Project-relative source model file.
        std::string source;
        /// Project-relative cooked template: "Library/Models/" + id + ".scscene".
        std::string cookedPath;
        float scale = 1.0f;
        /// 1 flip UVs, 2 only LOD 0, 4 merge static meshes, 8 preserve node hierarchy.
        uint32_t flags = 0;
    };

    /// Marks the calling thread as running scene code for the scope's lifetime.
    /// Takes no lock.
    class ExecutionScope {
    public:
        ExecutionScope();
        ~ExecutionScope();
        ExecutionScope(const ExecutionScope&) = delete;
        ExecutionScope& operator=(const ExecutionScope&) = delete;

    private:
        OwnerThread::Scope m_scope;
    };

    /// True while an `ExecutionScope` is open on the calling thread, or when the
    /// calling thread is the registered owner thread.
    static bool onOwnerThread();

    /// Registers the calling thread as the owner thread. Set by the project's
    /// module load; nothing clears it.
    static void registerOwnerThread();

    /// Registers the scene so module services can address its entities. Nothing for null, or on a thread
    /// outside an `ExecutionScope` while another thread is the owner (allowed while no owner is set).
    static void bindScene(Scene* scene);
    /// Drops everything the host keeps for the scene. Null is ignored.
    static void forgetScene(Scene* scene);
    /// Loads the scene file `path` into `target` under a copy of `source`'s
    /// scope, so the loaded scene ends with the source's module state even when
    /// the file clears it part way. False when target equals source, either is
    /// null, off the scene execution thread, when the target already has
    /// entities or the source has no scope; else the scene loader's result (the
    /// target keeps its new scope when that fails).
    static bool loadSceneInScope(Scene* target, Scene* source, const std::string& path);
    /// Audio-bank catalog of the scene's scope (made if missing); empty for
    /// null or off the scene execution thread.
    static std::shared_ptr<const ModuleAudioBanks::Catalog> audioBankCatalog(Scene* scene);
    /// True between `bindScene` and `forgetScene` of that scene.
    static bool isSceneBound(const Scene* scene);

    /// Audio-bank catalog of the loaded project modules; empty without one or
    /// when called off the scene execution thread.
    static std::shared_ptr<const ModuleAudioBanks::Catalog> activeAudioBankCatalog();

    /// Material-shader catalog of the project bound to the scene; empty off the
    /// scene execution thread or when none is bound.
    static std::shared_ptr<const MaterialShaderCatalog> materialShaders(uint64_t sceneUuid);
    /// Binds (or, with an empty catalog, unbinds) the scene's material-shader
    /// catalog. Called by the project's module load for each scene it serves.
    static void bindMaterialShaders(uint64_t sceneUuid, std::shared_ptr<const MaterialShaderCatalog> catalog);
    /// The entity behind a module entity handle; null for 0, unknown handles,
    /// off the scene execution thread, and while the thread runs module
    /// reflection I/O or render-data encoding.
    static Entity* resolve(uint64_t handle);
    /// The entity's module entity handle (`handleFor`).
    static uint64_t handle(Entity* entity);

    /// Raised while module reflection reads or writes a native field block /
    /// while module render data is encoded; handles do not resolve meanwhile.
    /// Thread-local counters, no lock.
    static int& reflectionIoDepth();
    static int& renderEncodeDepth();

    /// The project service (id, version) registered by a module of the
    /// handle's scene scope, when its table is at least `minimumSize` bytes;
    /// null for an id that is empty or longer than 160 bytes, version 0, a
    /// minimum outside 8..1048576, a handle module code may not change, or a
    /// scene without a scope. No fallback to another version.
    static const void* projectService(
        uint64_t handle, const char* id, uint32_t version, uint64_t minimumSize);
    /// Keeps the module library of a project service loaded while held; empty
    /// when `table` is not one of the scope's services.
    static std::shared_ptr<const void> projectServiceKeepAlive(uint64_t handle, const void* table);
    /// Render-extension catalog of the current project for 0, else that of
    /// the identified scene's scope; empty when there is none.
    static std::shared_ptr<const void> renderCatalog(uint64_t sceneUuid);
    /// One per-owner forget operation: the retired handle.
    using OwnerForget = void (*)(uint64_t handle);
    /// The services that keep records per owner, in the order `GameModules::forgetEntity` tells them of a
    /// retired handle once the registry lock is released. Each service installs its step when it first keeps
    /// a record; NativeActions is installed as its code loads. ActorSensors ends the sensor leases the
    /// retired entity owns. MaterialPipelines is the renderer's module pipeline requests.
    enum class OwnerForgetStep {
        CreatureDrivers,
        ActorSensors,
        Audio,
        WaterDisplacers,
        EntityParameters,
        NativeActions,
        WaveQueries,
        UI,
        Input,
        RenderResources,
        RenderData,
        Prefabs,
        MaterialPipelines,
        Count
    };
    /// Installs (or, with null, removes) the operation of one step; returns the previous one. Any thread.
    static OwnerForget setOwnerForget(OwnerForgetStep step, OwnerForget forget);
    /// Appends an operation `GameComponent::fault` runs with the faulted component's entity handle.
    static void addComponentFault(OwnerForget forget);
    /// Runs them; a handle of 0 runs nothing.
    static void runComponentFaults(uint64_t handle);
    /// True when module code may change the entity behind the handle now: it
    /// resolves, its scene is not being torn down, it is not destroyed, and
    /// neither it nor an ancestor waits for destruction.
    static bool canMutate(uint64_t handle);

    /// Root folder of the project whose modules serve the handle's scene;
    /// empty when there is none or off the scene execution thread.
    static std::string projectRoot(uint64_t handle);
    /// The absolute path of a project-relative `path` in the project of the
    /// handle's modules. False for a path that leaves the project, without a
    /// project, and on any file-system error.
    static bool resolveAssetPath(uint64_t handle, const std::string& path, std::string& out);
    /// Copies the model the project declares under `id` into `out`. False off
    /// the scene execution thread, for a null id, a handle that does not
    /// resolve or an undeclared id (`out` untouched then).
    static bool modelAsset(uint64_t handle, const char* id, ModelAsset& out);


    /// The asset catalog / save configuration / audio-bank catalog of the handle's scene scope (made
    /// if missing); empty for a handle module code may not change or a project without one.
    static std::shared_ptr<const ModuleAssets::Catalog> assetCatalog(uint64_t handle);
    static std::shared_ptr<const ModuleSaveConfig> saveConfig(uint64_t handle);
    static std::shared_ptr<const ModuleAudioBanks::Catalog> audioBankCatalog(uint64_t handle);

    /// The neighbouring services' per-scene forget operations, in the order `forgetScene` runs
    /// them. For a null scene only Views, Presentation, ActorSensors, CreatureDrivers, Saves and
    /// Scenes run; RenderExtensions runs after the scene's scope left the registry.
    enum class SceneForgetStep {
        Views,
        Presentation,
        ActorSensors,
        CreatureDrivers,
        ParameterChannels,
        Saves,
        RenderData,
        Scenes,
        RenderExtensions,
        Count
    };
    /// One forget operation: the scene (may be null) and its UUID (0 for null).
    using SceneForget = void (*)(Scene* scene, uint64_t sceneUuid);
    /// Erases every sensor lease of the scene; the ActorSensors step of `forgetScene`. Defined by the
    /// sensing service, which installs the step when it first leases.
    static void forgetActorSensors(Scene* scene);
    /// Erases every creature driver lease of the scene without touching a component; the CreatureDrivers
    /// step of `forgetScene`.
    static void forgetCreatureDrivers(Scene* scene);
    /// A destroyed entity (`GameModules::forgetEntity`): every session driver it owns retires its
    /// controller and ends; every session driver of it as creature ends. Version 1 drivers stay.
    static void forgetCreatureDriverEntity(uint64_t handle);
    /// Installs (or, with null, removes) the operation of one step; returns the previous one.
    static SceneForget setSceneForget(SceneForgetStep step, SceneForget forget);

    /// The registry: the constant table of service `name` at exactly `version`, or null (a null
    /// name, an unknown pair, off the scene execution thread, anything thrown).
    static const void* queryService(const char* name, uint32_t version);
    /// Fills a registry pair whose table lives in a floor above this one. False when the pair is
    /// not installable, already filled, or the table's header does not read that version.
    static bool installService(const char* name, uint32_t version, const void* table);
    /// The host table handed to every module callback; its last slot is `queryService`.
    static const SVHostAPI* gameHostAPI();
    /// The entity behind the handle when `canMutate` holds, else null.
    static Entity* resolveWritable(uint64_t handle);

    /// Appends the handles of `entities` (`handleFor` each, under one lock) to `out`.
    static void handles(const std::vector<Entity*>& entities, std::vector<uint64_t>& out);
    /// "Solvarin.ItemUses" version 1.
    static const SVItemUsesService* itemUses();

    /// "Solvarin.Interactions" version 1: list, describe and execute the ready interactions of the
    /// owner's scene. A constant table that lives for the process.
    static const SVInteractionsService* interactions();
};

} // namespace Solvarin
