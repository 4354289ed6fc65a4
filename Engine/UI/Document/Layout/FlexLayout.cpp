/*
 * Sizes and places flex children in stages: each in-flow child first gets a base content size on
 * the main axis, the items are then cut into lines, and each line shares out its free space, lays
 * out its items, finds its cross size and sets positions. Rows and columns run through the same
 * code, with `row` choosing which of width and height is the main axis. A negative container size
 * means unknown, which turns off wrapping, growing, shrinking and justification on that axis.
 * Positions come last because they read the box sizes that the pass leaves in each child's layout
 * state.
 */
#include "UI/Document/Layout/FlexLayout.h"

#include "UI/Document/Layout/LayoutPass.h"
#include "UI/Document/Layout/PositionedLayout.h"

#include <utility>
#include <vector>

namespace Solvarin::DocumentLayout {

float layoutFlex(LayoutPass& pass, Element& e, float cw, float ch, size_t depth, float& extentW)
{
    ElementLayoutState& est = e.layoutState();
    const ComputedStyle& s = est.style;
    const bool row = s.flexDirection == FlexDirection::Row || s.flexDirection == FlexDirection::RowReverse;
    const bool reverse = s.flexDirection == FlexDirection::RowReverse || s.flexDirection == FlexDirection::ColumnReverse;
    const float mainSize = row ? cw : ch;
    const float crossSize = row ? ch : cw;
    // A gap relative to an unknown size resolves against 0, not against the negative marker.
    const float gapMain = (row ? s.columnGap : s.rowGap).resolve(std::max(mainSize, 0.0f), 0.0f);
    const float gapCross = (row ? s.rowGap : s.columnGap).resolve(std::max(crossSize, 0.0f), 0.0f);
    const float left = est.border[Left] + est.padding[Left];
    const float top = est.border[Top] + est.padding[Top];

    // `base` and `size` are content sizes. The room an item takes on the line is size +
    // `edgesMain` + `marginMain`, and the gap is counted apart.
    struct Item {
        Element* e;
        float base, size, edgesMain, marginMain, marginCross;
        FlexAlign align;
    };
    std::vector<Item> items;
    for (size_t i = 0; i < e.childCount(); ++i) {
        Element& c = *e.child(i);
        ElementLayoutState& cs = c.layoutState();
        // Text directly inside the container is treated like a hidden child and makes no item.
        if (!displayedForLayout(c) || c.isText()) {
            pass.finishHidden(c);
            continue;
        }
        if (cs.style.outOfFlow()) {
            deferPositioned(pass, c, e, left, top);
            continue;
        }
        const ComputedStyle& is = cs.style;
        // Has to come first: the edge and margin sums below read what this stores in `cs`.
        resolveEdges(cs, cw);
        const float edgesMain = row ? hEdges(cs) : vEdges(cs);
        const float marginMain = row ? cs.margin[Left] + cs.margin[Right] : cs.margin[Top] + cs.margin[Bottom];
        const float marginCross = row ? cs.margin[Top] + cs.margin[Bottom] : cs.margin[Left] + cs.margin[Right];
        const FlexAlign align = is.alignSelf == FlexAlign::Auto ? s.alignItems : is.alignSelf;
        // The base size comes from the first source that gives one: flex-basis, then width or
        // height, then the content. A negative result means the source gave none.
        float base = specifiedContent(is.flexBasis, mainSize, edgesMain, is.boxSizing);
        if (base < 0)
            base = specifiedContent(row ? is.width : is.height, mainSize, edgesMain, is.boxSizing);
        if (base < 0) {
            if (row) {
                base = pass.intrinsicContent(c, depth + 1);
            } else {
                // Only its height is wanted here: the line lays it out for good.
                const bool stretch = align == FlexAlign::Stretch && is.width.isAuto();
                pass.measureBox(c, {cw, ch, cw, stretch ? Fill : Shrink, stretch ? std::max(0.0f, cw - marginCross) : -1.0f, -1},
                    depth + 1);
                // `cs.height` includes the edges while a base does not: a measured height of 50
                // with edges of 10 gives a base of 40.
                base = cs.height - edgesMain;
            }
        }
        const StyleLength& minMain = row ? is.minWidth : is.minHeight;
        const StyleLength& maxMain = row ? is.maxWidth : is.maxHeight;
        base = clampSize(base, minMain, maxMain, mainSize, edgesMain, is.boxSizing);
        items.push_back({&c, base, base, edgesMain, marginMain, marginCross, align});
    }

    // Lines, each a range of items.
    std::vector<std::pair<size_t, size_t>> lines;
    // With an unknown main size there is no limit to break at, so all items go on one line.
    const bool wrap = s.flexWrap != FlexWrap::NoWrap && mainSize >= 0;
    for (size_t i = 0; i < items.size();) {
        size_t end = i;
        float used = 0;
        while (end < items.size()) {
            const float outer = items[end].base + items[end].edgesMain + items[end].marginMain;
            const float next = used + (end > i ? gapMain : 0.0f) + outer;
            // `end > i` keeps at least one item on a line, so an item wider than the container
            // still gets placed and the outer loop advances. With a size of 100, a gap of 10 and
            // three items of 40, `next` is 40, 90, then 140, so the third item starts a second
            // line. The 0.01 absorbs rounding.
            if (wrap && end > i && next > mainSize + 0.01f)
                break;
            used = next;
            ++end;
        }
        lines.emplace_back(i, end);
        i = end;
    }

    float crossCursor = 0;
    float mainUsedMax = 0;
    for (size_t lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        const auto [begin, end] = lines[lineIndex];
        // A line is never empty, so this unsigned subtraction cannot wrap around.
        float used = gapMain * static_cast<float>(end - begin - 1);
        float grow = 0, shrink = 0;
        for (size_t i = begin; i < end; ++i) {
            const ComputedStyle& is = items[i].e->layoutState().style;
            used += items[i].base + items[i].edgesMain + items[i].marginMain;
            grow += is.flexGrow;
            // Shrinking is weighted by base size: bases of 100 and 300 in a container of 300, both
            // with flex-shrink 1, have 100 too much and lose 25 and 75.
            shrink += is.flexShrink * items[i].base;
        }
        const float free = mainSize >= 0 ? mainSize - used : 0.0f;
        for (size_t i = begin; i < end; ++i) {
            const ComputedStyle& is = items[i].e->layoutState().style;
            float size = items[i].base;
            if (free > 0 && grow > 0)
                size += free * is.flexGrow / grow;
            else if (free < 0 && shrink > 0)
                size += free * is.flexShrink * items[i].base / shrink;
            const StyleLength& minMain = row ? is.minWidth : is.minHeight;
            const StyleLength& maxMain = row ? is.maxWidth : is.maxHeight;
            items[i].size = clampSize(std::max(0.0f, size), minMain, maxMain, mainSize, items[i].edgesMain, is.boxSizing);
        }
        // Single-line containers with a known cross size stretch their items to it.
        const float knownCross = lines.size() == 1 && crossSize >= 0 ? crossSize : -1.0f;
        // Stays the largest outer cross size of the line unless `knownCross` replaces it.
        float lineCross = 0;
        const auto stretches = [&](const Item& item) {
            const ComputedStyle& is = item.e->layoutState().style;
            return item.align == FlexAlign::Stretch && (row ? is.height.isAuto() : is.width.isAuto());
        };
        // The main size is always forced on the box. The cross size is forced only on a stretched
        // item whose own cross size is auto and only once `stretchTo` is known; otherwise it stays
        // at -1. Returns the outer cross size, margins included.
        const auto layoutItem = [&](Item& item, float stretchTo, bool measureOnly) {
            ElementLayoutState& cs = item.e->layoutState();
            const float cross = stretches(item) && stretchTo >= 0 ? std::max(0.0f, stretchTo - item.marginCross) : -1.0f;
            const float mainBox = item.size + item.edgesMain;
            const Constraint k = row ? Constraint {cw, ch, mainBox, Fill, mainBox, cross}
                                     : Constraint {cw, ch, cw, Shrink, cross, mainBox};
            if (measureOnly)
                pass.measureBox(*item.e, k, depth + 1);
            else
                pass.layoutBox(*item.e, k, depth + 1);
            return (row ? cs.height : cs.width) + item.marginCross;
        };
        // An item stretched to the line below is only measured here.
        for (size_t i = begin; i < end; ++i)
            lineCross = std::max(lineCross, layoutItem(items[i], knownCross, knownCross < 0 && stretches(items[i])));
        // A known cross size wins even over a taller item. Otherwise the line has just learned its
        // size from its items, and the stretched ones are laid out with it: beside an item 50
        // high, one measured at 30 becomes 50, margins included.
        if (knownCross >= 0)
            lineCross = knownCross;
        else
            for (size_t i = begin; i < end; ++i)
                if (items[i].align == FlexAlign::Stretch)
                    layoutItem(items[i], lineCross, false);

        // Summed again from the final sizes, because clamping may have moved them away from what
        // the free space gave.
        float mainUsed = gapMain * static_cast<float>(end - begin - 1);
        for (size_t i = begin; i < end; ++i)
            mainUsed += items[i].size + items[i].edgesMain + items[i].marginMain;
        // Items that overflow leave 0 here, not a negative number, so no mode of justification
        // moves them before the start.
        const float leftover = mainSize >= 0 ? std::max(0.0f, mainSize - mainUsed) : 0.0f;
        const float n = static_cast<float>(end - begin);
        float start = 0, between = 0;
        // With 60 left over and three items, center starts at 30, space-between puts 30 between
        // items, space-around 20 with 10 at the ends, and space-evenly 15 everywhere. These come
        // on top of the gap.
        switch (s.justifyContent) {
        case JustifyContent::FlexEnd:
            start = leftover;
            break;
        case JustifyContent::Center:
            start = leftover / 2;
            break;
        case JustifyContent::SpaceBetween:
            // A single item would divide by zero here; it stays at the start.
            between = n > 1 ? leftover / (n - 1) : 0;
            break;
        case JustifyContent::SpaceAround:
            between = leftover / n;
            start = between / 2;
            break;
        case JustifyContent::SpaceEvenly:
            between = leftover / (n + 1);
            start = between;
            break;
        default:
            break;
        }
        float cursor = start;
        for (size_t i = begin; i < end; ++i) {
            Item& item = items[i];
            ElementLayoutState& cs = item.e->layoutState();
            const float outerMain = item.size + item.edgesMain + item.marginMain;
            const float outerCross = (row ? cs.height : cs.width) + item.marginCross;
            float crossOffset = 0;
            if (item.align == FlexAlign::FlexEnd)
                crossOffset = lineCross - outerCross;
            else if (item.align == FlexAlign::Center)
                crossOffset = (lineCross - outerCross) / 2;
            // Reversing mirrors the position from the far edge: in a size of 100, the first item,
            // 30 long, lands at 70.
            const float mainPos = reverse && mainSize >= 0 ? mainSize - cursor - outerMain : cursor;
            cs.anchor = &e;
            cs.anchoredToView = false;
            if (row) {
                cs.x = left + mainPos + cs.margin[Left];
                cs.y = top + crossCursor + crossOffset + cs.margin[Top];
            } else {
                cs.x = left + crossCursor + crossOffset + cs.margin[Left];
                cs.y = top + mainPos + cs.margin[Top];
            }
            applyRelative(cs, cw, ch);
            cursor += outerMain + gapMain + between;
        }
        mainUsedMax = std::max(mainUsedMax, mainUsed);
        // The cross gap goes between lines only, not after the last one.
        crossCursor += lineCross + (lineIndex + 1 < lines.size() ? gapCross : 0.0f);
    }
    // A row reports at least the content width, and more when its items overflow it. A column
    // reports the sum of its lines and the gaps between them.
    extentW = row ? std::max(mainUsedMax, cw) : crossCursor;
    if (row)
        return crossCursor;
    return ch >= 0 ? ch : mainUsedMax;
}

} // namespace Solvarin::DocumentLayout
