#pragma once

#include <cstddef>

namespace Solvarin {

class Element;

namespace DocumentLayout {

struct LayoutPass;

/// Lays out the children of a block container `e` one under the other, runs of inline-level children as
/// lines; returns the height used and widens `extentW` to the widest of them.
float layoutBlockFlow(LayoutPass& pass, Element& e, float contentW, float contentH, size_t depth, float& extentW);

} // namespace DocumentLayout
} // namespace Solvarin
