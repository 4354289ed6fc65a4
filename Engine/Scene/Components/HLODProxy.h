#pragma once

#include "Core/Component.h"

#include <string>
#include <vector>

namespace Solvarin {

/// Merged, simplified stand-in for a group of entities, drawn within a range
/// of level of detail. Its mesh is the entity's `MeshRenderer` mesh.
class HLODProxy : public Component {
    SOLVARIN_COMPONENT_TYPE(HLODProxy)

public:
    /// UUID texts of the entities the proxy stands in for.
    std::vector<std::string> sources;
    float lodStart = 0.0f;
    float lodEnd = 0.0f;
    /// The proxy's own switch, apart from the component's enabled state.
    bool enabled = true;
};

} // namespace Solvarin
