#pragma once

#include <cstddef>
#include <vector>

namespace Solvarin {

class Element;

/// Pointer hit testing over laid-out boxes.
class HitTest {
public:
    /// The children of `element` in paint order (later ones drawn over earlier
    /// ones): positioned boxes with a negative z-index, blocks in flow, inline
    /// content, positioned boxes with z-index auto or 0, then positive z-indices;
    /// document order within each.
    static std::vector<Element*> paintOrder(const Element& element);
    /// The topmost element at a view point at or below `root`: displayed,
    /// visible and taking pointer events, its border box holding the point, not
    /// clipped away by an ancestor that hides its overflow. Null when none.
    static Element* elementAt(Element& root, float x, float y);
};

} // namespace Solvarin
