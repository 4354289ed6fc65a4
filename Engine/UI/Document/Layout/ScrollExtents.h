#pragma once

namespace Solvarin {

class Element;
struct ElementLayoutState;

namespace DocumentLayout {

/// The extent of a laid-out box's content from its padding box's corner: at least its client box.
void setScrollExtents(ElementLayoutState& st, float usedHeight, float extentWidth);

/// Keeps the scroll offset of `e` within its content once its extents are known.
void clampScrollTop(Element& e);

} // namespace DocumentLayout
} // namespace Solvarin
