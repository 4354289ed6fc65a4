#pragma once

#include "Rendering/Materials/MaterialShaderDefinition.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct SVRegionalHitReactionProfile;
struct SVComponentHandle;

namespace Solvarin {

class Entity;
class Scene;
struct GameComponentType;
class GameComponent;

/// The project's game modules as the module host holds them. Every operation
/// belongs to the scene execution thread.
/// Defined in `GameModules.cpp`, `GameModuleLoader.cpp`, `GameModuleReferences.cpp`, `GameModulesAttach.cpp`,
/// `GameModulesInventoryStock.cpp`, `GameModulesRestore.cpp` beside this header.
class GameModules {
public:
    /// Loads the modules of the project at `projectRoot` from the project
    /// file's "gameModules" value and makes them the current project modules.
    /// Clears `error` first. Refuses with false and "Project modules must be
    /// loaded on the scene execution thread" when another thread owns the
    /// module host and the caller holds no `ModuleHost::ExecutionScope`;
    /// otherwise records the caller as the owner thread. On false the previous
    /// project modules stay and `error` says why (also logged); `failedModule`,
    /// when given, receives the id of the module whose load failed (its
    /// manifest, library, dependencies or queries), empty when the failure is
    /// the whole list's (the declarations, a dependency cycle, the thread).
    /// A member of the wrong kind is refused by its path and the kind it must
    /// be (`"gameModules[0].id" must be a string, not a number`), after
    /// `projectFile`, the file the value was read from, when given. The save
    /// identity comes from `projectDocument`, the project file as the caller
    /// read it, when given; else the project file is read for it.
    static bool loadProject(const std::string& projectRoot, const nlohmann::json& gameModules,
        std::string& error, std::string* failedModule = nullptr, const std::string& projectFile = {},
        const nlohmann::json* projectDocument = nullptr);

    /// Drops the current project modules. The owner thread and the last error
    /// stay.
    static void clear();

    /// Text of the most recent failed load; empty after a successful one.
    /// Any thread.
    static std::string lastError();

    /// Material-shader and render-extension discovery, installed by the
    /// renderer's side; an unset hook finds nothing.
    struct DiscoveryHooks {
        /// Adds the module's material shaders to `shaders`; throws on a bad declaration. `projectRoot` is
        /// the canonical root the load confines banks to.
        void (*materialShaders)(void* library, const std::string& projectRoot, const std::string& moduleId,
            const nlohmann::json& entry, MaterialShaderCatalog& shaders)
            = nullptr;
        /// Appends the module's render-extension definitions (each keeping
        /// `keepAlive`, the library, while held); false fails the load with `error`.
        /// `projectRoot` is the canonical root shader libraries are confined to.
        bool (*renderExtensions)(void* library, const std::shared_ptr<const void>& keepAlive,
            const std::string& projectRoot, const std::string& moduleId, const nlohmann::json& entry,
            std::vector<std::shared_ptr<const void>>& definitions, std::string& error)
            = nullptr;
        /// The render catalog of every definition collected, in load order.
        std::shared_ptr<const void> (*prepareRenderCatalog)(
            const std::vector<std::shared_ptr<const void>>& definitions)
            = nullptr;
    };
    /// Replaces the discovery hooks; later loads use them.
    static void setDiscoveryHooks(const DiscoveryHooks& hooks);
    /// The hooks later loads use.
    static DiscoveryHooks discoveryHooks();

    /// The editor's catalog of module component types: one object per type in
    /// id order ("id", "name", "module", "version", "flags", "fields"), from the
    /// entity's scene scope, or the current project without an entity. [] off
    /// the scene execution thread.
    static nlohmann::json catalog(Entity* entity = nullptr);
    /// Service ids and versions of the current project with their table sizes,
    /// in (id, version) order.
    struct ServiceInfo {
        std::string id;
        uint32_t version = 0;
        uint64_t size = 0;
    };
    static std::vector<ServiceInfo> services();
    /// Library paths of the current project's loaded modules, by module id.
    static std::vector<std::pair<std::string, std::string>> loadedModules();
    /// (registration query, component id) of every registration of the current
    /// project's types, in the loader's query order, then by component id.
    static std::vector<std::pair<std::string, std::string>> registrations();

    /// Publishes a module component type, so restored records of its type id
    /// get a module instance. False for a null type, a type id that is not a
    /// dotted identifier, or one already published. `clear` drops them all.
    static bool registerComponentType(std::shared_ptr<const GameComponentType> type);
    /// Withdraws the type published under `typeId`; components made from it keep it.
    static void unregisterComponentType(const std::string& typeId);
    /// The published type of `typeId`, or null.
    static std::shared_ptr<const GameComponentType> findComponentType(const std::string& typeId);

