#pragma once

#include <string>
#include <string_view>

namespace Solvarin {

/// A JSON library message without its "[json.exception.<kind>.<id>] " tag, which means nothing to a user:
/// "[json.exception.parse_error.101] parse error at line 3, column 1: ..." reads "parse error at line 3, ...".
/// Other texts pass unchanged.
inline std::string jsonErrorText(std::string_view what)
{
    constexpr std::string_view kTag = "[json.exception.";
    if (what.substr(0, kTag.size()) == kTag)
        if (const size_t end = what.find("] "); end != std::string_view::npos)
            what.remove_prefix(end + 2);
    return std::string(what);
}

} // namespace Solvarin
