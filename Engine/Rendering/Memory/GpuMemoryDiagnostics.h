#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <unordered_map>

namespace Solvarin {

/// The texture-residency diagnostics of one frame that took a GPU memory report request: made by the frame,
/// filled while it evaluates portal visibility (the residency context, cell, portal and entity records)
/// and texture residency, read by `GpuMemoryReport::dumpSnapshot` and dropped with the frame.
/// The context's "camera_frustum" (planes of four numbers: normal x, y, z and distance) feeds the frustum
/// test of scene component references, its "material_residency_suspended_for_quality_preload" the coverage.
struct GpuMemoryDiagnostics {
    /// "portal_status", "camera_root_cells", "preload_follows_closed_portals", then texture residency's keys.
    nlohmann::json residencyContext = nlohmann::json::object();
    /// Cell records of portal visibility, in cell order.
    nlohmann::json cells = nlohmann::json::array();
    /// Portal records of portal visibility, one per usable portal, in portal order.
    nlohmann::json portals = nlohmann::json::array();
    /// Entity membership records keyed by entity UUID text.
    nlohmann::json entities = nlohmann::json::object();
    /// Residency policy by texture-object identity (the `Texture2D` address).
    std::unordered_map<uint64_t, nlohmann::json> texturePolicies;
};

struct TextureResidencyDiagnostics;

/// Folds texture residency's records of the frame into `diagnostics`: its context keys over the context, its
/// entity keys into each entity's record, its policies under their texture-object identities.
void FoldResidencyDiagnostics(GpuMemoryDiagnostics& diagnostics, TextureResidencyDiagnostics residency);

} // namespace Solvarin
