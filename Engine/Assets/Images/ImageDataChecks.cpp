#include "Assets/Images/ImageDataChecks.h"

#include <algorithm>
#include <cstring>

namespace Solvarin {

namespace {

const char* const kEndsEarly = "pixel data ends early";

// Little-endian fields; callers check the length first.
uint32_t le16(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}

uint32_t le32(std::span<const uint8_t> b, size_t at)
{
    return le16(b, at) | le16(b, at + 2) << 16;
}

bool startsWith(std::span<const uint8_t> bytes, const char* magic)
{
    const size_t n = std::strlen(magic);
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

// True when at least `count` bytes remain after `at`.
bool has(std::span<const uint8_t> bytes, uint64_t at, uint64_t count)
{
    return at <= bytes.size() && bytes.size() - at >= count;
}

std::string tgaMissing(std::span<const uint8_t> b, uint64_t texels)
{
    if (b.size() < 18)
        return kEndsEarly;
    const bool indexed = b[1] != 0;
    const bool rle = b[2] >= 8;
    const uint32_t paletteStart = le16(b, 3);
    const uint32_t paletteLength = le16(b, 5);
    const uint32_t paletteBits = b[7];
    const uint32_t bits = b[16];
    uint64_t at = 18 + uint64_t(b[0]);
    if (indexed)
        at += paletteStart + uint64_t(paletteLength) * ((paletteBits + 7) / 8);
    const uint64_t pixelBytes = indexed ? (bits == 8 ? 1 : 2) : (bits + 7) / 8;
    if (!rle)
        return has(b, at, texels * pixelBytes) ? std::string() : kEndsEarly;
    // Packets may cross rows; a run holds one pixel, a raw packet one per texel.
    for (uint64_t done = 0; done < texels;) {
        if (!has(b, at, 1))
            return kEndsEarly;
        const uint8_t header = b[at++];
        const uint64_t count = std::min<uint64_t>((header & 0x7Fu) + 1, texels - done);
        const uint64_t bytes = (header & 0x80u) ? pixelBytes : count * pixelBytes;
        if (!has(b, at, bytes))
            return kEndsEarly;
        at += bytes;
        done += count;
    }
    return {};
}

std::string bmpMissing(std::span<const uint8_t> b, uint32_t width, uint32_t height)
{
    if (b.size() < 30)
        return kEndsEarly;
    const uint32_t offset = le32(b, 10);
    const uint32_t headerSize = le32(b, 14);
    const uint32_t bits = headerSize == 12 ? le16(b, 24) : le16(b, 28);
    // Run-length BMPs are refused by the decoder with its own reason.
    if (headerSize != 12) {
        if (b.size() < 34)
            return kEndsEarly;
        const uint32_t compression = le32(b, 30);
        if (compression == 1 || compression == 2)
            return {};
    }
    uint64_t rowBytes;
    if (bits == 1)
        rowBytes = (uint64_t(width) + 7) / 8;
    else if (bits == 4)
        rowBytes = (uint64_t(width) + 1) / 2;
    else if (bits == 8)
        rowBytes = width;
    else
        rowBytes = uint64_t(width) * (bits / 8);
    const uint64_t stride = (rowBytes + 3) & ~uint64_t(3);
    // The last row's padding may be missing; its pixels may not.
    return has(b, offset, stride * (height - 1) + rowBytes) ? std::string() : kEndsEarly;
}

// Sub-blocks from `at` up to and including the empty one that ends them.
bool skipSubBlocks(std::span<const uint8_t> b, uint64_t& at)
{
    for (;;) {
        if (!has(b, at, 1))
            return false;
        const uint8_t length = b[at++];
        if (length == 0)
            return true;
        if (!has(b, at, length))
            return false;
        at += length;
    }
}

std::string gifMissing(std::span<const uint8_t> b)
{
    if (b.size() < 13)
        return kEndsEarly;
    uint64_t at = 13;
    if (b[10] & 0x80u)
        at += 3ull << ((b[10] & 7u) + 1);
    // Extensions, then the first image, which is the one decoded.
    for (;;) {
        if (!has(b, at, 1))
            return kEndsEarly;
        const uint8_t block = b[at++];
        if (block == 0x21) {
            if (!has(b, at, 1))
                return kEndsEarly;
            ++at;
            if (!skipSubBlocks(b, at))
                return kEndsEarly;
        } else if (block == 0x2C) {
            if (!has(b, at, 9))
                return kEndsEarly;
            const uint8_t flags = b[at + 8];
            at += 9;
            if (flags & 0x80u)
                at += 3ull << ((flags & 7u) + 1);
            if (!has(b, at, 1))
                return kEndsEarly;
            ++at; // code size
            return skipSubBlocks(b, at) ? std::string() : kEndsEarly;
        } else {
            return {}; // the decoder judges anything else
        }
    }
}

} // namespace

std::string FindMissingRadianceData(std::span<const uint8_t> b, uint32_t width, uint32_t height)
{
    // Header lines up to an empty one, then the resolution line.
    uint64_t at = 0;
    auto nextLine = [&](bool& complete) {
        const uint64_t start = at;
        while (at < b.size() && b[at] != '\n')
            ++at;
        complete = at < b.size();
        const uint64_t length = at - start;
        if (complete)
            ++at;
        return length;
    };
    bool complete = false;
    nextLine(complete); // the identifier
    for (;;) {
        const uint64_t length = nextLine(complete);
        if (!complete)
            return kEndsEarly;
        if (length == 0)
            break;
    }
    nextLine(complete);
    if (!complete)
        return kEndsEarly;

    const uint64_t texels = uint64_t(width) * height;
    // Flat pixels: four bytes each, through to the end of the image.
    auto flatFrom = [&](uint64_t from) { return has(b, from, texels * 4) ? std::string() : kEndsEarly; };
    if (width < 8 || width >= 32768)
        return flatFrom(at);
    for (uint32_t row = 0; row < height; ++row) {
        if (!has(b, at, 4))
            return kEndsEarly;
        if (b[at] != 2 || b[at + 1] != 2 || (b[at + 2] & 0x80u))
            return flatFrom(at); // the decoder reads the whole image flat from here
        if (((uint32_t(b[at + 2]) << 8) | b[at + 3]) != width)
            return {}; // the decoder refuses it with its own reason
        at += 4;
        for (int channel = 0; channel < 4; ++channel) {
            for (uint32_t x = 0; x < width;) {
                if (!has(b, at, 1))
                    return kEndsEarly;
                uint32_t count = b[at++];
                const bool run = count > 128;
                if (run)
                    count -= 128;
                if (count == 0)
                    return "bad RLE data";
                if (count > width - x)
                    return {}; // refused by the decoder
                const uint32_t bytes = run ? 1 : count;
                if (!has(b, at, bytes))
                    return kEndsEarly;
                at += bytes;
                x += count;
            }
        }
    }
    return {};
}

std::string FindMissingPixelData(std::span<const uint8_t> bytes, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        return {};
    if (startsWith(bytes, "#?"))
        return FindMissingRadianceData(bytes, width, height);
    if (startsWith(bytes, "BM"))
        return bmpMissing(bytes, width, height);
    if (startsWith(bytes, "GIF8"))
        return gifMissing(bytes);
    // The rest are left to their decoders: PNG, JPEG and PNM refuse truncated
    // data themselves.
    for (const char* magic : {"\x89PNG", "\xFF\xD8", "8BPS", "\x53\x80\xF6\x34", "P5", "P6"})
        if (startsWith(bytes, magic))
            return {};
    // TGA has no signature: it is what the decoder accepted last.
    return tgaMissing(bytes, uint64_t(width) * height);
}

} // namespace Solvarin
