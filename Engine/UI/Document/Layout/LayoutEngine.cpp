/*
 * Starts a layout pass at the document and later maps the resulting boxes to view coordinates.
 * Each position is stored relative to an anchor element, so `viewBorderBox` adds up the chain of
 * anchors on demand and a scroll needs no new layout to show in its result.
 */
#include "UI/Document/Layout/LayoutEngine.h"

#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Document/Layout/LayoutPass.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>

namespace Solvarin {

LayoutEngine::LayoutEngine(
    const TextMeasurer& text, float viewWidth, float viewHeight, ImageSizeHook images, unsigned generation)
    : m_text(text)
    , m_viewWidth(std::max(0.0f, viewWidth))
    , m_viewHeight(std::max(0.0f, viewHeight))
    , m_images(std::move(images))
    , m_generation(generation)
{
}

size_t LayoutEngine::layout(Document& document)
{
    using DocumentLayout::Constraint;
    // Process-wide, so no element keeps a memo that a later pass of another engine could take for its own.
    static std::atomic<uint64_t> s_passes {0};
    DocumentLayout::LayoutPass pass {m_text, m_viewWidth, m_viewHeight, m_images, m_generation};
    pass.root = &document;
    // Incremented before use, so the first pass has id 1.
    pass.id = ++s_passes;
    ElementLayoutState& st = document.layoutState();
    if (!st.styled || st.style.display == Display::None)
        return 0;
    const ComputedStyle& s = st.style;
    Constraint c {m_viewWidth, m_viewHeight, m_viewWidth, DocumentLayout::Fill, -1, -1};
    // An auto size is forced to fill the view; a size set by the style leaves the constraint
    // unforced.
    if (s.width.isAuto())
        c.forcedWidth = m_viewWidth;
    if (s.height.isAuto())
        c.forcedHeight = m_viewHeight;
    // The document's frame takes the fixed boxes too, so it is the first.
    pass.layoutBox(document, c, 0);
    // Ends the anchor walk in `viewBorderBox`.
    st.anchor = nullptr;
    st.anchoredToView = true;
    st.x = st.margin[Left];
    st.y = st.margin[Top];
    return pass.count;
}

LayoutRect viewBorderBox(const Element& element)
{
    const ElementLayoutState* own = element.layoutStateIfAny();
    // A box that was not laid out gives a default rectangle.
    if (!own || !own->laidOut)
        return {};
    LayoutRect box {own->x, own->y, own->width, own->height};
    for (const ElementLayoutState* st = own; st && !st->anchoredToView && st->anchor;) {
        const Element* anchor = st->anchor;
        const ElementLayoutState* as = anchor->layoutStateIfAny();
        if (!as)
            break;
        // A box at x 10 inside an anchor at 100 that is scrolled by 30 ends up at 80.
        box.x += as->x - as->scrollLeft;
        box.y += as->y - anchor->scrollTop();
        st = as;
    }
    return box;
}

LayoutRect Element::borderBox() const
{
    return viewBorderBox(*this);
}

} // namespace Solvarin
