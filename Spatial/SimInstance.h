#pragma once

#include "Camera.h"
#include "SceneSpec.h"
#include "SolvarinSpatial.h"
#include "World.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Solvarin::Spatial {

/// One simulation: the scene, its episode world, the entity states, feedback,
/// telemetry and 16 camera slots. No lock: one thread at a time. Every failing
/// operation throws (std::invalid_argument for bad requests, std::runtime_error for
/// physics failures) and leaves the instance as it was, except a failed physics update.
class SimInstance {
public:
    static constexpr uint32_t CameraSlots = 16;

    /// Builds the instance and resets it with seed 0; cameras are installed by the caller.
    SimInstance(SceneSpec scene, const SVSpatialSimConfig& config);
    virtual ~SimInstance();

    /// Builds a new world and starts an episode.
    void reset(uint64_t seed);
    /// Runs up to `substeps` substeps (already checked), stopping when the episode ends.
    void step(int substeps);
    /// Adds an impulse to box `index` (a dynamic box; checked by the caller).
    void applyImpulse(uint32_t index, const Vec3& impulse);
    /// Box index of entity `id` by linear search, or none.
    std::optional<uint32_t> findEntity(uint32_t id) const;
    bool isDynamic(uint32_t index) const { return m_scene.bodies[index].mass > 0.0f; }

    /// Validates and installs a camera in slot `id` (1..16), replacing the old one.
    void setCamera(uint32_t id, const SVSpatialCameraConfig& config);
    void clearCamera(uint32_t id) { m_cameras[id - 1].reset(); }
    Camera* camera(uint32_t id) { return m_cameras[id - 1].get(); }
    bool hasCamera() const;
    /// Renders every stale camera in slot order.
    void renderCameras();
    /// Renders one camera when stale.
    void renderCamera(Camera& camera) { camera.render(*m_world, m_states); }

    const SVSpatialSimConfig& config() const { return m_config; }
    const SVSpatialStepFeedback& feedback() const { return m_feedback; }
    /// Telemetry with the state hash of the current state.
    const SVSpatialTelemetry& telemetry();
    /// Hash of the current state.
    uint64_t stateHash() { return telemetry().state_hash; }
    void countViewRead() { m_telemetry.view_reads += 1; }
    void countBytesCopied(uint64_t bytes) { m_telemetry.bytes_copied += bytes; }
    const std::vector<SVSpatialEntityState>& states() const { return m_states; }
    bool isTerminal() const { return m_feedback.done != 0; }
    /// True after a failed physics update until the next reset: the world is then
    /// out of step with the states and the hash, so steps and actions are refused.
    bool needsReset() const { return m_physicsFailed; }

private:
    void refresh();
    void checkEpisodeEnd();
    void computeHash();
    void invalidateHash() { m_hashStale = true; }
    void applyStaticMoves();

    SceneSpec m_scene;
    SVSpatialSimConfig m_config;
    std::unique_ptr<World> m_world;
    std::vector<SVSpatialEntityState> m_states;
    SVSpatialStepFeedback m_feedback {};
    SVSpatialTelemetry m_telemetry {};
    uint64_t m_seed = 0;
    size_t m_moveCursor = 0;
    std::array<std::unique_ptr<Camera>, CameraSlots> m_cameras;
    bool m_physicsFailed = false;
    // The hash is a pure function of the current state, so it is computed when first
    // read after a change rather than after every substep; readers see the same values.
    bool m_hashStale = true;
};

} // namespace Solvarin::Spatial

/// The exported opaque handle is the instance itself.
struct SVSpatialSimInstance final : public Solvarin::Spatial::SimInstance {
    using SimInstance::SimInstance;
};
