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

/// `text` with each word (separated by white space) upper-case at its first ASCII letter and lower-case after
/// it; other bytes are kept.
inline std::string asciiTitleCase(std::string text)
{
    bool start = true;
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            start = true;
            continue;
        }
        if (byte < 0x80)
            c = static_cast<char>(start ? std::toupper(byte) : std::tolower(byte));
        start = false;
    }
    return text;
}

} // namespace Solvarin