    /// Which records one restore pass handles, by what their types provide.
    enum class RestorePhase : int {
        All = 0,
        HealthProviders = 1,
        RegionalDamage = 2,
        ActorDrivers = 3,
        /// Every other type, and records whose type is not loaded.
        Others = 4,
    };

    /// The entity's game components as a "GameComponents" array, one record
    /// per component in attach order; empty for null or none. Passes on the
    /// components' save errors.
    static nlohmann::json save(Entity* entity, bool runtimeState);
    /// The entity's game components as inspection records (`GameComponent::inspect`), in attach order;
    /// empty for null or none. Passes on the components' save errors.
    static nlohmann::json inspect(Entity* entity);

    /// Syntax check of a "GameComponents" array; consults no component type.
    /// Clears `error` first; on false it names the first problem.
    static bool validate(const nlohmann::json& gameComponents, std::string& error);

    /// Throws `std::runtime_error` "Undeclared or wrong-kind asset reference in
    /// <type>: <id>" for an asset reference that the module asset catalog does
    /// not declare with that kind.
    static void validateAssetReferences(Entity* entity, const nlohmann::json& gameComponents);

    /// Records that game modules derive from the entity's built-in records
    /// through their scene-authoring aliases; null when there are none.
    /// `claimedKeys` receives the record keys the aliases took over.
    static nlohmann::json authoringAliasRecords(
        Entity* entity, const nlohmann::json& components, std::vector<std::string>& claimedKeys);

    /// Restores the entity's game components from `records` for one phase:
    /// existing components get the record applied, missing ones are attached.
    /// Throws `std::runtime_error` for an entity without a scene ("Game
    /// components require a world"), records that fail `validate` (its text)
    /// or a record a component refuses ("Cannot restore fields for <type>").
    static void restore(Entity* entity, const nlohmann::json& records, RestorePhase phase, bool runtimeState);

    /// Rewrites the plain entity references (fields of kind entity) of every
    /// record of a "GameComponents" array through `remap` (old -> new UUID
    /// text; upper-case hexadecimal is matched by its lower-case form). With
    /// `clear` set a reference the table does not hold becomes "". Records of
    /// types loaded at their current schema use the type's fields, others their
    /// "entityReferences" metadata. Never fails; other values are left alone.
    static void remapEntityReferences(Entity* entity, nlohmann::json& gameComponents,
        const std::unordered_map<std::string, std::string>& remap, bool clear);

    /// Rewrites entity references inside the records that module authoring
    /// aliases take over from built-in components. Returns at once without a
    /// scene, for a non-object `components` or an empty table.
    static void remapReplacedAuthoringReferences(Entity* entity, nlohmann::json& components,
        const std::unordered_map<std::string, std::string>& remap);

    /// The entity's first live game component whose type keeps a journal, when
    /// the entity resolves through its module handle to itself and lies in a
    /// live scene with no pending destroy up its parent chain; else null.
    static GameComponent* journal(Entity* entity);

    /// True when a live game component of the entity registered a checkpoint
    /// import of the native record `key`.
    static bool handlesCheckpointImport(const Entity& entity, std::string_view key);

    /// Opens (stage 0) or closes (stage 1) a runtime restore of the scene: the
    /// runtime-restore callback of every game component of its live entities
    /// runs with the stage; at stage 1 components whose policy asks for it are
    /// disabled first. False for a null scene, another stage, off the scene
    /// execution thread, or when any component failed (the others still run).
    static bool runtimeRestore(Scene* scene, int stage);

    /// Converts the named records of an older checkpoint into runtime records
    /// of the entity's game components (those the "GameComponents" array of
    /// `components` does not cover) and applies them. False off the scene
    /// execution thread, without a scene, for a non-object, an entity modules
    /// may not change, or a malformed or refused record.
    static bool restoreLegacyRuntime(Entity* entity, const nlohmann::json& components, bool active);

    /// Lets the entity's game components with a checkpoint import take their
    /// records from `components`. False off the scene execution thread, without
    /// a scene, for a non-object, or when an import or its record is refused.
    static bool restoreCheckpointImports(Entity& entity, const nlohmann::json& components);

    /// Lets every collectible game component of the scene restore its collected
    /// state; stops at the first refusal with false. False for a null scene or
    /// off the scene execution thread.
    static bool restoreCollectibles(Scene* scene, bool legacy);

    /// Forgets the module entity handle of the entity. The module host installs
    /// it as the entities' destroyed hook.
    static void forgetEntity(Entity* entity);

