#pragma once

#include <cctype>
#include <string>

namespace Solvarin {

/// `text` with only A to Z lower-cased: names in UTF-8 compare as they are.
inline std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

/// `text` lower-cased byte by byte through `std::tolower`.
inline std::string lowerCase(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace Solvarin
