#pragma once

#include "UI/Document/LayoutBox.h"

#include <cstddef>
#include <vector>

namespace Solvarin {

class Element;

namespace DocumentLayout {

struct LayoutPass;

/// Shifts a relatively positioned box by its insets; other boxes stay.
void applyRelative(ElementLayoutState& st, float cbWidth, float cbHeight);

/// Leaves an absolute or fixed child of `parent` to its containing block, with its static place; a measure
/// leaves none.
void deferPositioned(LayoutPass& pass, Element& c, Element& parent, float staticX, float staticY);

/// Sizes and places a deferred box in `block`, its containing block (the view for a fixed box).
void layoutPositioned(LayoutPass& pass, const DeferredBox& p, Element& block, size_t depth);

/// A kept box hands the positioned boxes below it to the blocks above again, and places its fixed boxes
/// anew in the view as it is now.
void placeKeptPositioned(LayoutPass& pass, const ElementLayoutState& st);

/// What a box's layout opened for the positioned boxes below it.
struct PositionedScope {
    /// The box places the absolute boxes below it (the document, or a positioned box, laid out for good).
    bool block = false;
    /// How many boxes each open block held before.
    std::vector<size_t> before;
    size_t fixedBefore = 0;
};

/// Opens the box `e` before its children are laid out.
PositionedScope openPositioned(LayoutPass& pass, Element& e);
/// Once `e` has its size: places the boxes it holds and keeps those that escape it for a kept layout.
void closePositioned(LayoutPass& pass, Element& e, const PositionedScope& scope, size_t depth);

} // namespace DocumentLayout
} // namespace Solvarin