    /// The entity's game component of that persistent type id, or null (also for
    /// a null entity); removal requests are not looked at.
    static GameComponent* find(Entity* entity, const std::string& typeId);
    /// Attaches a game component of the loaded type `typeId` built from `fields`
    /// (a JSON object) at the type's schema version. An existing component of the
    /// type is returned for empty `fields` when it has a module instance and no
    /// removal request; otherwise null. Null without a scene, off the scene
    /// execution thread, for a type that is not loaded, a record the instance
    /// refuses or an entity module code may no longer change.
    static GameComponent* add(Entity* entity, const std::string& typeId, const nlohmann::json& fields);

    /// The entity's first game component with inventory stock callbacks that is live, for an entity
    /// that is not editor-only, lies in a scene and is not destroyed; else null.
    static GameComponent* inventoryStock(Entity* entity);
    /// The entity's inventory stock, added when missing: the scene's one type with inventory records
    /// (null when there is none or more than one), plus its module's one journal type when the entity
    /// has no live journal yet. Null without a scene or off the scene execution thread.
    static GameComponent* addInventoryStock(Entity* entity);

    /// The entity's provider of a role: the first game component in attach order that is neither
    /// destroyed nor pending removal and has an instance whose type provides the role (for the runtimes:
    /// owns one); null for none or a null entity.
    static GameComponent* firstPersonViewOwner(const Entity* entity);
    static GameComponent* firstPersonLocomotionOwner(const Entity* entity);
    static GameComponent* thirdPersonDriverOwner(const Entity* entity);
    static GameComponent* regionalDamageOwner(const Entity* entity);
    static GameComponent* skeletalRigOwner(const Entity* entity);
    /// The hit reaction profile of the entity's regional damage owner; the built-in one when that owner's
    /// type has none, no component qualifies or the entity is null.
    static const SVRegionalHitReactionProfile& regionalHitReactionProfile(const Entity* entity);
    /// For the editor: the id of the one component type of the entity's scene that provides the role
    /// (for actions: declares a component action of exactly `action`). Empty when none or several do,
    /// for a null entity, one without a scene, an empty action, or off the scene execution thread.
    static std::string uniqueFirstPersonViewType(const Entity* entity);
    static std::string uniqueFirstPersonLocomotionType(const Entity* entity);
    static std::string uniqueThirdPersonDriverType(const Entity* entity);
    static std::string uniqueTypeWithAction(const Entity* entity, const std::string& action);
    /// The entity's first game component that owns an actor driver and is neither destroyed nor
    /// marked for removal; null otherwise (also for a null entity).
    static GameComponent* actorDriverOwner(Entity* entity);
    /// The one component type of the entity's scene that registers an actor driver; empty when none or
    /// several do, without an entity or scene, and off the scene execution thread.
    static std::string uniqueActorDriverType(Entity* entity);
    /// The item-use component a handle names: its entity living, not editor-only, active up its parents;
    /// the first component of that id an enabled game component with a module instance, not destroyed
    /// nor pending removal, whose type registers item uses. Else null.
    static GameComponent* itemUse(const SVComponentHandle& handle);
    /// Role resolvers of the interaction features: the game component behind the handle when its entity
    /// passes owner resolution, is not editor-only and is active in hierarchy, and the component is
    /// enabled, not marked for removal, holds its module instance, is not destroyed and registers the
    /// role's callbacks; readables, boards and instruments also need the interaction callbacks. Null
    /// otherwise. A collectible resolved without `requireActive` may be disabled or inactive.
    static GameComponent* readable(const SVComponentHandle& handle);
    static GameComponent* board(const SVComponentHandle& handle);
    static GameComponent* instrument(const SVComponentHandle& handle);
    static GameComponent* doorway(const SVComponentHandle& handle);
    static GameComponent* collectible(const SVComponentHandle& handle, bool requireActive);
    /// The interaction-ready component behind a handle: its entity lives, is not editor-only and is
    /// active with all its ancestors; the component is an enabled game component, not pending removal,
    /// with an instance, not destroyed, whose type registers interaction describe and execute. Else null.
    static GameComponent* interaction(const SVComponentHandle& handle);
    /// The scene's interaction list in creation order (handles of components whose type interacts;
    /// not all of them need be ready); empty for a scene without one.
    static std::vector<SVComponentHandle> interactionList(const Scene* scene);
    /// The device component behind a handle: the first component of the handle's entity with its component
    /// id, when that is a game component with an instance, not destroyed, with both device callbacks. Unless
    /// `anyState`, the entity must also be living and active in its hierarchy and the component enabled and
    /// not pending removal. Never for an editor-only entity.
    static GameComponent* device(const SVComponentHandle& handle, bool anyState);
};

} // namespace Solvarin
