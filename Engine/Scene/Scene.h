#pragma once

#include "Core/UUID.h"
#include "Scene/GameplayNoise.h"
#include "Scene/SceneSettings.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Solvarin {

class Component;
class Entity;
class PhysicsWorld;
class Project;
class Renderer;
class Transform;

/// A named world owning its entities and their physics world. The entity list
/// never changes while anything iterates: creation, destruction and component
/// removal requested inside an iteration are applied when the outermost
/// iteration ends. Used only on the scene execution thread; no locks.
class Scene {
public:
    /// Queued removal, named by identity so a vanished target is dropped.
    struct ComponentRemoval {
        uint64_t entityUUID;
        uint64_t componentInstanceId;
    };

    /// Raises the iteration depth for its lifetime and ends the iteration on
    /// every exit, exceptions included, so a failed walk or load never leaves
    /// the depth raised. The closing flush runs on the same thread.
    class IterationScope {
    public:
        explicit IterationScope(Scene& scene);
        ~IterationScope();
        IterationScope(const IterationScope&) = delete;
        IterationScope& operator=(const IterationScope&) = delete;

    private:
        Scene& m_scene;
    };

    /// The module host's side of every scene, installed by the host when its
    /// code loads. Without it scenes register nowhere and the owner-thread
    /// phases always run.
    struct HostHooks {
        /// The scene may be addressed by module services (on creation and each entity creation).
        void (*bind)(Scene* scene) = nullptr;
        /// The scene is being torn down.
        void (*forget)(Scene* scene) = nullptr;
        /// True on the scene execution thread.
        bool (*onOwnerThread)() = nullptr;
    };
    static void installHostHooks(const HostHooks& hooks);
    /// The open project, or null; installed by the project manager.
    using ProjectSource = std::shared_ptr<Project> (*)();
    static void installProjectSource(ProjectSource source);
    /// The open project through the installed source; null without one.
    static std::shared_ptr<Project> currentProject();
    /// The engine's renderer, or null; installed by the engine. `applySettings` pushes into it.
    using RendererSource = Renderer* (*)();
    static void installRendererSource(RendererSource source);

    /// Active from construction; creates and initialises its physics world.
    /// Prints "Scene created: <name>" (not for "ModelCache").
    explicit Scene(const std::string& name);
    /// Destroys every entity, shuts the physics world down, prints "Scene destroyed: <name>".
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    UUID getUUID() const { return m_uuid; }
    const std::string& getName() const { return m_name; }
    /// Renames the scene (a loaded document carries its own name).
    void setName(const std::string& name) { m_name = name; }
    const std::string& getFilePath() const { return m_filePath; }
    void setFilePath(const std::string& path) { m_filePath = path; }
    bool isActive() const { return m_active; }
    bool isTearingDown() const { return m_tearingDown; }
    int32_t getIterationDepth() const { return m_iterationDepth; }
    /// Owned by the scene; null never after construction.
    PhysicsWorld* getPhysicsWorld() const { return m_physicsWorld.get(); }

    // Entity creation: each returns the new entity (owned by the scene), or null
    // while tearing down. Inside an iteration the entity waits in the pending
    // creates but is created and enabled at once.
    Entity* createEntity(const std::string& name);
    Entity* createInactiveEntity(const std::string& name);
    Entity* createEntityWithUUID(UUID uuid, const std::string& name);
    Entity* createInactiveEntityWithUUID(UUID uuid, const std::string& name);
    Entity* createEntityWithState(const std::string& name, bool active);
    Entity* createEntityWithUUIDState(UUID uuid, const std::string& name, bool active);
    /// Always lands in the pending creates; joins at the next flush.
    Entity* createDeferredEntity(const std::string& name);

