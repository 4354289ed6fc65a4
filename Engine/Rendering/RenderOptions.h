#pragma once

#include <cstdint>

namespace Solvarin {

/// A spatial capture a frame also records into (Rendering/Frame/SpatialCapture.h).
class SpatialCapture;

/// How one view of a scene is encoded: five one-byte flags in this order. Views take theirs from the
/// named constructors below.
struct RenderOptions {
    uint8_t gameView = 0;
    uint8_t postProcessing = 0;
    /// Calls the runtime UI overlay after the scene is encoded.
    uint8_t runtimeUIOverlay = 0;
    uint8_t editorOverlays = 0;
    uint8_t present = 1;

    /// The editor's scene view: editor overlays, no post-processing (0,0,0,1,1).
    static constexpr RenderOptions forSceneView() { return {0, 0, 0, 1, 1}; }
    /// The game view: post-processing, and the runtime UI overlay only while playing (1,1,playing,0,1).
    static constexpr RenderOptions forGameView(bool playing)
    {
        return {1, 1, static_cast<uint8_t>(playing ? 1 : 0), 0, 1};
    }
    /// The animation preview: drawn like the scene view (0,0,0,1,1).
    static constexpr RenderOptions forPreview() { return forSceneView(); }
};

} // namespace Solvarin
