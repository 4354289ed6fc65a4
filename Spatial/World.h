#pragma once

#include "ForbiddenContactListener.h"
#include "Physics/Backend/BackendWorld.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin::Spatial {

struct SceneSpec;

/// The physics world of one episode: the backend world with one body per box, the
/// body-to-box tables and the forbidden-contact listener. Replaced by every reset.
class World {
public:
    static constexpr uint32_t MaxBodies = 256;

    /// Builds the bodies of `scene` with the spawn jitter drawn from `seed`. Throws
    /// std::runtime_error("Jolt body capacity exceeded") when a body is refused.
    World(const SceneSpec& scene, uint64_t seed);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    PhysicsBackend::BackendWorld& physics() { return *m_physics; }
    const PhysicsBackend::BackendWorld& physics() const { return *m_physics; }
    /// Physics body of box `index`.
    PhysicsBackend::BodyId body(uint32_t index) const { return m_bodies[index]; }
    /// Box index of a physics body (through its low 23 bits).
    uint32_t boxIndex(PhysicsBackend::BodyId body) const
    {
        return m_boxOfBody[body.index() & (MaxBodies - 1)];
    }
    /// Forbidden box the agent touched, 0 when none.
    uint32_t contactEntity() const { return m_listener ? m_listener->contactEntity() : 0; }
    /// Records a forbidden box overlapping the agent at its current pose.
    void checkForbiddenOverlap();

    /// The spawn-jitter draw: SplitMix64 step, top 24 bits mapped to [-1, 1).
    static float drawJitter(uint64_t& state);

private:
    const SceneSpec& m_scene;
    std::unique_ptr<ForbiddenContactListener> m_listener;
    std::unique_ptr<PhysicsBackend::BackendWorld> m_physics;
    std::vector<PhysicsBackend::BodyId> m_bodies;
    std::array<uint32_t, MaxBodies> m_boxOfBody {};
    uint32_t m_agentIndex = 0;
    std::vector<PhysicsBackend::ShapeHit> m_hits;
};

} // namespace Solvarin::Spatial
