#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <vector>

namespace Solvarin {

/// An oriented box of the portal visibility graph: while the camera is inside
/// it, the renderer walks the portals from here. Scene execution thread only.
class VisibilityCell : public Component {
    SOLVARIN_COMPONENT_TYPE(VisibilityCell)

public:
    /// Box centre in the entity's local space.
    Math::Vector3 center {0.0f, 0.0f, 0.0f};
    /// Full box extents in local space.
    Math::Vector3 size {8.0f, 3.0f, 8.0f};
    /// Picks the camera cell when several boxes contain the camera.
    int32_t priority = 0;
    /// Always in the visible set, with its members counting as visible.
    bool alwaysVisible = false;
    /// Members may have their resources streamed out.
    bool streamResources = true;
    /// Portal hops preloaded from this cell while it is visible, 0..4.
    uint32_t preloadDepth = 1;
    /// Seconds before members' resources may be unloaded, 1..120.
    float unloadDelay = 8.0f;
    /// Kept for reflection capture authoring; portal visibility ignores them.
    std::vector<Math::Vector3> reflectionCapturePositions;
};

} // namespace Solvarin
