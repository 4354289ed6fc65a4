/*
 * Tells whether a name is a known style property or shorthand by binary search in a sorted copy of
 * one of two fixed lists. Both questions go through one template, which sorts its list on the
 * first call and only reads it afterwards.
 */
#include "UI/Document/PropertyNames.h"

#include <algorithm>
#include <array>

namespace Solvarin {

namespace {

// The count is part of the type. A name added without raising it does not compile, while a count
// set too high fills the end with empty names, and the empty string would then pass as a property.
constexpr std::array<std::string_view, 107> Properties = {
    "align-content", "align-items", "align-self", "animation", "backdrop-filter", "background-color",
    "border-bottom-color", "border-bottom-left-radius", "border-bottom-right-radius", "border-bottom-width",
    "border-left-color", "border-left-width", "border-right-color", "border-right-width", "border-top-color",
    "border-top-left-radius", "border-top-right-radius", "border-top-width", "bottom", "box-shadow", "box-sizing",
    "caret-color", "clear", "clip", "color", "column-gap", "cursor", "decorator", "display", "drag",
    "fill-image", "filter", "flex-basis", "flex-direction", "flex-grow", "flex-shrink", "flex-wrap", "float",
    "focus", "font-effect", "font-family", "font-kerning", "font-size", "font-style", "font-weight", "height",
    "image-color", "justify-content", "left", "letter-spacing", "line-height", "margin-bottom", "margin-left",
    "margin-right", "margin-top", "mask-image", "max-height", "max-width", "min-height", "min-width",
    "nav-down", "nav-left", "nav-right", "nav-up", "opacity", "order", "overflow-x", "overflow-y",
    "overscroll-behavior", "padding-bottom", "padding-left", "padding-right", "padding-top", "perspective",
    "perspective-origin-x", "perspective-origin-y", "pointer-events", "position", "right", "row-gap",
    "scrollbar-margin", "tab-index", "text-align", "text-decoration", "text-transform", "top", "transform",
    "transform-origin-x", "transform-origin-y", "transform-origin-z", "transition", "vertical-align",
    "visibility", "white-space", "width", "word-break", "z-index", "font-variant", "outline-color",
    "outline-width", "text-overflow", "text-shadow", "user-select", "background-image", "background-position",
    "background-size", "overflow-wrap",
};

// No name stands in both lists: "border-top" is here, its "border-top-width" and
// "border-top-color" are above.
constexpr std::array<std::string_view, 23> Shorthands = {
    "background", "border", "border-bottom", "border-color", "border-left", "border-radius", "border-right",
    "border-top", "border-width", "flex", "flex-flow", "font", "gap", "inset", "margin", "nav", "outline",
    "overflow", "padding", "perspective-origin", "place-items", "transform-origin", "place-content",
};

// Sorted once, then searched: the lists stay in reading order above.
template <size_t N> bool listed(const std::array<std::string_view, N>& names, std::string_view name)
{
    // The copy belongs to the template instance, which N alone selects. Lengths 107 and 23 get one
    // each; two lists of equal length would share the copy of whichever was asked first. C++ runs
    // the initializer once, even when several threads arrive together.
    static const std::array<std::string_view, N> sorted = [&] {
        auto copy = names;
        std::sort(copy.begin(), copy.end());
        return copy;
    }();
    // Needs the same ordering as the sort above; both use the default comparison of string views,
    // so upper case does not match.
    return std::binary_search(sorted.begin(), sorted.end(), name);
}

} // namespace

bool PropertyNames::isProperty(std::string_view name)
{
    return listed(Properties, name);
}

bool PropertyNames::isShorthand(std::string_view name)
{
    return listed(Shorthands, name);
}

} // namespace Solvarin
