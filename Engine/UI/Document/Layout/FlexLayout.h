#pragma once

#include <cstddef>

namespace Solvarin {

class Element;

namespace DocumentLayout {

struct LayoutPass;

/// Lays out the children of a flex container `e` (content box `cw` by `ch`, negative when not known) in
/// lines along its main axis; returns the height used and sets `extentW` to the width they take.
float layoutFlex(LayoutPass& pass, Element& e, float cw, float ch, size_t depth, float& extentW);

} // namespace DocumentLayout
} // namespace Solvarin
