#pragma once

// The editor's debug switches the renderer keeps (Rendering/Debug/RendererDebugSwitches.cpp).

namespace Solvarin {

/// Shadow overlays and light gizmos; all off until set.
struct RendererDebugSwitches {
    bool drawShadowAtlas = false;
    bool drawLightGizmos = false;
    bool drawCascades = false;
    bool drawPointFrusta = false;
};

} // namespace Solvarin
