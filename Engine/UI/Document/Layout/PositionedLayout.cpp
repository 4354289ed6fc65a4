/*
 * Places absolute and fixed boxes after the box that contains them has its size. openPositioned
 * pushes a frame for such a block, deferPositioned adds boxes to the frames while children are
 * laid out, and closePositioned pops the frame and passes its boxes to layoutPositioned. Boxes
 * that wait for a block further up are also recorded on the element state, so that
 * placeKeptPositioned can hand them on when the layout is reused. Opens and closes must pair up,
 * as the frames form a stack.
 */
#include "UI/Document/Layout/PositionedLayout.h"

#include "UI/Document/Layout/LayoutPass.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace Solvarin::DocumentLayout {

// Left wins over right and top over bottom: with left 10 and right 5 the box moves 10 to the
// right.
void applyRelative(ElementLayoutState& st, float cbWidth, float cbHeight)
{
    const ComputedStyle& s = st.style;
    if (s.position != Position::Relative)
        return;
    if (!s.inset[Left].isAuto())
        st.x += s.inset[Left].resolve(cbWidth, 0.0f);
    else if (!s.inset[Right].isAuto())
        st.x -= s.inset[Right].resolve(cbWidth, 0.0f);
    if (!s.inset[Top].isAuto())
        st.y += s.inset[Top].resolve(cbHeight, 0.0f);
    else if (!s.inset[Bottom].isAuto())
        st.y -= s.inset[Bottom].resolve(cbHeight, 0.0f);
}

void deferPositioned(LayoutPass& pass, Element& c, Element& parent, float staticX, float staticY)
{
    if (pass.measuring > 0)
        return;
    const bool fixed = c.layoutState().style.position == Position::Fixed;
    // Fixed boxes go to the outermost frame, absolute ones to the innermost. A null block marks
    // the fixed ones for later. At least one frame must be open.
    LayoutPass::Frame& frame = fixed ? pass.frames.front() : pass.frames.back();
    frame.pending.push_back({&c, &parent, staticX, staticY, fixed ? nullptr : frame.block});
}

void layoutPositioned(LayoutPass& pass, const DeferredBox& p, Element& block, size_t depth)
{
    Element& c = *p.box;
    ElementLayoutState& st = c.layoutState();
    const ComputedStyle& s = st.style;
    const bool fixed = s.position == Position::Fixed;
    const ElementLayoutState& cb = block.layoutState();
    const float cbX = fixed ? 0.0f : cb.border[Left];
    const float cbY = fixed ? 0.0f : cb.border[Top];
    const float cbW = fixed ? pass.viewWidth : cb.clientWidth();
    const float cbH = fixed ? pass.viewHeight : cb.clientHeight();
    // NaN stands for an auto inset, because any ordinary number, negative ones included, is a
    // valid inset.
    const float nan = std::nanf("");
    const auto inset = [&](int side, float base) { return s.inset[side].isAuto() ? nan : s.inset[side].resolve(base, 0.0f); };
    const float l = inset(Left, cbW), r = inset(Right, cbW), t = inset(Top, cbH), b = inset(Bottom, cbH);
    Constraint k {cbW, cbH, cbW - (std::isnan(l) ? 0 : l) - (std::isnan(r) ? 0 : r), Shrink, -1, -1};
    const float mL = s.margin[Left].resolve(cbW, 0), mR = s.margin[Right].resolve(cbW, 0);
    const float mT = s.margin[Top].resolve(cbW, 0), mB = s.margin[Bottom].resolve(cbW, 0);
    // Opposite insets stretch an auto size: a block 400 wide with left 10, right 20 and margins of
    // 5 each forces 360.
    if (s.width.isAuto() && !std::isnan(l) && !std::isnan(r))
        k.forcedWidth = std::max(0.0f, cbW - l - r - mL - mR);
    if (s.height.isAuto() && !std::isnan(t) && !std::isnan(b))
        k.forcedHeight = std::max(0.0f, cbH - t - b - mT - mB);
    k.avail = std::max(0.0f, k.avail);
    // The layout comes before the placing, since the right and bottom insets need the box's own
    // size.
    pass.layoutBox(c, k, depth + 1);

    if (!fixed && std::isnan(l) && std::isnan(r) && std::isnan(t) && std::isnan(b)) {
        // At its static place: kept relative to its parent, so it moves with it when that moves.
        st.x = p.staticX + mL;
        st.y = p.staticY + mT;
        st.anchor = p.parent;
        st.anchoredToView = false;
        return;
    }
    float sx = p.staticX, sy = p.staticY;
    // Adds up the offsets along the anchors to carry the static place from the parent into the
    // block. It stops after a box anchored to the view, whose position no longer depends on its
    // ancestors.
    for (const Element* a = p.parent; a && a != &block; a = a->layoutState().anchor) {
        sx += a->layoutState().x;
        sy += a->layoutState().y;
        if (a->layoutState().anchoredToView)
            break;
    }
    // Left wins, then right, then the static place. With cbX 2, cbW 400, right 20, a right margin
    // of 5 and a width of 100, x is 277.
    st.x = !std::isnan(l) ? cbX + l + mL : !std::isnan(r) ? cbX + cbW - r - mR - st.width : sx + mL;
    st.y = !std::isnan(t) ? cbY + t + mT : !std::isnan(b) ? cbY + cbH - b - mB - st.height : sy + mT;
    st.anchor = fixed ? nullptr : &block;
    st.anchoredToView = fixed;
}

