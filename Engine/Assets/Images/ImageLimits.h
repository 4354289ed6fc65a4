#pragma once

#include <cstdint>
#include <string>

namespace Solvarin {

/// Decoded pixel bytes one image decode may allocate: 16384 x 16384 RGBA8,
/// or 8192 x 8192 of the RGBA floats a high-dynamic-range decode goes through.
inline constexpr uint64_t kMaxDecodedImageBytes = 1ull << 30;

/// What an image decode accepts before it allocates anything for the pixels.
struct ImageLimits {
    /// Longest side; the loader passes its device's texture limit.
    uint32_t maxDimension = 16384;
    /// Decoded bytes at the decoder's own texel size.
    uint64_t maxDecodedBytes = kMaxDecodedImageBytes;

    /// Empty when a `width` x `height` image of `bytesPerTexel` fits, else the
    /// reason for refusing it.
    std::string refusal(uint64_t width, uint64_t height, uint32_t bytesPerTexel) const;
};

} // namespace Solvarin
