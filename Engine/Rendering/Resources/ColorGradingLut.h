#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace Solvarin {

/// A colour-grading table unrolled into a strip: N*N x N RGBA8 texels, the entry for red r, green g and blue
/// b at (b*N + r, g).
struct ColorGradingStrip {
    uint32_t size = 0;
    std::vector<uint8_t> pixels;
};

/// Parses `.cube` text into a strip. Blank, comment, "TITLE" and "DOMAIN_*" lines and lines that are not
/// three numbers are skipped; keywords match in any case. Empty when there are no entries, the count is
/// not the cube of the stated size (or of any size at least 2 when none is stated), or the strip would be
/// wider than `maxStripWidth`.
std::optional<ColorGradingStrip> ParseCubeColorGradingTable(std::string_view text, uint32_t maxStripWidth);

} // namespace Solvarin
