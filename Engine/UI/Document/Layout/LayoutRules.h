#pragma once

#include "UI/Document/Element.h"
#include "UI/Document/LayoutBox.h"

#include <algorithm>
#include <array>

namespace Solvarin::DocumentLayout {

inline constexpr float Huge = ComputedStyle::MaxLength;
// The containing block height of atomic inline boxes: unknown, so their percentage heights and offsets
// resolve as on a first layout, whatever the line's block was laid out at before.
inline constexpr float InlineBlockHeight = -1.0f;

/// How a box uses the room it is given: all of it, or what its content needs up to it.
enum Mode : int { Fill = 0, Shrink = 1 };

/// What a box is laid out under.
struct Constraint {
    float cbWidth = 0;
    /// Negative when the containing block's height is not known yet.
    float cbHeight = -1;
    float avail = 0;
    int mode = Fill;
    float forcedWidth = -1;
    float forcedHeight = -1;
};

inline bool displayedForLayout(const Element& e)
{
    const ElementLayoutState* st = e.layoutStateIfAny();
    return e.isShown() && st && st->styled && !st->tooDeep && st->style.display != Display::None;
}

inline bool replaced(const Element& e)
{
    return e.tag() == "img";
}

inline bool blockLevel(const Element& e, const ComputedStyle& s)
{
    return !e.isText() && (s.display == Display::Block || s.display == Display::Flex);
}

inline bool atomicInline(const Element& e, const ComputedStyle& s)
{
    return !e.isText() && (s.display == Display::InlineBlock || replaced(e) || blockLevel(e, s));
}

inline float hEdges(const ElementLayoutState& st)
{
    return st.border[Left] + st.border[Right] + st.padding[Left] + st.padding[Right];
}

inline float vEdges(const ElementLayoutState& st)
{
    return st.border[Top] + st.border[Bottom] + st.padding[Top] + st.padding[Bottom];
}

inline void resolveEdgesOf(const ComputedStyle& s, float cbWidth, std::array<float, 4>& margin,
    std::array<float, 4>& border, std::array<float, 4>& padding)
{
    for (int i = 0; i < 4; ++i) {
        margin[i] = s.margin[i].resolve(cbWidth, 0.0f);
        padding[i] = std::max(0.0f, s.padding[i].resolve(cbWidth, 0.0f));
        border[i] = std::clamp(s.borderWidth[i], 0.0f, Huge);
    }
}

inline void resolveEdges(ElementLayoutState& st, float cbWidth)
{
    resolveEdgesOf(st.style, cbWidth, st.margin, st.border, st.padding);
}

// A specified size as a content-box size; negative when it is auto or a percentage of an unknown size.
inline float specifiedContent(const StyleLength& length, float base, float edges, BoxSizing sizing)
{
    if (length.isAuto() || length.isNone())
        return -1.0f;
    const float value = length.resolve(base, -1.0f);
    if (value < 0.0f)
        return -1.0f;
    return sizing == BoxSizing::BorderBox ? std::max(0.0f, value - edges) : value;
}

inline float clampSize(
    float size, const StyleLength& minimum, const StyleLength& maximum, float base, float edges, BoxSizing sizing)
{
    const float high = maximum.isNone() ? Huge : specifiedContent(maximum, base, edges, sizing);
    const float low = std::max(0.0f, specifiedContent(minimum, base, edges, sizing));
    if (high >= 0.0f)
        size = std::min(size, high);
    return std::max(size, low);
}

} // namespace Solvarin::DocumentLayout
