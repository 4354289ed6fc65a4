#pragma once

#include "UI/Document/Element.h"
#include "UI/Document/LayoutBox.h"

namespace Solvarin {

/// True when the element is painted and hit: shown, styled and laid out, inside the depth limit and not
/// `display: none`.
inline bool displayedAndLaidOut(const Element& e)
{
    const ElementLayoutState* st = e.layoutStateIfAny();
    return e.isShown() && st && st->styled && st->laidOut && !st->tooDeep
        && st->style.display != Display::None;
}

} // namespace Solvarin
