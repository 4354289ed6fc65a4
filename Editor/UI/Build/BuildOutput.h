#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

/// Task output as the build tools and the Build & Bake document read it.
class BuildOutput {
public:
    BuildOutput() = delete;

    /// The non-empty lines of `text`, split at LF, VT, FF, CR, CRLF, NEL, LS and PS. The views point into
    /// `text`.
    static std::vector<std::string_view> lines(std::string_view text);
    /// The lines whose lower-cased text contains "error", "warning" or "failed", joined with line feeds.
    static std::string errorsOnly(std::string_view text);
    /// What the output area shows: "No build output yet." for no output, else the whole or filtered text.
    static std::string displayText(std::string_view output, bool errorsOnly);
    /// The last `count` lines (all when fewer) joined with line feeds.
    static std::string lastLines(std::string_view text, size_t count);
};

} // namespace Solvarin
