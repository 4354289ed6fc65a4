/*
 * Turns float TIFFs held in memory into half-float images. isFloatTiff opens the bytes to look at
 * the sample format; decodeTIFF opens them again, has floatLayoutProblem fill a FloatLayout or
 * name an obstacle, and checks the size before allocating pixels. Scan lines then pass through
 * sampleAt into one RGBA float buffer, which toHalf converts at the end. The TiffMemory on each
 * function's stack holds the read position and libtiff's error text, so it is declared before the
 * handle that points at it.
 */
#include "Assets/Images/HdrImage.h"

#include "Assets/Images/Rgba8Image.h"
#include "Assets/Images/TiffMemory.h"
#include "Core/Log.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Solvarin {

namespace {

struct FloatLayout {
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0, planar = PLANARCONFIG_CONTIG;
};

// Why the open TIFF cannot be read as float samples through the scan-line interface; empty when it can.
std::string floatLayoutProblem(TIFF* tiff, FloatLayout& layout)
{
    // A file without the sample format tag gets libtiff's default, unsigned integer, and so is
    // turned away as not float.
    uint16_t format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    if (format != SAMPLEFORMAT_IEEEFP || (layout.bits != 32 && layout.bits != 16))
        return "not a float TIFF";
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height))
        return "TIFF without a size";
    if (layout.samples == 0)
        return "TIFF without samples";
    // TIFFReadScanline works on strips only, so tiled files have to stop here.
    if (TIFFIsTiled(tiff))
        return "tiled float TIFF";
    return {};
}

// `index` counts samples, not bytes. The copy through memcpy avoids reading a float from a byte
// buffer through a cast pointer. floatLayoutProblem lets only 32 and 16 bits through, so anything
// that is not 32 is a half.
float sampleAt(const uint8_t* row, size_t index, uint16_t bits)
{
    if (bits == 32) {
        float value;
        std::memcpy(&value, row + index * 4, 4);
        return value;
    }
    uint16_t half;
    std::memcpy(&half, row + index * 2, 2);
    return HdrImage::halfToFloat(half);
}

} // namespace

bool HdrImage::isFloatTiff(std::span<const uint8_t> bytes)
{
    // The four-byte signature test spares other formats a libtiff open.
    if (!Rgba8Image::isTiff(bytes))
        return false;
    TiffMemory memory;
    memory.bytes = bytes;
    const auto tiff = OpenTiffMemory(memory, kMaxDecodedImageBytes);
    uint16_t format = SAMPLEFORMAT_UINT;
    return tiff && TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &format) && format == SAMPLEFORMAT_IEEEFP;
}

std::optional<HdrImage> HdrImage::decodeTIFF(
    const std::string& path, std::span<const uint8_t> bytes, bool flipY, const ImageLimits& limits)
{
    TiffMemory memory;
    memory.bytes = bytes;
    // A recorded libtiff error wins over the text passed in, which is why the layout and size
    // refusals below clear it first: libtiff may have noted an error and still opened the file.
    const auto fail = [&](const std::string& fallback) {
        Log::write(LogLevel::Error, "[TextureLoader] Failed to load TIFF texture: " + path
                + " reason: " + (memory.error.empty() ? fallback : memory.error));
        return std::nullopt;
    };
    const auto tiff = OpenTiffMemory(memory, limits.maxDecodedBytes);
    if (!tiff)
        return fail("unreadable TIFF");
    FloatLayout layout;
    if (std::string problem = floatLayoutProblem(tiff.get(), layout); !problem.empty()) {
        memory.error.clear();
        return fail(problem);
    }
    // 16 is the size of four 32-bit floats, the working buffer's texel, not the 8 bytes of the
    // result. With the default budget of 2^30 bytes, 8192 x 8192 just fits.
    if (std::string refusal = limits.refusal(layout.width, layout.height, 16); !refusal.empty()) {
        memory.error.clear();
        return fail(refusal);
    }
    const bool planar = layout.planar == PLANARCONFIG_SEPARATE;
    // A contiguous scan line holds every sample of a texel; a planar one, one sample.
    const uint64_t perLine = uint64_t(layout.width) * (planar ? 1 : layout.samples) * (layout.bits / 8);
    const tmsize_t lineBytes = TIFFScanlineSize(tiff.get());
    // sampleAt does no bounds check, so the line must cover the largest index used below. For 100
    // RGB texels of 32 bits that is 1200 bytes contiguous, or 400 for one plane.
    if (lineBytes <= 0 || uint64_t(lineBytes) < perLine)
        return fail("scan lines shorter than their texels");
    std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
    // Alpha starts at 1 and stays so unless a sample is stored over it, as happens for two samples
    // or for four and more.
    std::vector<float> rgba(size_t(layout.width) * layout.height * 4, 0.0f);
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 1.0f;
    // Samples past the fourth are dropped, yet the contiguous index still steps by the full count:
    // with five samples, texel 2's green is at 2 * 5 + 1 = 11.
    const uint16_t used = std::min<uint16_t>(layout.samples, 4);
    // Where sample s lands: grey fills red, green and blue; grey with alpha puts its second sample in alpha.
    const auto store = [&](float* texel, uint16_t sample, float value) {
        if (layout.samples <= 2 && sample == 0)
            texel[0] = texel[1] = texel[2] = value;
        else if (layout.samples == 2)
            texel[3] = value;
        else
            texel[sample] = value;
    };
    // Contiguous data takes one pass; planar data takes one per used plane, each filling its own
    // component of every texel. Rows are read in ascending order because compressed strips decode
    // sequentially; only the target row is flipped.
    for (uint16_t plane = 0; plane < (planar ? used : 1); ++plane) {
        for (uint32_t row = 0; row < layout.height; ++row) {
            if (TIFFReadScanline(tiff.get(), line.data(), row, plane) < 0)
                return fail("unreadable TIFF pixel data");
            const uint32_t target = flipY ? layout.height - 1 - row : row;
            float* out = rgba.data() + size_t(target) * layout.width * 4;
            for (uint32_t x = 0; x < layout.width; ++x, out += 4) {
                if (planar) {
                    store(out, plane, sampleAt(line.data(), x, layout.bits));
                    continue;
                }
                for (uint16_t s = 0; s < used; ++s)
                    store(out, s, sampleAt(line.data(), size_t(x) * layout.samples + s, layout.bits));
            }
        }
    }
    HdrImage image;
    image.width = layout.width;
    image.height = layout.height;
    image.rgba16f = toHalf(rgba);
    return image;
}

} // namespace Solvarin
