#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <unordered_map>

namespace Solvarin {

/// The texture-residency diagnostics of one frame that took a GPU memory report request: made by the frame,
/// filled while it evaluates portal visibility and texture residency, read by
/// `Renderer::dumpGpuMemorySnapshot` and dropped with the frame.
struct GpuMemoryDiagnostics {
    /// Residency context; its "camera_frustum" (planes of four numbers: normal x, y, z and distance) feeds
    /// the frustum test of scene component references, and "material_residency_suspended_for_quality_preload"
    /// (bool) the entity coverage.
    nlohmann::json residencyContext = nlohmann::json::object();
    /// Cell records of portal visibility.
    nlohmann::json cells = nlohmann::json::array();
    /// Portal records of portal visibility.
    nlohmann::json portals = nlohmann::json::array();
    /// Entity records keyed by entity UUID text.
    nlohmann::json entities = nlohmann::json::object();
    /// Residency policy by texture-object identity (the `Texture2D` address).
    std::unordered_map<uint64_t, nlohmann::json> texturePolicies;
};

} // namespace Solvarin
