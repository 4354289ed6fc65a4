#pragma once

#include <nlohmann/json.hpp>

namespace Solvarin {

/// What portal visibility writes for a GPU memory snapshot of one frame: the residency context, the cell and
/// portal records, and the per-entity membership objects keyed by entity UUID text. The snapshot's frame
/// diagnostics carry these four values first, in this order, and texture residency adds to the context.
struct PortalVisibilityDiagnostics {
    /// "portal_status", "camera_root_cells", "preload_follows_closed_portals".
    nlohmann::json residencyContext = nlohmann::json::object();
    /// One object per cell, in cell order.
    nlohmann::json cells = nlohmann::json::array();
    /// One object per usable portal, in portal order.
    nlohmann::json portals = nlohmann::json::array();
    /// Entity UUID text to its membership object.
    nlohmann::json entities = nlohmann::json::object();
};

} // namespace Solvarin
