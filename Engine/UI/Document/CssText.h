#pragma once

#include <string_view>

namespace Solvarin {

/// CSS white space: space, tab, line feed, carriage return and form feed.
inline bool isCssSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

/// `text` without its leading and trailing CSS white space.
inline std::string_view trimCssSpace(std::string_view text)
{
    while (!text.empty() && isCssSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isCssSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace Solvarin
