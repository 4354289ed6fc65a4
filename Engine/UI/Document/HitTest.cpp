#include "UI/Document/HitTest.h"

#include "UI/Document/Element.h"
#include "UI/Document/ElementDisplay.h"
#include "UI/Document/Layout/LayoutEngine.h"
#include "UI/Document/LayoutBox.h"

#include <algorithm>
#include <utility>

namespace Solvarin {

namespace {

/// A positioned box with a z-index of its own opens a stacking context; one with z-index auto is painted as
/// if it opened one, but its positioned descendants stay in the context around it.
bool opensStackingContext(const ComputedStyle& s)
{
    return s.isPositioned() && !s.zIndexAuto;
}

bool positionedBox(const Element& e)
{
    return !e.isText() && e.layoutState().style.isPositioned();
}

/// The layers of one stacking context: positioned boxes with a negative z-index, those with z-index auto or
/// 0, and those above 0, each in document order (the z-indexed ones sorted stably by z-index after).
struct StackingLayers {
    std::vector<Element*> below, level, above;
};

/// Sorts the positioned descendants of `element` that belong to its stacking context into `layers`, in
/// document order; a descendant that opens a context of its own keeps its descendants to itself.
void gatherPositioned(const Element& element, StackingLayers& layers, size_t depth)
{
    if (depth > LayoutEngine::MaxDepth)
        return;
    for (size_t i = 0; i < element.childCount(); ++i) {
        Element* child = element.child(i);
        if (child->isText() || !displayedAndLaidOut(*child))
            continue;
        const ComputedStyle& s = child->layoutState().style;
        if (s.isPositioned()) {
            const bool own = opensStackingContext(s);
            (own && s.zIndex < 0 ? layers.below : own && s.zIndex > 0 ? layers.above : layers.level).push_back(child);
            if (own)
                continue;
        }
        gatherPositioned(*child, layers, depth + 1);
    }
}

/// The element's in-flow content after it: its boxes in flow (blocks before inline content) and text, each
/// followed by its own in-flow content; positioned descendants are left to the stacking context.
void appendFlow(const Element& element, std::vector<Element*>& out, size_t depth)
{
    if (depth > LayoutEngine::MaxDepth)
        return;
    std::vector<Element*> flow;
    for (size_t i = 0; i < element.childCount(); ++i) {
        Element* child = element.child(i);
        if (displayedAndLaidOut(*child) && !positionedBox(*child))
            flow.push_back(child);
    }
    const auto inlineKey = [](const Element* e) {
        if (e->isText())
            return 1;
        const Display display = e->layoutState().style.display;
        return display == Display::Block || display == Display::Flex ? 0 : 1;
    };
    std::stable_sort(
        flow.begin(), flow.end(), [&](const Element* a, const Element* b) { return inlineKey(a) < inlineKey(b); });
    for (Element* child : flow) {
        out.push_back(child);
        if (!child->isText())
            appendFlow(*child, out, depth + 1);
    }
}

void appendStackingContext(Element& root, std::vector<Element*>& out, size_t depth)
{
    if (depth > LayoutEngine::MaxDepth)
        return;
    StackingLayers layers;
    gatherPositioned(root, layers, depth + 1);
    const auto byZ = [](const Element* a, const Element* b) {
        return a->layoutState().style.zIndex < b->layoutState().style.zIndex;
    };
    std::stable_sort(layers.below.begin(), layers.below.end(), byZ);
    std::stable_sort(layers.above.begin(), layers.above.end(), byZ);
    out.push_back(&root);
    const auto appendLayer = [&](const std::vector<Element*>& layer) {
        for (Element* box : layer) {
            if (opensStackingContext(box->layoutState().style)) {
                appendStackingContext(*box, out, depth + 1);
            } else {
                out.push_back(box);
                appendFlow(*box, out, depth + 1);
            }
        }
    };
    appendLayer(layers.below);
    appendFlow(root, out, depth + 1);
    appendLayer(layers.level);
    appendLayer(layers.above);
}

/// Clipped away: an ancestor below `root` (or `root` itself) that hides its overflow does not hold the point.
bool clippedAt(const Element& element, const Element& root, float x, float y)
{
    for (const Element* at = element.parent(); at; at = at->parent()) {
        if (at->layoutState().style.clips() && !viewBorderBox(*at).contains(x, y))
            return true;
        if (at == &root)
            break;
    }
    return false;
}

} // namespace

std::vector<Element*> HitTest::paintSequence(Element& root)
{
    std::vector<Element*> out;
    if (displayedAndLaidOut(root))
        appendStackingContext(root, out, 0);
    return out;
}

Element* HitTest::elementAt(Element& root, float x, float y)
{
    const std::vector<Element*> sequence = paintSequence(root);
    for (auto it = sequence.rbegin(); it != sequence.rend(); ++it) {
        const Element& e = **it;
        if (e.isText())
            continue;
        const ComputedStyle& s = e.layoutState().style;
        if (viewBorderBox(e).contains(x, y) && s.visibility == Visibility::Visible && s.pointerEvents
            && !clippedAt(e, root, x, y))
            return *it;
    }
    return nullptr;
}

} // namespace Solvarin
