#pragma once

#include "SolvarinSpatial.h"
#include "SpatialMath.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Solvarin::Spatial {

class World;

/// One configured sensor camera: ray-cast colour, depth, semantic and entity images,
/// cached until the simulation state changes. Owned by its instance's slot.
class Camera {
public:
    static constexpr uint64_t PixelBudget = 1048576;

    /// Checks `config` (texts of the camera rules, as std::invalid_argument).
    /// `otherPixels` counts the other slots; `states` are sorted by id for the anchor look-up.
    /// Returns the anchor's box index, if any.
    static std::optional<uint32_t> validate(const SVSpatialCameraConfig& config, uint64_t otherPixels,
        const std::vector<SVSpatialEntityState>& states);

    /// Builds a camera from a validated config; allocates its enabled buffers.
    Camera(uint32_t id, const SVSpatialCameraConfig& config, std::optional<uint32_t> anchor);

    /// Renders when stale; otherwise does nothing.
    void render(const World& world, const std::vector<SVSpatialEntityState>& states);
    void markStale() { m_stale = true; }
    bool isStale() const { return m_stale; }
    /// Counters back to 0 (at every reset).
    void resetTelemetry();
    void countRead() { ++m_telemetry.reads; }

    /// Fills the version and offsets 8..79 of `view`.
    void fillView(SVSpatialCameraView& view, uint64_t tick, uint64_t stateHash) const;
    const SVSpatialCameraTelemetry& telemetry() const { return m_telemetry; }
    uint64_t pixels() const { return uint64_t(m_config.width) * m_config.height; }

private:
    uint32_t m_id;
    SVSpatialCameraConfig m_config;
    std::optional<uint32_t> m_anchor;
    Vec3 m_forward;
    Vec3 m_right;
    Vec3 m_up;
    float m_tanV = 0.0f;
    float m_tanH = 0.0f;
    bool m_stale = true;
    SVSpatialCameraTelemetry m_telemetry {};
    std::vector<uint8_t> m_colour;
    std::vector<float> m_depth;
    std::vector<uint32_t> m_semantic;
    std::vector<uint32_t> m_entity;
};

} // namespace Solvarin::Spatial
