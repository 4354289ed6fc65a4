#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector3.h"

#include <string>
#include <vector>

namespace Solvarin {

/// Merged, simplified stand-in for a group of entities, drawn within a range
/// of level of detail. Its mesh is the entity's `MeshRenderer` mesh.
class HLODProxy : public Component {
    SOLVARIN_COMPONENT_TYPE(HLODProxy)

public:
    /// Distance from the view at which the proxy takes over from its sources:
    /// `lodEnd` when it lies clearly beyond `lodStart`, else `lodStart`.
    float switchDistance() const;
    /// True when the proxy's own switch is on and `distance` (metres from the
    /// view to the proxy mesh's bounds centre) has reached the switch
    /// distance; a NaN distance never shows it.
    bool showsAt(float distance) const;
    /// True when the proxy replaces its sources for a view at `viewPosition`
    /// (world space): its entity is active in the hierarchy, it has an
    /// enabled `MeshRenderer` with a render mesh, and the distance to that
    /// renderer's world bounds centre passes `showsAt`. False without an entity.
    bool isShownFrom(const Math::Vector3& viewPosition) const;

    /// UUID texts of the entities the proxy stands in for.
    std::vector<std::string> sources;
    float lodStart = 0.0f;
    float lodEnd = 0.0f;
    /// The proxy's own switch, apart from the component's enabled state.
    bool enabled = true;
};

} // namespace Solvarin
