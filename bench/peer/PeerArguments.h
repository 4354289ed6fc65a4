#pragma once

// Argument parsing the benchmark peers share: each is its own program against another renderer.

#include <cstdlib>
#include <string>

namespace PeerArguments {

/// A whole decimal number from `low` to `high`, all of `text`.
inline bool parseInt(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

/// "<width>x<height>", each from 1 to 16384.
inline bool parseSize(const std::string& value, int& width, int& height)
{
    const size_t x = value.find('x');
    return x != std::string::npos && parseInt(value.substr(0, x).c_str(), 1, 16384, width)
        && parseInt(value.substr(x + 1).c_str(), 1, 16384, height);
}

} // namespace PeerArguments
