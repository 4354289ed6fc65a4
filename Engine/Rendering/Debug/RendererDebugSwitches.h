#pragma once

// The editor's debug switches the renderer keeps (Rendering/Debug/RendererDebugSwitches.cpp).

namespace Solvarin {

/// Shadow overlays and light gizmos; all off until set.
struct RendererDebugSwitches {
    /// The atlas tiles in the lighting system's gizmos.
    bool drawShadowAtlas = false;
    /// Light gizmos in authoring views, with the cascade boxes while `drawCascades` is on.
    bool drawLightGizmos = false;
    bool drawCascades = false;
    /// Offered to the editor; no pass reads it yet.
    bool drawPointFrusta = false;
};

} // namespace Solvarin
