#pragma once

// The id rule that game module ids and their component type ids share, and the name rule of the
// actions and entity parameters module code names.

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

/// The longest action or entity parameter name, in bytes.
inline constexpr size_t kMaxActionNameBytes = 96;

/// True for a name of 1 to `kMaxActionNameBytes` bytes made only of 0-9, A-Z, a-z, "-", "." and "_";
/// false for null. Component actions and entity parameters take their names by it.
inline bool validActionName(const char* name)
{
    if (!name)
        return false;
    size_t length = 0;
    for (; name[length] != '\0'; ++length) {
        const char c = name[length];
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')
            || c == '-' || c == '.' || c == '_';
        if (length == kMaxActionNameBytes || !allowed)
            return false;
    }
    return length != 0;
}

} // namespace Solvarin::Modules::Host
