#pragma once

#include "Core/UUID.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Solvarin {

class Component;
class Entity;
class PhysicsWorld;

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

    /// Active from construction; creates and initialises its physics world.
    /// Prints "Scene created: <name>" (not for "ModelCache").
    explicit Scene(const std::string& name);
    /// Destroys every entity, shuts the physics world down, prints "Scene destroyed: <name>".
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    UUID getUUID() const { return m_uuid; }
    const std::string& getName() const { return m_name; }
    const std::string& getFilePath() const { return m_filePath; }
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
    Entity* findEntity(UUID uuid) const;
    Entity* findEntityByName(const std::string& name) const;
    std::vector<Entity*> findEntitiesWithTag(const std::string& tag) const;
    /// Live entities whose transform has no parent.
    std::vector<Entity*> getRootEntities() const;
    /// Live entities then pending creates: a copy safe to iterate while creating.
    void snapshotEntities(std::vector<Entity*>& out) const;
    const std::vector<std::unique_ptr<Entity>>& getEntities() const { return m_entities; }

    /// Activates or deactivates the scene's entities (own-active ones).
    void setActive(bool active);

    // Authored baseline.
    void captureRuntimeAuthoredBaseline();
    void restoreDestroyedAuthoredEntity(UUID uuid);
    const std::unordered_set<UUID>& getDestroyedAuthored() const { return m_destroyedAuthored; }

private:
    void flush();

    UUID m_uuid;
    std::string m_name;
    std::string m_filePath;
    bool m_active = true;
    std::unique_ptr<PhysicsWorld> m_physicsWorld;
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
};

} // namespace Solvarin
