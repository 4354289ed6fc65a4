#pragma once

#include <cstddef>
#include <vector>

namespace Solvarin {

class Element;

/// Pointer hit testing over laid-out boxes.
class HitTest {
public:
    /// Every displayed element at or below `root` in paint order (later ones drawn over earlier ones), as
    /// stacking contexts order them: the context's own box; positioned boxes with a negative z-index; boxes
    /// in flow, blocks before inline content, each followed by what flows inside it; positioned boxes with
    /// z-index auto or 0 in document order, wherever they sit in the tree; then positive z-indices. A
    /// positioned box with a z-index of its own paints its descendants with it; the positioned descendants
    /// of one with z-index auto take their own places in the context around it.
    static std::vector<Element*> paintSequence(Element& root);
    /// The topmost element at a view point at or below `root`: displayed,
    /// visible and taking pointer events, its border box holding the point, not
    /// clipped away by an ancestor that hides its overflow. Null when none.
    static Element* elementAt(Element& root, float x, float y);
};

} // namespace Solvarin
