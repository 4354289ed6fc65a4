#pragma once

#include <cstddef>
#include <vector>

namespace Solvarin {

class Element;

namespace DocumentLayout {

struct LayoutPass;

/// A piece of one line: an owner's shaped text, an atomic inline box, or an inline element's edges.
struct LineFragment {
    Element* owner;
    enum Kind { Text, Atomic, Marker } kind;
    size_t line;
    float x, width, above, below;
    float trailing = 0;
    // The bytes of the owner's shaped text on this line.
    size_t begin = 0, end = 0;
};

/// One line box: its width and how far it reaches above and below its baseline.
struct LineBox {
    float width = 0, above = 0, below = 0;
};

/// Stacks the lines of an inline run of `e` from `top` of its content box, aligns them in `avail` and gives
/// every node of the run (`nodes`, parents first) its box and text runs; returns the lines' height.
float placeLineBoxes(LayoutPass& pass, Element& e, const std::vector<LineFragment>& frags,
    const std::vector<LineBox>& lines, const std::vector<Element*>& nodes, float avail, float top);

} // namespace DocumentLayout
} // namespace Solvarin
