/*
 * Derives how far a box's content reaches, keeps its scroll offset within that reach, and scrolls
 * ancestors to reveal an element. The extents must be set before either offset is clamped, since
 * the limit is the extent less the client size.
 */
#include "UI/Document/Layout/ScrollExtents.h"

#include "UI/Document/Element.h"
#include "UI/Document/Layout/LayoutEngine.h"
#include "UI/Document/LayoutBox.h"

#include <algorithm>

namespace Solvarin {

namespace DocumentLayout {

void setScrollExtents(ElementLayoutState& st, float usedHeight, float extentWidth)
{
    // With padding of 10 at both ends, 500 of content gives 520; content of 100 in a client height
    // of 300 gives 300, leaving nothing to scroll.
    st.scrollHeight = std::max(usedHeight + st.padding[Top] + st.padding[Bottom], st.clientHeight());
    st.scrollWidth = std::max(extentWidth + st.padding[Left] + st.padding[Right], st.clientWidth());
}

void clampScrollTop(Element& e)
{
    const ElementLayoutState& st = e.layoutState();
    // Needed when content has shrunk or the box has grown since the offset was set.
    if (e.scrollTop() > st.maxScrollTop())
        e.setScrollTop(st.maxScrollTop());
}

} // namespace DocumentLayout

float ElementLayoutState::maxScrollTop() const
{
    return std::max(0.0f, scrollHeight - clientHeight());
}

void Element::scrollIntoView()
{
    if (!m_layout || !m_layout->laidOut)
        return;
    // The least move that brings [low, high) inside [start, end): nearest, both ways.
    const auto nearest = [](float low, float high, float start, float end) {
        // In a window from 100 to 300, a box at 50 to 80 gives -50 and one at 280 to 340 gives 40.
        // One at 310 to 610 does not fit, so min picks 210 and its start lines up.
        if (low < start)
            return low - start;
        if (high > end)
            return std::min(high - end, low - start);
        return 0.0f;
    };
    for (Element* a = m_parent; a; a = a->m_parent) {
        ElementLayoutState* st = a->m_layout.get();
        if (!st || !st->laidOut)
            continue;
        const bool scrollsX = st->style.overflowX == Overflow::Auto || st->style.overflowX == Overflow::Scroll;
        if (!st->style.scrolls() && !scrollsX)
            continue;
        // Both rectangles are read anew for each ancestor, after the inner ones have scrolled.
        const LayoutRect box = viewBorderBox(*this);
        const LayoutRect view = viewBorderBox(*a);
        if (st->style.scrolls()) {
            const float top = view.y + st->border[Top];
            const float delta = nearest(box.y, box.y + box.height, top, top + st->clientHeight());
            if (delta != 0)
                a->setScrollTop(std::clamp(a->scrollTop() + delta, 0.0f, st->maxScrollTop()));
        }
        if (scrollsX) {
            const float left = view.x + st->border[Left];
            const float delta = nearest(box.x, box.x + box.width, left, left + st->clientWidth());
            const float most = std::max(0.0f, st->scrollWidth - st->clientWidth());
            st->scrollLeft = std::clamp(st->scrollLeft + delta, 0.0f, most);
        }
    }
}

} // namespace Solvarin
