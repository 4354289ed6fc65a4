#pragma once

#include <cstdint>

namespace Solvarin {

/// A spatial capture a frame also records into (Rendering/Frame/Capture/SpatialCapture.h).
class SpatialCapture;

/// How one view of a scene is encoded: five one-byte flags in this order. Views take theirs from the named
/// constructors below.
struct RenderOptions {
    /// Allows temporal upscaling (with dynamic resolution) and motion blur.
    uint8_t presentationEffects = 1;
    /// The view keeps frame-to-frame history: camera cuts, the stored previous camera, the frame index.
    uint8_t temporalHistory = 1;
    /// Calls the overlay callback after the frame-end stage.
    uint8_t runtimeOverlay = 0;
    /// Reduced-cost editor view: render scale at most 0.75, no multisampling, no costly screen effects.
    uint8_t authoringView = 0;
    /// Allows the two-phase GPU occlusion culling inside the depth prepass.
    uint8_t occlusionCulling = 1;

    /// `Renderer::render` and `renderScene(Scene*)`: (1,1,0,0,1).
    static constexpr RenderOptions defaults() { return {1, 1, 0, 0, 1}; }
    /// The editor's scene view: (0,0,0,1,1).
    static constexpr RenderOptions forSceneView() { return {0, 0, 0, 1, 1}; }
    /// The game view, with the overlay only while playing: (1,1,playing,0,1).
    static constexpr RenderOptions forGameView(bool playing)
    {
        return {1, 1, static_cast<uint8_t>(playing ? 1 : 0), 0, 1};
    }
    /// The animation preview: drawn like the scene view (0,0,0,1,1).
    static constexpr RenderOptions forPreview() { return forSceneView(); }
    /// A spatial camera capture: (0,0,0,0,1).
    static constexpr RenderOptions forSpatialCapture() { return {0, 0, 0, 0, 1}; }
};

} // namespace Solvarin
