/*
 * Turns a box and its Constraint into a size: edges first, then width, children and height,
 * because an automatic height follows from the content. layoutBox is the way in for a final layout
 * and measureBox for a trial size; both reach computeBox unless an earlier result still fits. The
 * constraints stored on the element state let kept reuse a whole layout, while the measured list
 * lets recalled reuse bare sizes within one pass. While measuring is above zero, nested layoutBox
 * calls turn into measures, so a measured box must go through layoutBox again before its
 * descendants can be relied on.
 */
#include "UI/Document/Layout/LayoutPass.h"

#include "UI/Document/Layout/BlockLayout.h"
#include "UI/Document/Layout/FlexLayout.h"
#include "UI/Document/Layout/InlineLayout.h"
#include "UI/Document/Layout/PositionedLayout.h"
#include "UI/Document/Layout/ScrollExtents.h"
#include "UI/Document/TextMeasurer.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace Solvarin::DocumentLayout {

namespace {

// Accepts "120" or "120px", capped at Huge. A missing, empty, negative or non-finite value, or any
// other suffix, gives -1, so "50%" counts as not given and naturalImageSize turns to the image.
float layoutPassAttributeNumber(const Element& e, std::string_view name)
{
    const std::string* text = e.attribute(name);
    if (!text || text->empty())
        return -1.0f;
    char* end = nullptr;
    const float value = std::strtof(text->c_str(), &end);
    if (!std::isfinite(value) || value < 0.0f || (end && *end != '\0' && std::string_view(end) != "px"))
        return -1.0f;
    return std::min(value, Huge);
}

} // namespace

int LayoutPass::faceOf(const ComputedStyle& s) const
{
    return text.resolve(s.fontFamily, s.fontWeight, s.italic);
}

// Attributes win over the images hook, which is asked only when one of them is absent. A single
// absent side follows the image's ratio: a width of 200 on a 400 by 100 image gives a height of
// 100 * 200 / 400 = 50. If the divisor is zero the image's own side is used, and without an answer
// from the hook an absent side ends as 0.
void LayoutPass::naturalImageSize(const Element& e, float& width, float& height)
{
    width = layoutPassAttributeNumber(e, "width");
    height = layoutPassAttributeNumber(e, "height");
    float w = 0, h = 0;
    if ((width < 0 || height < 0) && images && images(e, w, h)) {
        if (width < 0 && height < 0) {
            width = w;
            height = h;
        } else if (width < 0) {
            width = h > 0 ? w * height / h : w;
        } else {
            height = w > 0 ? h * width / w : h;
        }
    }
    width = std::max(width, 0.0f);
    height = std::max(height, 0.0f);
}

// The depth is part of the memo's key because MaxDepth cuts the walk off: the same element reached
// from deeper down may report a smaller width.
float LayoutPass::intrinsicContent(Element& e, size_t depth)
{
    if (depth > LayoutEngine::MaxDepth)
        return 0.0f;
    ElementLayoutState& st = e.layoutState();
    // Once per pass: nested flex rows ask it of every box below at every level.
    if (st.intrinsicPass == id && st.intrinsicDepth == depth)
        return st.intrinsicWidth;
    const float width = computeIntrinsic(e, depth);
    st.intrinsicPass = id;
    st.intrinsicDepth = depth;
    st.intrinsicWidth = width;
    return width;
}

float LayoutPass::computeIntrinsic(Element& e, size_t depth)
{
    ElementLayoutState& st = e.layoutState();
    if (replaced(e)) {
        float w = 0, h = 0;
        naturalImageSize(e, w, h);
        return w;
    }
    const ComputedStyle& s = st.style;
    float widest = 0.0f, sum = 0.0f;
    size_t items = 0;
    // Neighbouring inline children are measured together as one unwrapped line in Huge room. A
    // block child ends that line, so the run is flushed before it and once more after the loop.
    std::vector<Element*> run;
    const auto flushRun = [&] {
        if (!run.empty())
            widest = std::max(widest, layoutInlineRun(*this, e, run, Huge, 0.0f, depth, true));
        run.clear();
    };
    for (size_t i = 0; i < e.childCount(); ++i) {
        Element& c = *e.child(i);
        if (!displayedForLayout(c) || c.layoutState().style.outOfFlow())
            continue;
        if (s.display == Display::Flex) {
            if (c.isText())
                continue;
            const float outer = intrinsicOuter(c, depth + 1);
            widest = std::max(widest, outer);
            sum += outer;
            ++items;
        } else if (blockLevel(c, c.layoutState().style)) {
            flushRun();
            widest = std::max(widest, intrinsicOuter(c, depth + 1));
        } else {
            run.push_back(&c);
        }
    }
    flushRun();
    // A row sets its items side by side: widths of 50, 30 and 20 with a gap of 10 give 100 + 2 *
    // 10 = 120, while a column gives the widest, 50. The check on items keeps the unsigned items -
    // 1 from wrapping round.
    if (s.display == Display::Flex
        && (s.flexDirection == FlexDirection::Row || s.flexDirection == FlexDirection::RowReverse) && items > 0)
        return sum + s.columnGap.resolve(0.0f, 0.0f) * static_cast<float>(items - 1);
    return widest;
}

