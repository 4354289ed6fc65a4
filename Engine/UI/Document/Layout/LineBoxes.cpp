/*
 * Turns the fragments and lines of an inline run into final boxes, in two steps. The first works
 * in the coordinates of the block `e`: it stacks the lines, places each fragment on its baseline
 * and unites the rectangles of every node that spans several fragments. The second makes those
 * positions relative to each node's parent, which has to wait until all the parents' rectangles
 * are complete.
 */
#include "UI/Document/Layout/LineBoxes.h"

#include "UI/Document/Layout/LayoutPass.h"
#include "UI/Document/Layout/PositionedLayout.h"

#include <unordered_map>

namespace Solvarin::DocumentLayout {

float placeLineBoxes(LayoutPass& pass, Element& e, const std::vector<LineFragment>& frags,
    const std::vector<LineBox>& lines, const std::vector<Element*>& nodes, float avail, float top)
{
    const ElementLayoutState& est = e.layoutState();
    const ComputedStyle& es = est.style;
    const float left = est.border[Left] + est.padding[Left];
    const float contentTop = est.border[Top] + est.padding[Top] + top;
    std::vector<float> lineTop(lines.size());
    float height = 0;
    // Lines of 15 above and 5 below, then 12 and 4, start at 0 and 20 and give a height of 36.
    for (size_t i = 0; i < lines.size(); ++i) {
        lineTop[i] = height;
        height += lines[i].above + lines[i].below;
    }
    const float align = es.textAlign == TextAlign::Center ? 0.5f : es.textAlign == TextAlign::Right ? 1.0f : 0.0f;

    std::unordered_map<const Element*, LayoutRect> rects;
    const auto unite = [&](const Element* node, const LayoutRect& r) {
        // The first rectangle is taken as it is; uniting it with an empty one at the origin would
        // stretch the box to the corner.
        auto [it, fresh] = rects.try_emplace(node, r);
        if (fresh)
            return;
        LayoutRect& u = it->second;
        const float x0 = std::min(u.x, r.x), y0 = std::min(u.y, r.y);
        const float x1 = std::max(u.x + u.width, r.x + r.width), y1 = std::max(u.y + u.height, r.y + r.height);
        u = {x0, y0, x1 - x0, y1 - y0};
    };
    // Text pieces are appended line by line below, so those of an earlier layout must go first.
    for (const Element* node : nodes)
        node->layoutState().runs.clear();
    for (const LineFragment& f : frags) {
        const LineBox& line = lines[f.line];
        // A line of 200 in 300 moves by 50 when centred and by 100 when set right. A line wider
        // than avail stays at the left edge.
        const float offset = std::max(0.0f, avail - line.width) * align;
        const float fx = left + offset + f.x;
        const float fy = contentTop + lineTop[f.line] + line.above - f.above;
        const LayoutRect r {fx, fy, f.width, f.above + f.below};
        if (f.kind == LineFragment::Text)
            f.owner->layoutState().runs.push_back({fx, fy, f.width, f.above + f.below, f.above,
                f.owner->layoutState().shapedText.substr(f.begin, f.end - f.begin)});
        // The fragment starts at the margin edge, so the margins are added to reach the border
        // box. The relative shift moves the box itself, while its inline ancestors below are
        // united with the unshifted place.
        if (f.kind == LineFragment::Atomic) {
            ElementLayoutState& as = f.owner->layoutState();
            as.x = fx + as.margin[Left];
            as.y = fy + as.margin[Top];
            applyRelative(as, avail, InlineBlockHeight);
            unite(f.owner, {as.x, as.y, as.width, as.height});
        } else {
            unite(f.owner, r);
        }
        for (const Element* a = f.owner->parent(); a && a != &e; a = a->parent())
            unite(a, f.kind == LineFragment::Atomic ? LayoutRect {fx, fy, f.width, f.above} : r);
    }
    // Boxes relative to their parents; text runs relative to their text node.
    for (Element* node : nodes) {
        ElementLayoutState& ns = node->layoutState();
        const auto found = rects.find(node);
        // A node without any fragment gets an empty box at the top left of the run.
        const LayoutRect r = found == rects.end() ? LayoutRect {left, contentTop, 0, 0} : found->second;
        LayoutRect parent {0, 0, 0, 0};
        if (node->parent() != &e) {
            const auto p = rects.find(node->parent());
            if (p != rects.end())
                parent = p->second;
        }
        for (TextRun& runPiece : ns.runs) {
            runPiece.x -= r.x;
            runPiece.y -= r.y;
        }
        ns.anchor = node->parent();
        ns.anchoredToView = false;
        // An atomic box already has its size and cache from its own layout, so only its position
        // changes here.
        if (atomicInline(*node, ns.style)) {
            ns.x -= parent.x;
            ns.y -= parent.y;
            continue;
        }
        ++pass.count;
        ns.x = r.x - parent.x;
        ns.y = r.y - parent.y;
        ns.width = r.width;
        ns.height = r.height;
        ns.scrollWidth = r.width;
        ns.scrollHeight = r.height;
        ns.laidOut = true;
        ns.needsLayout = false;
        // This size comes from the run and not from a Constraint, so kept must not match it later.
        ns.cacheMode = -1;
    }
    return height;
}

} // namespace Solvarin::DocumentLayout
