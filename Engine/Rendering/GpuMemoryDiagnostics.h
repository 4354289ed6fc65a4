#pragma once

#include "Rendering/PortalVisibilityDiagnostics.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <unordered_map>

namespace Solvarin {

/// The texture-residency diagnostics of one frame that took a GPU memory report request: made by the frame,
/// filled while it evaluates portal visibility (the residency context, cell, portal and entity records it
/// inherits) and texture residency, read by `Renderer::dumpGpuMemorySnapshot` and dropped with the frame.
/// The context's "camera_frustum" (planes of four numbers: normal x, y, z and distance) feeds the frustum
/// test of scene component references, its "material_residency_suspended_for_quality_preload" the coverage.
struct GpuMemoryDiagnostics : PortalVisibilityDiagnostics {
    /// Residency policy by texture-object identity (the `Texture2D` address).
    std::unordered_map<uint64_t, nlohmann::json> texturePolicies;
};

} // namespace Solvarin
