/*
 * Decodes encoded images into malloc'ed RGBA8 pixels. decode sends TIFF signatures to decodeTiff
 * and the rest to stb_image, and both paths test the header's size against the limits before
 * allocating. For stb the pixel data is also checked for completeness, and the flip is set around
 * the one call that needs it. The TIFF path instead asks libtiff for the wanted row order and then
 * turns premultiplied alpha into straight alpha.
 */
#include "Assets/Images/Rgba8Image.h"

#include "Assets/Images/ImageDataChecks.h"
#include "Assets/Images/TiffMemory.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Solvarin {

namespace {

// The flip belongs to one decode on this thread, never to the process.
class ScopedDecodeFlip {
public:
    explicit ScopedDecodeFlip(bool flip) { stbi_set_flip_vertically_on_load_thread(flip ? 1 : 0); }
    // Sets the thread's flag to off rather than to its former value, so scopes must not be nested.
    ~ScopedDecodeFlip() { stbi_set_flip_vertically_on_load_thread(0); }
};

std::string stbReason()
{
    const char* reason = stbi_failure_reason();
    return reason ? reason : "unknown";
}

// Divides each colour by alpha with rounding: 64 at alpha 128 gives (64 * 255 + 64) / 128 = 128.
// Alpha 0 would divide by zero and 255 changes nothing, so both are skipped. A colour larger than
// its alpha would exceed a byte, hence the clamp to 255.
void unpremultiply(uint8_t* rgba, uint64_t texels)
{
    for (uint64_t i = 0; i < texels; ++i, rgba += 4) {
        const uint32_t alpha = rgba[3];
        if (alpha == 0 || alpha == 255)
            continue;
        for (int c = 0; c < 3; ++c)
            rgba[c] = uint8_t(std::min<uint32_t>((rgba[c] * 255u + alpha / 2) / alpha, 255u));
    }
}

} // namespace

void Rgba8Image::FreePixels::operator()(uint8_t* pixels) const
{
    // stb_image allocates with malloc, and so does the TIFF path.
    std::free(pixels);
}

// The first two bytes give the byte order, II for little-endian and MM for big-endian, which also
// decides where the version byte sits: 42 is classic TIFF, 43 BigTIFF.
bool Rgba8Image::isTiff(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 4)
        return false;
    const uint8_t* b = bytes.data();
    return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0)
        || (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

Result<Rgba8Image> Rgba8Image::decodeTiff(std::span<const uint8_t> bytes, bool flipY, const ImageLimits& limits)
{
    TiffMemory memory;
    memory.bytes = bytes;
    std::unique_ptr<TIFF, TiffCloser> tiff = OpenTiffMemory(memory, limits.maxDecodedBytes);
    // libtiff's recorded error takes precedence over the fallback. The size refusal and the failed
    // allocation bypass this, so their own reason is the one reported.
    auto failure = [&](const char* fallback) {
        return Result<Rgba8Image>::failure(memory.error.empty() ? fallback : memory.error);
    };
    if (!tiff)
        return failure("unreadable TIFF");
    uint32_t width = 0;
    uint32_t height = 0;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return failure("TIFF without a size");
    if (std::string refusal = limits.refusal(width, height, 4); !refusal.empty())
        return Result<Rgba8Image>::failure(refusal);

    Rgba8Image image;
    image.m_Width = width;
    image.m_Height = height;
    // Must come from malloc, since FreePixels calls free. The limits check above has already
    // bounded the product.
    image.m_Pixels.reset(static_cast<uint8_t*>(std::malloc(size_t(width) * height * 4)));
    if (!image.m_Pixels)
        return Result<Rgba8Image>::failure("out of memory");
    // Packed ABGR words are R, G, B, A bytes on a little-endian machine.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    // The orientation names where the first row goes in the buffer: top-left for top row first,
    // bottom-left for the flipped result. The final 1 makes libtiff stop at the first read error
    // instead of carrying on with a partial image.
    if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<uint32_t*>(image.m_Pixels.get()),
            flipY ? ORIENTATION_BOTLEFT : ORIENTATION_TOPLEFT, 1))
        return failure("unreadable TIFF pixel data");
    // libtiff hands alpha out premultiplied; every other decoder here gives
    // straight alpha, which is what the textures hold.
    uint16_t extraCount = 0;
    uint16_t* extraTypes = nullptr;
    if (TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) && extraCount > 0)
        unpremultiply(image.m_Pixels.get(), uint64_t(width) * height);
    return image;
}

Result<Rgba8Image> Rgba8Image::decode(std::span<const uint8_t> bytes, bool flipY, const ImageLimits& limits)
{
    if (bytes.empty())
        return Result<Rgba8Image>::failure("unknown image type");
    if (isTiff(bytes))
        return decodeTiff(bytes, flipY, limits);
    // stb_image takes the length as an int. TIFFs have already left by now, so this bound does not
    // apply to them.
    if (bytes.size() > size_t(INT_MAX))
        return Result<Rgba8Image>::failure("file too large");
    const int length = int(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header alone decides whether the pixels are worth allocating; a
    // header stb cannot read goes to the decoder for its own reason.
    if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
        // Negative sizes become 0, which the limits refuse, so the data check below sees only
        // positive sides.
        if (std::string refusal = limits.refusal(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)), 4);
            !refusal.empty())
            return Result<Rgba8Image>::failure(refusal);
        if (std::string missing = FindMissingPixelData(bytes, uint32_t(width), uint32_t(height)); !missing.empty())
            return Result<Rgba8Image>::failure(missing);
    }
    Rgba8Image image;
    {
        // The scope ends right after the load, so the flip is off again on every path out.
        ScopedDecodeFlip flip(flipY);
        image.m_Pixels.reset(stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4));
    }
    if (!image.m_Pixels || width <= 0 || height <= 0)
        return Result<Rgba8Image>::failure(stbReason());
    image.m_Width = uint32_t(width);
    image.m_Height = uint32_t(height);
    return image;
}

} // namespace Solvarin
