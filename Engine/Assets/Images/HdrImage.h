#pragma once

#include "Assets/Images/ImageLimits.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Solvarin {

/// A decoded high-dynamic-range image on the CPU: RGBA half floats (IEEE
/// binary16 bits), rows top to bottom, 8 bytes per texel. The loader uploads
/// it as an RGBA16Float texture with a full mip chain generated from level 0.
struct HdrImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint16_t> rgba16f;

    /// Levels of the full chain: floor(log2(max(width, height))) + 1.
    uint32_t mipLevelCount() const;
    /// Sum over the chain of max(w >> l, 1) x max(h >> l, 1) x 8.
    uint64_t payloadBytes() const;

    /// The string attribute the offline baker stamps on every EXR it publishes.
    static constexpr const char* kBakerAttribute = "Solvarin:Baker";
    /// The string attribute naming what a stamped EXR holds when it is not a lightmap atlas (the reflection
    /// panorama).
    static constexpr const char* kArtifactAttribute = "Solvarin:Artifact";
    /// True for an EXR stamped by the offline baker that names no artefact: a lightmap atlas, whose file holds
    /// texel row `height` - 1 first (v grows upwards in the picture), while every texture here has texel
    /// row 0 (v = 0) first.
    static bool isBottomUpBakerAtlas(bool stampedByBaker, bool namedArtifact);

    /// Decodes an OpenEXR file with OpenEXR (every standard compression,
    /// scanline or tiled; a multi-part file's first part): its R, G, B and A
    /// channels, a missing colour channel as 0 and a missing alpha as 1, a
    /// luminance-only image (Y, or a single channel) as grey. Without bare
    /// R, G, B the first layer with a channel ending in .R, .G or .B is read
    /// (`diffuse.R`, ...), or the only layer as if its channels were bare.
    /// Every attribute of every header is checked against the file's size
    /// first (`ExrHeaderCheck`). Read from the
    /// content pak when `path` is not on disk and the pak has it, else from
    /// the file. The data window is checked against `limits` before decoding.
    /// A baker's lightmap atlas (`isBottomUpBakerAtlas`) comes out with texel
    /// row 0 first, any other file with its first row first; with `flipY`
    /// that order is reversed. On failure logs
    /// "[TextureLoader] Failed to load EXR texture: " + path + " reason: " +
    /// the reason and returns null. Any thread; never throws.
    static std::optional<HdrImage> decodeEXR(const std::string& path, bool flipY, const ImageLimits& limits = {});

    /// Decodes a Radiance file with stb_image (4 channels, alpha 1), flipped
    /// for this decode alone when `flipY`; the source is found like
    /// decodeEXR's. The header's size is checked against `limits`, and pixel
    /// data that ends early is refused, before decoding. On failure logs
    /// "[TextureLoader] Failed to load HDR texture: " + path + " reason: " +
    /// the reason ("can't fopen" for a missing file) and returns null. Any
    /// thread.
    static std::optional<HdrImage> decodeHDR(const std::string& path, bool flipY, const ImageLimits& limits = {});

    /// Decodes a TIFF of 32-bit float or 16-bit half samples (`isFloatTiff`) read from `path` into `bytes`:
    /// strips scan line by scan line, contiguous or planar; one sample is grey, two grey and alpha, three RGB,
    /// four or more RGBA; a missing alpha is 1. The size is checked against `limits` first. On failure logs
    /// "[TextureLoader] Failed to load TIFF texture: " + path + " reason: " + the reason (libtiff's own text
    /// where it gave one) and returns null. Any thread.
    static std::optional<HdrImage> decodeTIFF(
        const std::string& path, std::span<const uint8_t> bytes, bool flipY, const ImageLimits& limits = {});

    /// True when `bytes` hold a TIFF whose samples are IEEE floats (libtiff's RGBA reader takes 8 bits only).
    static bool isFloatTiff(std::span<const uint8_t> bytes);

    /// True when `bytes` hold a Radiance image (by content).
    static bool isRadiance(std::span<const uint8_t> bytes);

    /// Converts RGBA floats to half floats: values that are not finite become
    /// 0, the rest are clamped to -65504..65504 and rounded to nearest even.
    static std::vector<uint16_t> toHalf(std::span<const float> values);
    /// One value of toHalf.
    static uint16_t floatToHalf(float value);
    /// The float value of half-float bits.
    static float halfToFloat(uint16_t half);
};

} // namespace Solvarin
