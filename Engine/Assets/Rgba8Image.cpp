/*
 * Decodes encoded image bytes into tightly packed 8-bit RGBA texels with straight alpha. Data with
 * a TIFF signature goes through libtiff, which pulls its input from a TiffMemory by way of the
 * callbacks below; other data goes to stb_image. On both routes a size that the header yields is
 * put to the caller's limits before the pixel buffer is allocated, and the pixels end up in a
 * malloc block owned by the image. Failures come back as a Result, with the library's own reason
 * where it gave one.
 */
#include "Assets/Rgba8Image.h"

#include "Assets/ImageDataChecks.h"

#include <stb_image.h>
#include <tiffio.h>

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
    // The thread's setting stays in force for later loads on that thread, so the destructor clears
    // it. It sets "no flip" rather than restoring an earlier value.
    explicit ScopedDecodeFlip(bool flip) { stbi_set_flip_vertically_on_load_thread(flip ? 1 : 0); }
    ~ScopedDecodeFlip() { stbi_set_flip_vertically_on_load_thread(0); }
};

std::string stbReason()
{
    // stb reports the latest failure, so this has to be asked right after the call that failed.
    const char* reason = stbi_failure_reason();
    return reason ? reason : "unknown";
}

// A read-only TIFF stream over the caller's bytes.
struct TiffMemory {
    std::span<const uint8_t> bytes;
    // May lie past the end after a seek; tiffRead then returns 0.
    uint64_t position = 0;
    std::string error;
};

tmsize_t tiffRead(thandle_t handle, void* out, tmsize_t size)
{
    auto* memory = static_cast<TiffMemory*>(handle);
    if (size <= 0 || memory->position >= memory->bytes.size())
        return 0;
    // Clips the request to what is left: with 10 bytes, position 8 and size 4 it copies 2 and
    // returns 2, which libtiff sees as a short read.
    const uint64_t count = std::min<uint64_t>(uint64_t(size), memory->bytes.size() - memory->position);
    std::memcpy(out, memory->bytes.data() + memory->position, count);
    memory->position += count;
    return tmsize_t(count);
}

tmsize_t tiffWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t tiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* memory = static_cast<TiffMemory*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = memory->position;
    else if (whence == SEEK_END)
        base = memory->bytes.size();
    // toff_t is unsigned, so a backward seek arrives as a wrapped value and the addition wraps
    // back: 100 plus (2^64 - 20) gives 80.
    memory->position = base + offset;
    return memory->position;
}

int tiffClose(thandle_t)
{
    return 0;
}

toff_t tiffSize(thandle_t handle)
{
    return static_cast<TiffMemory*>(handle)->bytes.size();
}

int tiffMap(thandle_t, void**, toff_t*)
{
    // Zero tells libtiff that there is no mapping, so it fetches its data through tiffRead.
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t) {}

// Keeps libtiff's first error as the reason instead of printing it.
int tiffError(TIFF*, void* user, const char*, const char* format, va_list args)
{
    auto* memory = static_cast<TiffMemory*>(user);
    if (memory->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof(text), format, args);
        memory->error = text;
    }
    // A nonzero return keeps libtiff from passing the message on to its global handler.
    return 1;
}

int tiffWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

void unpremultiply(uint8_t* rgba, uint64_t texels)
{
    for (uint64_t i = 0; i < texels; ++i, rgba += 4) {
        const uint32_t alpha = rgba[3];
        // Alpha 0 would divide by zero, and 255 leaves the colour as it is.
        if (alpha == 0 || alpha == 255)
            continue;
        // Divides with rounding: colour 64 under alpha 128 gives (64 * 255 + 64) / 128 = 128. A
        // colour above its alpha would pass 255, hence the cap.
        for (int c = 0; c < 3; ++c)
            rgba[c] = uint8_t(std::min<uint32_t>((rgba[c] * 255u + alpha / 2) / alpha, 255u));
    }
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

} // namespace

void Rgba8Image::FreePixels::operator()(uint8_t* pixels) const
{
    // stb_image allocates with malloc, and so does the TIFF path.
    std::free(pixels);
}

bool Rgba8Image::isTiff(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 4)
        return false;
    // II marks little-endian and MM big-endian data, so the two version bytes swap places; 42 is
    // classic TIFF and 43 BigTIFF.
    const uint8_t* b = bytes.data();
    return (b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) && b[3] == 0)
        || (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && (b[3] == 42 || b[3] == 43));
}

Result<Rgba8Image> Rgba8Image::decodeTiff(std::span<const uint8_t> bytes, bool flipY, const ImageLimits& limits)
{
    // Declared before the handle, so it is destroyed after TIFFClose, which may still call back
    // into it.
    TiffMemory memory;
    memory.bytes = bytes;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &memory);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, nullptr);
    // Bounds each single allocation inside libtiff, not their sum.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, tmsize_t(limits.maxDecodedBytes));
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("memory", "rm", &memory, tiffRead, tiffWrite,
        tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap, options));
    // The open call has taken over the settings, so the options can go whether or not it
    // succeeded.
    TIFFOpenOptionsFree(options);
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
    // size_t arithmetic keeps the product out of 32 bits, where 65536 x 65536 would wrap to 0.
    image.m_Pixels.reset(static_cast<uint8_t*>(std::malloc(size_t(width) * height * 4)));
    if (!image.m_Pixels)
        return Result<Rgba8Image>::failure("out of memory");
    // Packed ABGR words are R, G, B, A bytes on a little-endian machine.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
    // The final 1 makes libtiff stop at the first error instead of carrying on with a partly
    // filled image.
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
    // stb takes its length as an int. The TIFF route has already returned, so this bound does not
    // apply to it.
    if (bytes.size() > size_t(INT_MAX))
        return Result<Rgba8Image>::failure("file too large");
    const int length = int(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // The header alone decides whether the pixels are worth allocating; a
    // header stb cannot read goes to the decoder for its own reason.
    if (stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
        // max keeps a negative size from turning into a huge unsigned one.
        if (std::string refusal = limits.refusal(uint32_t(std::max(width, 0)), uint32_t(std::max(height, 0)), 4);
            !refusal.empty())
            return Result<Rgba8Image>::failure(refusal);
        if (std::string missing = FindMissingPixelData(bytes, uint32_t(width), uint32_t(height)); !missing.empty())
            return Result<Rgba8Image>::failure(missing);
    }
    Rgba8Image image;
    {
        ScopedDecodeFlip flip(flipY);
        // The last argument forces four channels whatever the file holds; `channels` receives the
        // file's own count.
        image.m_Pixels.reset(stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4));
    }
    if (!image.m_Pixels || width <= 0 || height <= 0)
        return Result<Rgba8Image>::failure(stbReason());
    image.m_Width = uint32_t(width);
    image.m_Height = uint32_t(height);
    return image;
}

} // namespace Solvarin
