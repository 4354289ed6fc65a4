#pragma once

#include "Core/Math/Vector3.h"
#include "Core/UUID.h"
#include "Physics/PhysicsContact.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Solvarin {

class Entity;
class Scene;

/// Rigid-body world of one scene: owned by the scene, used on its thread.
/// Keeps the queued body rebuilds, the fixed-step clock, the ragdoll table and
/// the contact events waiting for delivery. Scenes and entities are only named
/// here: the owning scene hands the events on to its entities.
class PhysicsWorld {
public:
    /// Which hook a recorded contact event goes to.
    enum class ContactHook : int32_t {
        CollisionEnter,
        CollisionStay,
        CollisionExit,
        TriggerEnter,
        TriggerStay,
        TriggerExit
    };

    /// One recorded contact event.
    struct ContactEvent {
        UUID receiver;
        ContactHook hook;
        PhysicsContact contact;
    };
    /// Hands recorded events, in order, to the owning scene's entities.
    using ContactDelivery = void (*)(Scene& owner, const std::vector<ContactEvent>& events);

    /// Bound to its owning scene, which delivers the contact events through
    /// `deliver`; call `initialize` before use.
    PhysicsWorld(Scene* scene, ContactDelivery deliver);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    /// Makes the world ready; false on failure.
    bool initialize();
    /// Drops bodies, ragdolls and queued events; the world is no longer ready.
    void shutdown();
    bool isInitialized() const { return m_initialized; }

    Scene* getScene() const { return m_scene; }
    const Math::Vector3& getGravity() const { return m_gravity; }
    void setGravity(const Math::Vector3& gravity) { m_gravity = gravity; }
    /// Seconds per simulation step (1/60 by default).
    float getFixedTimeStep() const { return m_fixedTimeStep; }
    void setFixedTimeStep(float step) { m_fixedTimeStep = step; }
    bool debugDrawEnabled = false;

    /// Queues the body of the entity with that UUID for rebuild at the next flush.
    void queueBodyRebuild(UUID entity);
    /// True while a rebuild of that entity is queued.
    bool isRebuildPending(UUID entity) const { return m_pendingRebuild.count(entity) != 0; }
    /// Applies queued body rebuilds.
    void flushPending();
    /// Moves editor bodies to their entities' transforms.
    void syncEditorBodies();
    /// When ready: flushes rebuilds; with simulate false only syncs editor bodies;
    /// with simulate true runs up to four fixed steps from the accumulated time,
    /// then delivers contact events.
    void update(float dt, bool simulate);
    /// Steps run by `update` since construction.
    uint64_t getStepCount() const { return m_stepCount; }

    /// Registers a ragdoll owned by an entity; returns its id (never 0).
    uint64_t addRagdoll(const Entity* owner);
    /// Removes and frees one ragdoll; unknown ids are ignored.
    void destroyRagdoll(uint64_t id);
    /// Ids of every ragdoll the entity owns.
    std::vector<uint64_t> ragdollsOf(const Entity* owner) const;

    /// Records a contact event for the receiving entity, delivered by
    /// `dispatchContactEvents`.
    void recordContactEvent(UUID receiver, ContactHook hook, const PhysicsContact& contact);
    /// Hands the recorded events in order to the owner's delivery, which passes
    /// each to its receiver (receivers gone meanwhile are skipped). Without an
    /// owner or delivery the events stay queued.
    void dispatchContactEvents();

private:
    Scene* m_scene;
    ContactDelivery m_deliver;
    std::unordered_set<UUID> m_pendingRebuild;
    Math::Vector3 m_gravity {0.0f, -9.81f, 0.0f};
    float m_fixedTimeStep = 1.0f / 60.0f;
    float m_accumulator = 0.0f;
    bool m_initialized = false;
    uint64_t m_stepCount = 0;
    uint64_t m_nextRagdollId = 1;
    std::unordered_map<uint64_t, const Entity*> m_ragdolls;
    std::vector<ContactEvent> m_contactEvents;
};

} // namespace Solvarin