float LayoutPass::intrinsicOuter(Element& e, size_t depth)
{
    // Measured on a copy: a kept layout of `e` must keep its resolved edges.
    ElementLayoutState st;
    st.style = e.layoutState().style;
    // The base of -1 says that the containing width is unknown here, so a percentage width comes
    // back negative from specifiedContent and the content decides instead.
    resolveEdges(st, -1.0f);
    const ComputedStyle& s = st.style;
    const float edges = hEdges(st);
    float content = specifiedContent(s.width, -1.0f, edges, s.boxSizing);
    if (content < 0)
        content = intrinsicContent(e, depth);
    content = clampSize(content, s.minWidth, s.maxWidth, -1.0f, edges, s.boxSizing);
    return content + edges + st.margin[Left] + st.margin[Right];
}

void LayoutPass::finishHidden(Element& e)
{
    ElementLayoutState& st = e.layoutState();
    st.x = st.y = st.width = st.height = 0;
    st.scrollWidth = st.scrollHeight = 0;
    st.runs.clear();
    st.laidOut = true;
    st.needsLayout = false;
    st.anchor = e.parent();
    st.anchoredToView = false;
}

// The box's kept layout is of these constraints and nothing below it changed since.
bool LayoutPass::kept(const ElementLayoutState& st, const Constraint& c) const
{
    // Sizes are compared exactly, without tolerance. measureBox leaves -1 in cacheMode, which is
    // neither Fill nor Shrink, so a box whose state came from a measure fails this test and is
    // laid out again.
    return !st.needsLayout && st.laidOut && st.cacheContaining == c.cbWidth && st.cacheHeight == c.cbHeight
        && st.cacheWidth == c.avail && st.cacheMode == c.mode && st.cacheForcedWidth == c.forcedWidth
        && st.cacheForcedHeight == c.forcedHeight && st.cacheGeneration == generation;
}

// The first entry of a new pass empties the list, since older entries may describe content that
// has changed. recalled checks the same id and so ignores a list left from another pass.
void LayoutPass::remember(ElementLayoutState& st, const Constraint& c, size_t depth)
{
    if (st.measuredPass != id) {
        st.measured.clear();
        st.measuredPass = id;
    }
    st.measured.push_back({c.cbWidth, c.cbHeight, c.avail, c.forcedWidth, c.forcedHeight, c.mode, depth, st.width,
        st.height, st.scrollWidth, st.scrollHeight, st.margin, st.border, st.padding});
}

const MeasuredBox* LayoutPass::recalled(const ElementLayoutState& st, const Constraint& c, size_t depth) const
{
    if (st.measuredPass != id)
        return nullptr;
    for (const MeasuredBox& m : st.measured)
        if (m.cbWidth == c.cbWidth && m.cbHeight == c.cbHeight && m.avail == c.avail && m.mode == c.mode
            && m.forcedWidth == c.forcedWidth && m.forcedHeight == c.forcedHeight && m.depth == depth)
            return &m;
    return nullptr;
}

// Each box is measured once per set of constraints in a pass, so nested flex lines cost once per level, not
// twice.
void LayoutPass::measureBox(Element& e, const Constraint& c, size_t depth)
{
    ElementLayoutState& st = e.layoutState();
    if (kept(st, c))
        return;
    // A recalled result restores the size, extents and edges but not the descendants, which may
    // still be arranged for another size.
    if (const MeasuredBox* m = recalled(st, c, depth)) {
        st.width = m->width;
        st.height = m->height;
        st.scrollWidth = m->scrollWidth;
        st.scrollHeight = m->scrollHeight;
        st.margin = m->margin;
        st.border = m->border;
        st.padding = m->padding;
        st.laidOut = true;
    } else {
        // A counter rather than a flag, because measures nest and the end of an inner one must not
        // end the outer one.
        ++measuring;
        computeBox(e, c, depth);
        --measuring;
    }
    // What lies below is not this size's layout now.
    st.cacheMode = -1;
}

