#pragma once

#include "Scene/Component.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <string>

namespace Solvarin {

/// A rectangular opening between two visibility cells, in the entity's local
/// XY plane at the z of `center`, facing local +Z. Scene execution thread only.
class VisibilityPortal : public Component {
    SOLVARIN_COMPONENT_TYPE(VisibilityPortal)

public:
    Math::Vector3 center {0.0f, 0.0f, 0.0f};
    /// Width (local X) and height (local Y).
    Math::Vector2 size {2.0f, 2.5f};
    /// Authored open state.
    bool open = true;
    /// May also be passed from cell B to cell A.
    bool twoSided = true;
    /// Missing cell links are found from the cells next to the portal.
    bool autoLink = true;
    /// UUID text of the cell entity behind the portal (local -Z).
    std::string cellA;
    /// UUID text of the cell entity in front of the portal (local +Z).
    std::string cellB;
    /// UUID text or name of the entity whose doors open and close the portal.
    std::string blockerEntity;
    /// Metres along the normal at which linked cells are sought, 0.05..3.
    float autoLinkDistance = 0.35f;
};

} // namespace Solvarin
