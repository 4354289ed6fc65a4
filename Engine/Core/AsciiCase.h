#pragma once

#include <cctype>
#include <string>

namespace Solvarin {

/// `text` with ASCII letters lowered byte by byte (no locale rules beyond the C locale's `tolower`).
inline std::string asciiLowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace Solvarin
