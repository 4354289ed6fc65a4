#pragma once

#include "UI/Document/LayoutBox.h"

#include <cstddef>
#include <functional>

namespace Solvarin {

class Document;
class Element;
class TextMeasurer;

/// Gives an `img` element its natural size in pixels; false when it has none.
using ImageSizeHook = std::function<bool(const Element& image, float& width, float& height)>;

/// Lays out the styled boxes of one document in a view: block and inline
/// flow with line breaking, inline blocks, relative, absolute and fixed
/// positioning, a flex subset and scroll extents. Boxes whose inputs did not
/// change since their last layout are kept as they are; within one layout a
/// box measured under the same constraints again (a flex line sizing its
/// items, then stretching them) is not laid out again, so nesting costs a few
/// layouts per box at any depth. One thread; the measurer must outlive it.
class LayoutEngine {
public:
    /// Boxes nested deeper than this are not laid out (treated as not displayed).
    static constexpr size_t MaxDepth = 512;

    /// Kept layouts of another `generation` (fonts or hooks changed since) are not reused.
    LayoutEngine(const TextMeasurer& text, float viewWidth, float viewHeight, ImageSizeHook images = {},
        unsigned generation = 0);
    /// Lays out what needs it; returns how many boxes were laid out.
    size_t layout(Document& document);

private:
    const TextMeasurer& m_text;
    float m_viewWidth;
    float m_viewHeight;
    ImageSizeHook m_images;
    unsigned m_generation;
};

/// The border box of `element` in view pixels, scroll offsets applied.
LayoutRect viewBorderBox(const Element& element);

} // namespace Solvarin