void placeKeptPositioned(LayoutPass& pass, const ElementLayoutState& st)
{
    // Kept as it is; what it holds for blocks above still goes to them.
    for (const DeferredBox& p : st.escaping)
        for (auto frame = pass.frames.rbegin(); frame != pass.frames.rend(); ++frame)
            if (frame->block == p.block || (!p.block && frame + 1 == pass.frames.rend())) {
                // The search runs from the innermost frame outwards; a fixed box, having no block,
                // matches only the outermost.
                frame->pending.push_back(p);
                break;
            }
    // The fixed boxes placed below it take the view as it is now.
    for (const PlacedFixedBox& f : st.fixedWithin) {
        // Listed again so that the boxes around this one also record it in fixedWithin when they
        // close.
        pass.placedFixed.push_back(f);
        layoutPositioned(pass, f.box, *f.block, f.depth);
    }
}

PositionedScope openPositioned(LayoutPass& pass, Element& e)
{
    PositionedScope scope;
    // A measure places no absolute box: the layout for good does.
    scope.block = pass.measuring == 0 && (&e == pass.root || e.layoutState().style.isPositioned());
    if (pass.measuring == 0)
        for (const LayoutPass::Frame& frame : pass.frames)
            scope.before.push_back(frame.pending.size());
    // The counts are taken before this box's own frame is pushed, so they cover just the frames
    // outside it.
    scope.fixedBefore = pass.placedFixed.size();
    if (scope.block)
        pass.frames.push_back({&e, {}});
    return scope;
}

void closePositioned(LayoutPass& pass, Element& e, const PositionedScope& scope, size_t depth)
{
    ElementLayoutState& st = e.layoutState();
    if (scope.block) {
        // Moved out and popped first, because layoutPositioned may push frames itself and so move
        // the storage being walked.
        std::vector<DeferredBox> pending = std::move(pass.frames.back().pending);
        pass.frames.pop_back();
        for (const DeferredBox& p : pending) {
            // Once the root has popped its frame, a deferred box it lays out can become the
            // outermost frame and receive fixed boxes. They are recorded so that a kept layout
            // places them again.
            if (!p.block && &e != pass.root)
                pass.placedFixed.push_back({p, &e, depth});
            layoutPositioned(pass, p, e, depth);
        }
    }
    if (pass.measuring == 0) {
        st.escaping.clear();
        // What was added to the outer frames since openPositioned came from below this box and
        // escapes it.
        for (size_t i = 0; i < scope.before.size(); ++i)
            for (size_t j = scope.before[i]; j < pass.frames[i].pending.size(); ++j)
                st.escaping.push_back(pass.frames[i].pending[j]);
        st.fixedWithin.assign(
            pass.placedFixed.begin() + static_cast<std::ptrdiff_t>(scope.fixedBefore), pass.placedFixed.end());
    }
}

} // namespace Solvarin::DocumentLayout
