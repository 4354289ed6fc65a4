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

struct SVComponentActionsService;
struct SVComponentHandle;
struct SVHostAPI;
struct SVHUDHint;
struct SVHUDHintsService;
struct SVInteractionsService;
struct SVItemUsesService;
struct SVLegacyInventoryItemsService;
struct SVLockItemRequest;
struct SVPresentationSessionsService;
struct SVRenderPreparationService;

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

    /// Registers the scene so module services can address its entities.
    /// Nothing off the scene execution thread or for null.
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
    static const void* projectService(uint64_t handle, const char* id, uint32_t version, uint64_t minimumSize);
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
    /// a record; NativeActions is installed from the start. This build has no creature-driver leases, so
    /// nothing installs that step yet. MaterialPipelines is the renderer's module pipeline requests.
    enum class OwnerForgetStep {
        CreatureDrivers,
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
    /// Erases that owner's entry from the native-action table; scene execution thread only.
    static void forgetNativeActions(uint64_t owner);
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

    /// Finds on the target entity the single game component whose presentation
    /// session is named `name` (1 to 96 bytes; `GameComponent::hasPresentation`). False
    /// when none or more than one, for a requester that is not living, an
    /// editor-only requester or target, one in another scene, or off the
    /// scene execution thread.
    static bool findPresentationSession(
        uint64_t requester, uint64_t target, std::string_view name, SVComponentHandle& out);
    /// Starts the component's presentation session (`GameComponent::presentation` phase 0) for
    /// `argument`, a subject entity or 0. False unless requester and the session's entity are living,
    /// not editor-only and in one scene, the handle names a game component of that entity, and a
    /// non-zero subject is a living entity of that scene that is not editor-only.
    static bool beginPresentationSession(
        uint64_t requester, const SVComponentHandle& session, uint64_t argument);
    /// Advances the component's presentation session by dt (phase 1); the checks of the begin.
    static bool tickPresentationSession(uint64_t requester, const SVComponentHandle& session, float dt);
    /// Ends the component's presentation session (phase 2); requester and entity need only resolve, so
    /// a session ends while its entity is torn down.
    static bool endPresentationSession(uint64_t requester, const SVComponentHandle& session);
    /// "Solvarin.PresentationSessions" version 1.
    static const SVPresentationSessionsService* presentations();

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

    /// What `inventoryKeyAction` does with an item.
    enum class InventoryKeyAction : uint32_t {
        Use = 0,
        /// Whether the item may be discarded; changes nothing.
        QueryDiscard = 1,
        Discard = 2,
    };
    /// A key action of `actor` on an item of the inventory component `inventoryComponent` of `owner`:
    /// the inventory's version-3 item-use service decides when it names one; otherwise a use needs a
    /// held key item (its uses rise by one; it becomes obsolete when it already was, is single-use or
    /// reaches its maximum), and discarding needs an obsolete item that allows it. False when re-entered,
    /// for entities that are not live, editor-only or in different scenes, an empty id, no inventory
    /// view, or anything thrown. Scene execution thread.
    static bool inventoryKeyAction(uint64_t actor, uint64_t owner, uint64_t inventoryComponent,
        const std::string& itemId, InventoryKeyAction action);
    /// Appends the handles of `entities` (`handleFor` each, under one lock) to `out`.
    static void handles(const std::vector<Entity*>& entities, std::vector<uint64_t>& out);
    /// A lock test of `owner`: 0 refused (re-entered, a null id, a refusing item-use service), 1 wrong or
    /// no item offered, 2 right item not held or no inventory, 3 right item held (with `apply`, used: the
    /// key marked used or, with consume, one removed; 0 when that fails). The inventory's version-4
    /// item-use service decides when it names one. Scene execution thread.
    static int32_t inventoryLockItem(uint64_t owner, const SVLockItemRequest& request, bool apply);
    /// The inventory view a module names: owner and inventory entity writable, not editor-only, in one
    /// scene; else null.
    static InventoryView* itemInventory(uint64_t owner, const SVComponentHandle& inventory);
    /// "Solvarin.LegacyInventoryItems" version 1 / version 2 (built on first use).
    static const SVLegacyInventoryItemsService* inventoryItems();
    static const SVLegacyInventoryItemsService* inventoryItemsV2();
    /// The HUD's current hint (process-wide, revision 0 and empty at start), its revision and how long
    /// it shows (7 seconds at start).
    static SVHUDHint hudHint();
    static uint64_t hudHintRevision();
    static float hudHintDuration();
    /// "Solvarin.HUDHints" version 1 / version 2 (built on first use).
    static const SVHUDHintsService* hudHints();
    static const SVHUDHintsService* hudHintsV2();
    /// "Solvarin.ItemUses" version 1.
    static const SVItemUsesService* itemUses();

    /// A native action's callbacks answer 1 (success) or 0; any other answer, or a throw, disables the
    /// component that bound it.
    using NativeHandler = std::function<int32_t(Component* component)>;
    using NativeHandlerWithArgument = std::function<int32_t(Component* component, uint64_t actor)>;
    /// A named command a built-in component offers to modules; exactly one handler is set.
    struct NativeAction {
        /// Instance id of the component that bound it.
        uint64_t componentId = 0;
        NativeHandler handler;
        NativeHandlerWithArgument handlerWithArgument;
    };
    /// Binds (or, for the component that holds it, rebinds) `name` on the component's entity. False,
    /// table unchanged, for null arguments, a bad action name, off the scene execution thread, a
    /// `GameComponent`, a component pending removal, without entity or not among its components, a
    /// destroyed or editor-only entity, a name another component holds, or a 65th name. Bindings of
    /// components that left the entity or are pending removal are dropped first.
    static bool bindNativeAction(Component* component, const char* name, NativeHandler handler);
    static bool bindNativeAction(Component* component, const char* name, NativeHandlerWithArgument handler);
    /// A copy of the entity's live native action `name`: its component is still on the entity and not
    /// pending removal; nothing otherwise.
    static std::optional<NativeAction> nativeAction(Entity* entity, const char* name);
    /// "Solvarin.ComponentActions" version 1 or 2; null for any other version.
    static const SVComponentActionsService* actions(uint32_t version);
    /// "Solvarin.ComponentActions" version 3 (`SVComponentActionArgumentsService`) or 4
    /// (`SVComponentActorActionsService`); null for any other version.
    static const void* actorActions(uint32_t version);
    /// "Solvarin.Interactions" version 1: list, describe and execute the ready interactions of the
    /// owner's scene. A constant table that lives for the process.
    static const SVInteractionsService* interactions();
    /// "Solvarin.RenderPreparation" version 1: texture prewarm, mesh renderer copy and world bounds of
    /// entities of the owner's scene. A constant table that lives for the process.
    static const SVRenderPreparationService* renderPreparation();
};

} // namespace Solvarin