void LayoutPass::layoutBox(Element& e, const Constraint& c, size_t depth)
{
    if (measuring > 0) {
        measureBox(e, c, depth);
        return;
    }
    ElementLayoutState& st = e.layoutState();
    // A kept box skips its children, so their deferPositioned calls do not run; the positioned
    // boxes it recorded are handed on here instead.
    if (kept(st, c)) {
        placeKeptPositioned(*this, st);
        return;
    }
    computeBox(e, c, depth);
}

void LayoutPass::computeBox(Element& e, const Constraint& c, size_t depth)
{
    ElementLayoutState& st = e.layoutState();
    ++count;
    const ComputedStyle& s = st.style;
    resolveEdges(st, c.cbWidth);
    const float hEdge = hEdges(st), vEdge = vEdges(st);

    float natW = -1, natH = -1;
    if (replaced(e))
        naturalImageSize(e, natW, natH);

    float contentW = 0;
    // Forced sizes are border-box sizes and skip the min and max limits: 200 forced with edges of
    // 24 leaves 176 for the content.
    if (c.forcedWidth >= 0) {
        contentW = std::max(0.0f, c.forcedWidth - hEdge);
    } else {
        contentW = specifiedContent(s.width, c.cbWidth, hEdge, s.boxSizing);
        if (contentW >= 0 && c.mode == Fill && s.margin[Left].isAuto() && s.margin[Right].isAuto()) {
            const float free = std::max(0.0f, c.avail - contentW - hEdge);
            st.margin[Left] = st.margin[Right] = free / 2.0f;
        }
        if (contentW < 0 && natW >= 0) {
            contentW = natW;
        } else if (contentW < 0) {
            // With avail 300, margins of 10 each side and edges of 20, room is 260. Fill takes all
            // of it; Shrink takes an intrinsic width of 120 as it is, but cuts one of 400 to 260.
            const float room = std::max(0.0f, c.avail - st.margin[Left] - st.margin[Right] - hEdge);
            contentW = c.mode == Fill ? room : std::min(intrinsicContent(e, depth), room);
        }
        contentW = clampSize(contentW, s.minWidth, s.maxWidth, c.cbWidth, hEdge, s.boxSizing);
    }
    // Still -1 after these cases means the height depends on the content: the children are laid
    // out under an unknown height, and what they use is then clamped.
    float contentH = -1;
    if (c.forcedHeight >= 0)
        contentH = std::max(0.0f, c.forcedHeight - vEdge);
    else if (const float h = specifiedContent(s.height, c.cbHeight, vEdge, s.boxSizing); h >= 0)
        contentH = clampSize(h, s.minHeight, s.maxHeight, c.cbHeight, vEdge, s.boxSizing);
    else if (natH >= 0)
        contentH = natH;

    // Opened before the children so that deferPositioned finds this box's frame, and closed after
    // the size is stored because the boxes it holds resolve their insets against it.
    const PositionedScope positioned = openPositioned(*this, e);
    float used = 0;
    float extentW = 0;
    if (!replaced(e))
        used = layoutChildren(e, contentW, contentH, depth, extentW);
    if (contentH < 0)
        contentH = clampSize(used, s.minHeight, s.maxHeight, c.cbHeight, vEdge, s.boxSizing);
    st.width = contentW + hEdge;
    st.height = contentH + vEdge;
    setScrollExtents(st, used, extentW);
    st.laidOut = true;
    st.needsLayout = false;
    // These fields are the key that kept compares. A new input in Constraint has to be added here,
    // in kept, and to the measured entries, or a layout made under another value would be reused.
    st.cacheContaining = c.cbWidth;
    st.cacheHeight = c.cbHeight;
    st.cacheWidth = c.avail;
    st.cacheMode = c.mode;
    st.cacheForcedWidth = c.forcedWidth;
    st.cacheForcedHeight = c.forcedHeight;
    st.cacheGeneration = generation;
    remember(st, c, depth);
    closePositioned(*this, e, positioned, depth);
    clampScrollTop(e);
}

float LayoutPass::layoutChildren(Element& e, float contentW, float contentH, size_t depth, float& extentW)
{
    if (e.layoutState().style.display == Display::Flex)
        return layoutFlex(*this, e, contentW, contentH, depth, extentW);
    return layoutBlockFlow(*this, e, contentW, contentH, depth, extentW);
}

} // namespace Solvarin::DocumentLayout
