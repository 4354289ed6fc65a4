#pragma once

#include "Assets/Images/ImageLimits.h"
#include "Core/Result.h"

#include <cstdint>
#include <memory>
#include <span>

namespace Solvarin {

/// A decoded 8-bit image: tightly packed RGBA rows, top row first. Owns its
/// pixels; move-only.
class Rgba8Image {
public:
    uint32_t width() const { return m_Width; }
    uint32_t height() const { return m_Height; }
    /// width x height x 4 bytes.
    const uint8_t* pixels() const { return m_Pixels.get(); }

    /// Decodes an encoded image held in memory: TIFF with libtiff, everything
    /// else (PNG, JPEG, TGA, BMP, GIF's first frame, ...) with stb_image, all
    /// expanded to RGBA and flipped vertically when `flipY`. The header's size
    /// is checked against `limits` before any pixel is allocated, and pixel
    /// data that ends early is refused rather than filled with zeros. On
    /// failure the reason (the decoder's own text where it gave one). Any
    /// thread; never throws.
    static Result<Rgba8Image> decode(std::span<const uint8_t> bytes, bool flipY, const ImageLimits& limits);

    /// True when `bytes` begin with a TIFF or BigTIFF header.
    static bool isTiff(std::span<const uint8_t> bytes);

private:
    struct FreePixels {
        void operator()(uint8_t* pixels) const;
    };

    static Result<Rgba8Image> decodeTiff(std::span<const uint8_t> bytes, bool flipY, const ImageLimits& limits);

    std::unique_ptr<uint8_t, FreePixels> m_Pixels;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
};

} // namespace Solvarin