    // Destruction and removal.
    /// Hooks run at once (children first); deletion waits for the outermost
    /// iteration end (immediate outside an iteration). Null is ignored.
    void destroyEntity(Entity* entity);
    void destroyEntity(UUID uuid);
    /// Queues destruction for the end of the iteration; false when refused.
    bool requestDestroyEntity(Entity* entity);
    /// Queues a component removal; false when refused (transform, foreign,
    /// already queued, entity dying, tearing down).
    bool requestRemoveComponent(Entity* entity, Component* component);
    /// Destroys and deletes every entity; the scene keeps name, settings and world.
    void destroyAllEntities();

    // Iteration bracket.
    void beginIteration() { ++m_iterationDepth; }
    /// Lowers the depth; at 0 runs the flush.
    void endIteration();
    void flushComponentRemovals();
    void flushDestroyRequests();
    void flushPendingDestroys();
    void flushPendingCreates();

    // Queries.
    bool isPendingDestroy(const Entity* entity) const;
    /// False when `isPendingDestroy` is false for every entity.
    bool hasPendingDestroys() const { return !m_pendingDestroySet.empty() || !m_destroyRequestSet.empty(); }
    Entity* findEntity(UUID uuid) const;
    Entity* findEntityByName(const std::string& name) const;
    std::vector<Entity*> findEntitiesWithTag(const std::string& tag) const;
    /// Live entities whose transform has no parent.
    std::vector<Entity*> getRootEntities() const;
    /// Live entities then pending creates: a copy safe to iterate while creating.
    void snapshotEntities(std::vector<Entity*>& out) const;
    const std::vector<std::unique_ptr<Entity>>& getEntities() const { return m_entities; }
    /// Where a live entity stands in the scene order; none for one pending or not in this scene.
    std::optional<size_t> entityIndex(const Entity* entity) const;
    /// Moves a live entity to `index` of the scene order (the end when past it), the others keeping their
    /// order; false for an entity not live here and while an iteration runs.
    bool moveEntity(Entity* entity, size_t index);

    /// Activates or deactivates the scene's entities (own-active ones).
    void setActive(bool active);

    // Phases; each runs inside an iteration bracket over the entities present
    // at its start and does nothing while the scene is inactive.
    /// `onSceneActivated` on every own-active entity.
    void OnCreate();
    /// `OnDisable` of the enabled components of every own-active entity.
    void OnDestroy();
    /// Captures the authored baseline once, then starts entities not yet started.
    void OnStart();
    /// Update, post-animation, late-update and end-of-frame sweeps.
    void OnUpdate(float dt);
    void OnFixedUpdate(float dt);
    /// One `PhysicsWorld::update(dt, true)`; no bracket.
    void OnFixedPhysicsUpdate(float dt);
    /// Owner thread only.
    void prepareRenderData();
    /// Owner thread only.
    void OnPresentationUpdate(float dt);
    /// Editor-only entities, skinned-mesh previews and previewed volume effects.
    void OnEditorUpdate(float dt);
    /// Flushes deferred work and stores each transform's previous world matrix.
    void beginFrame();

    // Documents and settings.
    /// Saves the scene document; on success remembers the path. Prints
    /// "Scene serialization failed: <path>" on failure.
    bool serialize(const std::string& path);
    /// Loads the scene document (clearing the scene first); on success remembers
    /// the path and, when active, applies the settings. Prints "Scene
    /// deserialization failed: <path>" on failure, also when the reader raises;
    /// the reader's error then follows the path (": <reason>"), or goes to
    /// `failure` when given, for the caller to tell (empty when the reader gave
    /// false without raising). False when the file could not be read.
    bool deserialize(const std::string& path, std::string* failure = nullptr);
    SceneSettings& getSettings() { return m_settings; }
    const SceneSettings& getSettings() const { return m_settings; }
    void setSettings(const SceneSettings& settings) { m_settings = settings; }
    /// Pushes environment, grading and quality into the engine's renderer and
    /// shadow settings into the lights.
    void applySettings();
    /// The quality record `applySettings` uses: the scene's own when it
    /// overrides the project, else the open project's default render profile,
    /// else the scene's own.
    SceneQualitySettings resolveQualitySettings() const;

    GameplayNoiseBuffer& getGameplayNoise() { return m_gameplayNoise; }

