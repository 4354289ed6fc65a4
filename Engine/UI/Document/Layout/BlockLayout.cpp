/*
 * Stacks the children of a block container with one downward cursor. Consecutive inline-level
 * children gather in a run, which is laid out as lines when a block-level child or the end of the
 * list comes. Hidden and out-of-flow children do not end the run, so text on both sides of them
 * can share a line.
 */
#include "UI/Document/Layout/BlockLayout.h"

#include "UI/Document/Layout/InlineLayout.h"
#include "UI/Document/Layout/LayoutPass.h"
#include "UI/Document/Layout/PositionedLayout.h"

#include <vector>

namespace Solvarin::DocumentLayout {

float layoutBlockFlow(LayoutPass& pass, Element& e, float contentW, float contentH, size_t depth, float& extentW)
{
    ElementLayoutState& st = e.layoutState();
    const float left = st.border[Left] + st.padding[Left];
    const float top = st.border[Top] + st.padding[Top];
    float y = 0;
    std::vector<Element*> run;
    const auto flushRun = [&] {
        if (!run.empty()) {
            const float height = layoutInlineRun(pass, e, run, contentW, y, depth, false);
            extentW = std::max(extentW, pass.lastRunWidth);
            y += height;
        }
        run.clear();
    };
    for (size_t i = 0; i < e.childCount(); ++i) {
        Element& c = *e.child(i);
        ElementLayoutState& cs = c.layoutState();
        if (!displayedForLayout(c)) {
            pass.finishHidden(c);
            continue;
        }
        if (cs.style.outOfFlow()) {
            deferPositioned(pass, c, e, left, top + y);
            continue;
        }
        if (!blockLevel(c, cs.style)) {
            run.push_back(&c);
            continue;
        }
        // The gathered lines must take their height before this box reads `y` for its own
        // position.
        flushRun();
        pass.layoutBox(c, {contentW, contentH, contentW, Fill, -1, -1}, depth + 1);
        cs.anchor = &e;
        cs.anchoredToView = false;
        cs.x = left + cs.margin[Left];
        cs.y = top + y + cs.margin[Top];
        applyRelative(cs, contentW, contentH);
        extentW = std::max(extentW, cs.margin[Left] + cs.width + cs.margin[Right]);
        // Margins add up and do not collapse: 10 above and 10 below a box 30 high move the cursor
        // by 50. What `applyRelative` does to the position does not reach the siblings.
        y += cs.margin[Top] + cs.height + cs.margin[Bottom];
    }
    flushRun();
    return y;
}

} // namespace Solvarin::DocumentLayout
