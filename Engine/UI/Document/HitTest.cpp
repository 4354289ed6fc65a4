#include "UI/Document/HitTest.h"

#include "UI/Document/Element.h"
#include "UI/Document/ElementDisplay.h"
#include "UI/Document/Layout/LayoutEngine.h"
#include "UI/Document/LayoutBox.h"

#include <algorithm>
#include <utility>

namespace Solvarin {

namespace {

std::pair<int, int> paintKey(const Element& e)
{
    const ComputedStyle& s = e.layoutState().style;
    if (s.isPositioned()) {
        if (!s.zIndexAuto && s.zIndex < 0)
            return {0, s.zIndex};
        if (!s.zIndexAuto && s.zIndex > 0)
            return {4, s.zIndex};
        return {3, 0};
    }
    const bool block = s.display == Display::Block || s.display == Display::Flex;
    return {block ? 1 : 2, 0};
}

Element* hit(Element& e, float x, float y, size_t depth)
{
    if (depth > LayoutEngine::MaxDepth || e.isText() || !displayedAndLaidOut(e))
        return nullptr;
    const ElementLayoutState& st = e.layoutState();
    const LayoutRect box = viewBorderBox(e);
    const bool inside = box.contains(x, y);
    if (st.style.clips() && !inside)
        return nullptr;
    const auto order = HitTest::paintOrder(e);
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (Element* found = hit(**it, x, y, depth + 1))
            return found;
    if (inside && st.style.visibility == Visibility::Visible && st.style.pointerEvents)
        return &e;
    return nullptr;
}

} // namespace

std::vector<Element*> HitTest::paintOrder(const Element& element)
{
    std::vector<Element*> children;
    for (size_t i = 0; i < element.childCount(); ++i)
        if (displayedAndLaidOut(*element.child(i)))
            children.push_back(element.child(i));
    std::stable_sort(children.begin(), children.end(), [](const Element* a, const Element* b) { return paintKey(*a) < paintKey(*b); });
    return children;
}

Element* HitTest::elementAt(Element& root, float x, float y)
{
    return hit(root, x, y, 0);
}

} // namespace Solvarin
