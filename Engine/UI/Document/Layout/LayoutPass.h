#pragma once

#include "UI/Document/Layout/LayoutEngine.h"
#include "UI/Document/Layout/LayoutRules.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Solvarin {

class TextMeasurer;

namespace DocumentLayout {

/// One layout of a document: what the formatting contexts share while they lay out its boxes. Lives for
/// one `LayoutEngine::layout`; the measurer and the hook belong to the engine.
struct LayoutPass {
    const TextMeasurer& text;
    float viewWidth;
    float viewHeight;
    const ImageSizeHook& images;
    unsigned generation;

    Element* root = nullptr;
    size_t count = 0;
    /// Tells this pass's memos from those of earlier passes.
    uint64_t id = 0;
    /// Above zero while a box is only measured: boxes below are sized, not placed for good, and the
    /// absolute boxes below wait for the layout that places them.
    int measuring = 0;

    /// The blocks that place the absolute boxes met below them, innermost last; the first is the document's.
    struct Frame {
        Element* block;
        std::vector<DeferredBox> pending;
    };
    std::vector<Frame> frames {};
    std::vector<float> advances {};
    std::vector<PlacedFixedBox> placedFixed {};
    /// The widest line of the inline run laid out last.
    float lastRunWidth = 0;

    int faceOf(const ComputedStyle& s) const;
    void naturalImageSize(const Element& e, float& width, float& height);

    /// The widest the content box of `e` gets when nothing wraps.
    float intrinsicContent(Element& e, size_t depth);
    /// The margin box width of `e` when nothing wraps.
    float intrinsicOuter(Element& e, size_t depth);

    /// Lays out `e` under `c` for good, or keeps its last layout when that was of the same constraints.
    void layoutBox(Element& e, const Constraint& c, size_t depth);
    /// Sizes `e` under `c` for a parent that only needs its size (and margins) yet: the state holds them
    /// after, but the box is laid out for good by a later `layoutBox`.
    void measureBox(Element& e, const Constraint& c, size_t depth);
    /// A box that is not displayed: no size, nothing below it laid out.
    void finishHidden(Element& e);

private:
    float computeIntrinsic(Element& e, size_t depth);
    bool kept(const ElementLayoutState& st, const Constraint& c) const;
    void remember(ElementLayoutState& st, const Constraint& c, size_t depth);
    const MeasuredBox* recalled(const ElementLayoutState& st, const Constraint& c, size_t depth) const;
    void computeBox(Element& e, const Constraint& c, size_t depth);
    float layoutChildren(Element& e, float contentW, float contentH, size_t depth, float& extentW);
};

} // namespace DocumentLayout
} // namespace Solvarin
