#pragma once

// The id rule that game module ids and their component type ids share.

#include <cstddef>
#include <string>

namespace Solvarin::Modules::Host {

/// The longest id, in bytes.
inline constexpr size_t kMaxIdLength = 160;

/// 1 to `kMaxIdLength` ASCII letters, digits, '_' and '.'; with `needsDot`, at least one '.'.
inline bool validIdentifier(const std::string& text, bool needsDot = false)
{
    if (text.empty() || text.size() > kMaxIdLength)
        return false;
    bool dot = false;
    for (const char c : text) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != '_' && c != '.')
            return false;
        dot = dot || c == '.';
    }
    return dot || !needsDot;
}

} // namespace Solvarin::Modules::Host
