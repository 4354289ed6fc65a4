#pragma once
// Small element writes every runtime screen makes; each skips a missing element and an unchanged markup, so
// a refresh that finds nothing new re-lays nothing out.
#include "UI/Document/Element.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>

namespace Solvarin {

inline void setElementClass(Element* element, const char* name, bool on)
{
    if (element)
        element->setClass(name, on);
}

inline void setElementMarkup(Element* element, const std::string& markup)
{
    if (element && element->innerMarkup() != markup)
        (void)element->setInnerMarkup(markup);
}

/// The signed decimal an element id carries from `at` on (spaces and one sign may lead), its magnitude held
/// at `cap` so a long run of digits cannot overflow; none when no digit follows.
inline std::optional<int64_t> elementIdNumber(const std::string& id, size_t at, int64_t cap)
{
    while (at < id.size() && std::isspace(static_cast<unsigned char>(id[at])))
        ++at;
    bool negative = false;
    if (at < id.size() && (id[at] == '+' || id[at] == '-'))
        negative = id[at++] == '-';
    if (at >= id.size() || !std::isdigit(static_cast<unsigned char>(id[at])))
        return std::nullopt;
    int64_t value = 0;
    for (; at < id.size() && std::isdigit(static_cast<unsigned char>(id[at])); ++at)
        value = std::min<int64_t>(value * 10 + (id[at] - '0'), cap);
    return negative ? -value : value;
}

} // namespace Solvarin
