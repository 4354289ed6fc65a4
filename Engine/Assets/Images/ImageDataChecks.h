#pragma once

// Checks of an encoded image's pixel data against the size its header gives,
// for the formats whose decoder fills missing data with zeros instead of
// failing. Internal to the image decoders and their tests.

#include <cstdint>
#include <span>
#include <string>

namespace Solvarin {

/// Empty when the pixel data a `width` x `height` image needs is all present
/// (Radiance, TGA, BMP and GIF are walked; other formats report truncation
/// themselves), else the reason for refusing it. Reads only `bytes`.
std::string FindMissingPixelData(std::span<const uint8_t> bytes, uint32_t width, uint32_t height);

/// The Radiance part of FindMissingPixelData: walks the header and every
/// scanline (flat or run-length encoded) without decoding. Also refuses an
/// empty copy run, on which the decoder would never advance.
std::string FindMissingRadianceData(std::span<const uint8_t> bytes, uint32_t width, uint32_t height);

} // namespace Solvarin
