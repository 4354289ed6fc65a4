#pragma once

// The editor's shadow overlays and light gizmos the renderer keeps. In the renderer's own floor, so that the
// editor's bridge can reach them.

namespace Solvarin {

/// Shadow overlays and light gizmos; all off until set. Owned by the `Renderer` (`debugSwitches()`); engine
/// thread only.
class RendererDebugSwitches {
public:
    /// Copied into the lighting system each frame, which then draws the atlas tiles in its gizmos.
    void setDebugDrawShadowAtlas(bool on) { m_drawShadowAtlas = on; }
    bool getDebugDrawShadowAtlas() const { return m_drawShadowAtlas; }
    /// While on, authoring views (the editor's scene view) queue the gizmos of the lights they gathered into
    /// the debug renderer, with the cascade boxes while `getDebugDrawCascades` is on. Off until set.
    void setDrawLightGizmos(bool on) { m_drawLightGizmos = on; }
    bool getDrawLightGizmos() const { return m_drawLightGizmos; }
    /// The light gizmos then include the cascade boxes.
    void setDebugDrawCascades(bool on) { m_drawCascades = on; }
    bool getDebugDrawCascades() const { return m_drawCascades; }
    /// Offered to the editor; no pass reads it yet.
    void setDebugDrawPointFrusta(bool on) { m_drawPointFrusta = on; }
    bool getDebugDrawPointFrusta() const { return m_drawPointFrusta; }

private:
    bool m_drawShadowAtlas = false;
    bool m_drawLightGizmos = false;
    bool m_drawCascades = false;
    bool m_drawPointFrusta = false;
};

} // namespace Solvarin