    /// Set by the module view services once a module made a projected decal here; the renderer then warms
    /// the decal variants of its pipelines.
    bool projectedDecalsUsed = false;
    /// OR-ed with the wound feature bits (0x28) when a module adds a skinned-mark binding.
    uint8_t skinnedMarkFeatureBits = 0;

    // Authored baseline.
    void captureRuntimeAuthoredBaseline();
    void restoreDestroyedAuthoredEntity(UUID uuid);
    const std::unordered_set<UUID>& getDestroyedAuthored() const { return m_destroyedAuthored; }

private:
    friend class Transform;

    /// Files a transform whose previous matrix is due for capture; sets its slot.
    void queueCapture(Transform* transform);
    /// Empties a slot of the capture queue.
    void dropCapture(uint32_t slot);
    void compactCaptureQueue();

    /// Where an entity's pass stands after one call of a hook list.
    struct HookResume {
        uint32_t entityIndex;
        uint32_t componentIndex;
        /// The entity's component count when its pass began.
        uint32_t componentCount;
    };
    /// Every call a per-frame pass of one hook makes, in pass order, while
    /// `Component::frameStateVersion` stays at `version`. Rebuilt when it moves,
    /// never while a pass runs over it.
    struct HookList {
        /// Apart from `resume`, so the passes stream only the pointers.
        std::vector<Component*> components;
        std::vector<HookResume> resume;
        uint64_t version = ~uint64_t(0);
        /// False when the pass would do more than these calls (a start is due,
        /// early updates); the pass then walks the entities.
        bool usable = false;
        /// Passes running over the list (hooks may start nested passes).
        int32_t users = 0;
    };
    static constexpr int kHookListCount = 8;

    void flush();
    /// Calls `fn(entity)` for each entity present at the start that `filter` accepts.
    template<typename Filter, typename Fn> void sweep(Filter&& filter, Fn&& fn);
    /// The per-frame pass of `Hook` (a `Component::Hook*` bit): the hook list's
    /// calls while nothing changes, else what `sweep` with `entityCall` does.
    template<uint32_t Hook, typename Filter, typename EntityCall, typename ComponentCall>
    void hookSweep(Filter filter, float dt, EntityCall&& entityCall, ComponentCall&& componentCall);
    /// The hook list of `hook`, rebuilt when the frame state moved; null when
    /// the pass must walk the entities.
    HookList* hookList(uint32_t hook);
    /// True when the start pass would do nothing: every entity it reaches is
    /// created, started and has no start due.
    bool startPassIdle();

    UUID m_uuid;
    std::string m_name;
    std::string m_filePath;
    bool m_active = true;
    SceneSettings m_settings;
    std::unique_ptr<PhysicsWorld> m_physicsWorld;
    GameplayNoiseBuffer m_gameplayNoise;
    std::vector<std::unique_ptr<Entity>> m_entities;
    std::vector<std::unique_ptr<Entity>> m_pendingCreates;
    std::unordered_map<UUID, Entity*> m_uuidIndex;
    std::vector<Entity*> m_pendingDestroys;
    std::unordered_set<const Entity*> m_pendingDestroySet;
    std::vector<UUID> m_destroyRequests;
    std::unordered_set<UUID> m_destroyRequestSet;
    std::vector<ComponentRemoval> m_componentRemovals;
    std::unordered_set<UUID> m_authoredBaseline;
    std::unordered_set<UUID> m_destroyedAuthored;
    bool m_baselineCaptured = false;
    int32_t m_iterationDepth = 0;
    bool m_tearingDown = false;
    HookList m_hookLists[kHookListCount];
    /// Transforms of this scene's entities whose previous matrix is due for
    /// capture; dropped ones leave holes until the queue is compacted.
    std::vector<Transform*> m_captureQueue;
    size_t m_captureHoles = 0;
    bool m_capturing = false;
    uint64_t m_startIdleVersion = ~uint64_t(0);
    bool m_startIdle = false;
};

} // namespace Solvarin
