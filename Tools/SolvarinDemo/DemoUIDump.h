#pragma once
// The lines `ui --dump` and `play --ui-dump` print of a document's elements.

#include <cstddef>
#include <string>

namespace Solvarin {
class Element;
}

namespace SolvarinDemo {

/// The text nodes directly below `element`, white space collapsed.
std::string uiOwnText(const Solvarin::Element& element);
/// One line of `ui --dump` for the element at that depth: tag, id, classes, border box, "hidden", own text.
std::string uiDumpLine(const Solvarin::Element& element, size_t depth);

} // namespace SolvarinDemo
