#pragma once
// Small element writes every runtime screen makes; each skips a missing element and an unchanged markup, so
// a refresh that finds nothing new re-lays nothing out.
#include "UI/Document/Element.h"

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

} // namespace Solvarin
