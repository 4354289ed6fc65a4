#pragma once

#include <cstddef>
#include <vector>

namespace Solvarin {

class Element;

namespace DocumentLayout {

struct LayoutPass;

/// Lays out (or, with `measure`, only measures: the widest line) a run of inline-level children of `e`
/// from `top` of its content box, breaking it into lines `avail` wide; returns the run's height (with
/// `measure`, the widest line). The widest line is left in `pass.lastRunWidth` either way.
float layoutInlineRun(LayoutPass& pass, Element& e, const std::vector<Element*>& run, float avail, float top,
    size_t depth, bool measure);

} // namespace DocumentLayout
} // namespace Solvarin
