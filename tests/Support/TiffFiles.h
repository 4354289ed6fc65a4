/*
 * Each writer sets the TIFF tags, feeds the pixels to libtiff one scanline at a time, closes the
 * file and reads it back, so a test gets both a file on disk and its bytes. One handles 8-bit
 * colour, the other 32-bit or half floats in either plane layout. Failures are recorded as gtest
 * expectations.
 */
#pragma once

// Writes small TIFF fixtures with libtiff's own writer.

#include "Support/TempFolder.h"

#include <Imath/half.h>
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace TiffFiles {

/// Writes RGBA8 pixels (top row first) to `path` as a TIFF of `channels`
/// (4: RGBA, 3: RGB) 8-bit samples with `compression`; the file's bytes.
inline std::vector<uint8_t> write(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h,
    int channels, uint16_t compression)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // An expectation does not stop the function, so the null check below is what returns early,
    // with an empty vector.
    EXPECT_NE(tiff, nullptr);
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    // `TIFFSetField` is variadic and converts nothing, so the casts supply the type each tag
    // expects.
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
    // RGB accounts for three samples; the fourth must be declared as an extra one, here alpha that
    // is not multiplied into the colours.
    if (channels == 4) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    std::vector<uint8_t> row(size_t(w) * channels);
    for (uint32_t y = 0; y < h; ++y) {
        // The source always advances four bytes per pixel, the row `channels` bytes. With w = 2
        // and 3 channels, pixel (1, 1) copies `rgba[12..14]` to `row[3..5]` and drops the alpha.
        for (uint32_t x = 0; x < w; ++x)
            std::memcpy(&row[size_t(x) * channels], &rgba[(size_t(y) * w + x) * 4], size_t(channels));
        EXPECT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
    }
    // Closing writes out the remaining data and the directory, so the file is complete only after
    // this.
    TIFFClose(tiff);
    const std::string text = readFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

/// Writes float `values` (width x height x `samples`, top row first) as IEEE samples of `bits` (32, or 16
/// for halves), contiguous or one plane per sample; the file's bytes.
inline std::vector<uint8_t> writeFloat(const std::string& path, const std::vector<float>& values, uint32_t w,
    uint32_t h, uint16_t samples, uint16_t bits, bool planar)
{
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    EXPECT_NE(tiff, nullptr);
    if (!tiff)
        return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    // Without this tag readers take the samples for unsigned integers.
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, uint16_t(SAMPLEFORMAT_IEEEFP));
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, uint16_t(samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, uint16_t(planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG));
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_DEFLATE));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(1));
    // Two samples are grey plus alpha and four are RGB plus alpha; in both cases the last one is
    // the extra sample.
    if (samples == 4 || samples == 2) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), &extra);
    }
    // A planar line holds one sample per pixel, a contiguous line all of them: w = 3 with 4
    // samples at 16 bits is 12 values, or 24 bytes.
    const size_t perLine = size_t(w) * (planar ? 1 : samples);
    std::vector<uint8_t> line(perLine * bits / 8);
    for (uint16_t plane = 0; plane < (planar ? samples : 1); ++plane)
        for (uint32_t y = 0; y < h; ++y) {
            for (size_t i = 0; i < perLine; ++i) {
                // Maps a line position back to the interleaved input. With w = 2, 3 samples and y
                // = 1, contiguous i = 4 gives texel 3, sample 1 and `values[10]`; planar i = 1 in
                // plane 2 gives `values[11]`.
                const size_t texel = planar ? size_t(y) * w + i : size_t(y) * w + i / samples;
                const size_t sample = planar ? plane : i % samples;
                const float value = values[texel * samples + sample];
                if (bits == 32) {
                    std::memcpy(&line[i * 4], &value, 4);
                } else {
                    // Any `bits` other than 32 lands here; the value is rounded to a half and its
                    // raw bits are copied.
                    const Imath::half half(value);
                    const uint16_t raw = half.bits();
                    std::memcpy(&line[i * 2], &raw, 2);
                }
            }
            EXPECT_EQ(TIFFWriteScanline(tiff, line.data(), y, plane), 1);
        }
    TIFFClose(tiff);
    const std::string text = readFile(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

} // namespace TiffFiles
