#pragma once

#include "UI/Document/ComputedStyle.h"
#include "UI/Document/StyleSheet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

class Element;

/// An axis-aligned rectangle in pixels.
struct LayoutRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool contains(float px, float py) const { return px >= x && py >= y && px < x + width && py < y + height; }
};

/// One line's piece of a text node, relative to the text node's box.
struct TextRun {
    float x = 0, y = 0, width = 0, height = 0;
    /// From the top of the run to its baseline.
    float baseline = 0;
    std::string text;
};

/// One word, space or kept line feed of a text node's shaped text, with its width.
struct TextPiece {
    enum Kind : uint8_t { Word, Space, Newline } kind;
    uint32_t begin, end;
    float width;
};

/// An absolute or fixed box met in a layout, to be placed once its containing block has its size.
struct DeferredBox {
    Element* box;
    /// Its parent and its static place there (relative to the parent's border box).
    Element* parent;
    float staticX, staticY;
    /// The containing block; null for the view.
    Element* block;
};

/// A fixed box placed by a block other than the document (met while the document placed its own absolute
/// and fixed boxes, after it took their list), with that block and its depth.
struct PlacedFixedBox {
    DeferredBox box;
    Element* block;
    size_t depth;
};

/// A box's size worked out under one set of constraints during one layout pass.
struct MeasuredBox {
    // The constraints: containing block, room on the line, how the room is used, sizes forced on the box.
    float cbWidth, cbHeight, avail, forcedWidth, forcedHeight;
    int mode;
    size_t depth;
    // The box under them.
    float width, height, scrollWidth, scrollHeight;
    std::array<float, 4> margin, border, padding;
};

/// What the cascade and the layout keep per element. Offsets are of the
/// border box, relative to the anchor's border box before the anchor's
/// scroll: the parent for boxes in flow, the containing block for absolute
/// boxes, none (the view) for fixed ones.
struct ElementLayoutState {
    ComputedStyle style;
    bool styled = false;
    /// The `style` attribute last parsed and its declarations, so a restyle neither parses nor warns again.
    std::string inlineSource;
    bool inlineParsed = false;
    std::vector<StyleDeclaration> inlineDeclarations;
    /// This element and everything below it need the cascade again.
    bool needsStyle = true;
    /// Something below needs the cascade.
    bool childNeedsStyle = false;
    /// The box must be laid out again (set on every ancestor of a changed box too).
    bool needsLayout = true;
    /// Too deep to style and lay out: treated as not displayed.
    bool tooDeep = false;

    Element* anchor = nullptr;
    bool anchoredToView = false;
    float x = 0, y = 0, width = 0, height = 0;
    std::array<float, 4> margin {};
    std::array<float, 4> border {};
    std::array<float, 4> padding {};
    /// The extent of the content, from the padding box's corner.
    float scrollWidth = 0, scrollHeight = 0;
    float scrollLeft = 0;
    bool laidOut = false;
    std::vector<TextRun> runs;
    /// The boxes below whose containing block lies above: placed again when this layout is kept.
    std::vector<DeferredBox> escaping;
    /// The fixed boxes placed by blocks at or below this box in its layout: placed again when it is kept, as
    /// they are sized by the view.
    std::vector<PlacedFixedBox> fixedWithin;
    /// A text node's text as laid out: white space handled, transformed, valid UTF-8.
    std::string shapedText;
    /// Its pieces, kept while the text and what measures it stay the same.
    std::vector<TextPiece> pieces;
    std::string piecesSource;
    int piecesFace = -2;
    float piecesSize = 0, piecesSpacing = 0;
    WhiteSpace piecesWhiteSpace = WhiteSpace::Normal;
    TextTransform piecesTransform = TextTransform::None;
    unsigned piecesGeneration = 0;

    // The inputs of the last layout, to reuse it when they are the same.
    float cacheContaining = -1, cacheWidth = -1, cacheHeight = -1, cacheForcedWidth = -1, cacheForcedHeight = -1;
    int cacheMode = -1;
    unsigned cacheGeneration = 0;
    /// The sizes worked out in the layout pass `measuredPass`, by their constraints: within one pass a box
    /// asked the same again (a flex line measuring, then stretching) is not laid out again.
    std::vector<MeasuredBox> measured;
    uint64_t measuredPass = 0;
    /// The content width when nothing wraps, worked out in the pass `intrinsicPass` at `intrinsicDepth`.
    uint64_t intrinsicPass = 0;
    size_t intrinsicDepth = 0;
    float intrinsicWidth = 0;

    float clientHeight() const { return height - border[Top] - border[Bottom]; }
    float clientWidth() const { return width - border[Left] - border[Right]; }
    float maxScrollTop() const;
};

} // namespace Solvarin
