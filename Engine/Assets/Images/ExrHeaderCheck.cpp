#include "Assets/Images/ExrHeaderCheck.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

namespace {

constexpr uint32_t kTiledFlag = 0x200;
constexpr uint32_t kMultiPartFlag = 0x1000;

uint32_t readExrU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int32_t readI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Scan lines one chunk holds under each compression; 256 (the most) for a value OpenEXR will refuse anyway,
// so the count below stays a lower bound.
uint64_t linesPerChunk(uint8_t compression)
{
    static constexpr uint8_t kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 0};
    if (compression == 9 || compression >= sizeof(kLines))
        return 256;
    return kLines[compression];
}

// What one header declares that sizes a later allocation.
struct Part {
    bool hasWindow = false;
    int32_t window[4] = {};
    uint8_t compression = 0;
    bool tiled = false;
    uint32_t tileX = 0, tileY = 0;
    bool hasChunkCount = false;
    int32_t chunkCount = 0;

    // Entries of the part's offset table: the declared count, else the scan-line chunks or the first level's
    // tiles (the table holds every level, so at least these).
    uint64_t offsetEntries() const
    {
        if (hasChunkCount)
            return uint64_t(std::max(chunkCount, 0));
        const int64_t width = int64_t(window[2]) - window[0] + 1;
        const int64_t height = int64_t(window[3]) - window[1] + 1;
        if (width <= 0 || height <= 0)
            return 0;
        if (!tiled)
            return (uint64_t(height) + linesPerChunk(compression) - 1) / linesPerChunk(compression);
        if (tileX == 0 || tileY == 0)
            return 0;
        return ((uint64_t(width) + tileX - 1) / tileX) * ((uint64_t(height) + tileY - 1) / tileY);
    }
};

// A string vector holds strings of a 32-bit length each; OpenEXR sizes every one from that length.
bool stringVectorFits(const uint8_t* value, uint64_t size)
{
    uint64_t at = 0;
    while (size - at >= 4) {
        const int32_t length = readI32(value + at);
        at += 4;
        if (length < 0 || uint64_t(length) > size - at)
            return false;
        at += uint64_t(length);
    }
    return at == size;
}

// Bytes OpenEXR reads for an attribute of a fixed-size type whatever size the attribute declares; 0 for the
// types it reads by the declared size. A size that differs would put its reading of the header out of step
// with this one, past every check here (a float declaring 0 bytes hides a huge string behind it).
uint64_t fixedValueSize(const std::string& type)
{
    static const std::pair<const char*, uint64_t> kSizes[] = {{"box2i", 16}, {"box2f", 16}, {"compression", 1},
        {"chromaticities", 32}, {"deepImageState", 1}, {"double", 8}, {"envmap", 1}, {"float", 4}, {"int", 4},
        {"keycode", 28}, {"lineOrder", 1}, {"m33f", 36}, {"m33d", 72}, {"m44f", 64}, {"m44d", 128},
        {"rational", 8}, {"tiledesc", 9}, {"timecode", 8}, {"v2i", 8}, {"v2f", 8}, {"v2d", 16}, {"v3i", 12},
        {"v3f", 12}, {"v3d", 24}};
    for (const auto& [name, size] : kSizes)
        if (type == name)
            return size;
    return 0;
}

// OpenEXR reads a channel list entry by entry up to an empty name, not by its declared size: each entry is a
// NUL-terminated name and 16 bytes.
bool channelListFills(const uint8_t* value, uint64_t size)
{
    uint64_t at = 0;
    for (;;) {
        const auto* end = static_cast<const uint8_t*>(std::memchr(value + at, 0, size - at));
        if (!end)
            return false;
        const uint64_t length = uint64_t(end - (value + at));
        at += length + 1;
        if (length == 0)
            return at == size;
        if (size - at < 16)
            return false;
        at += 16;
    }
}

} // namespace

ExrHeaderCheck ExrHeaderCheck::run(std::span<const uint8_t> b)
{
    ExrHeaderCheck out;
    auto refuse = [&out](std::string problem) {
        out.problem = std::move(problem);
        out.headerAllocationBound = 0;
        return out;
    };
    if (b.size() < 8 || b[0] != 0x76 || b[1] != 0x2F || b[2] != 0x31 || b[3] != 0x01)
        return refuse("not an OpenEXR file");
    const uint32_t flags = readExrU32(b.data() + 4);
    const bool multiPart = (flags & kMultiPartFlag) != 0;
    size_t at = 8;
    // A NUL-terminated name at `at`; false when the file ends first.
    auto cString = [&](std::string& text) {
        const auto* end = static_cast<const uint8_t*>(std::memchr(b.data() + at, 0, b.size() - at));
        if (!end)
            return false;
        text.assign(reinterpret_cast<const char*>(b.data() + at), size_t(end - (b.data() + at)));
        at = size_t(end - b.data()) + 1;
        return true;
    };

    std::vector<Part> parts;
    uint64_t attributeBytes = 0;
    for (;;) {
        if (at >= b.size())
            return refuse("header ends early");
        if (multiPart && !parts.empty() && b[at] == 0) {
            ++at; // the empty header that ends the list
            break;
        }
        Part part;
        part.tiled = !multiPart && (flags & kTiledFlag) != 0;
        std::string name, type;
        for (;;) {
            if (!cString(name))
                return refuse("header ends early");
            if (name.empty())
                break;
            if (!cString(type) || b.size() - at < 4)
                return refuse("header ends early");
            const int32_t declared = readI32(b.data() + at);
            at += 4;
            if (declared < 0)
                return refuse("attribute " + name + " has a negative size");
            const uint64_t size = uint64_t(declared);
            if (size > b.size() - at)
                return refuse("attribute " + name + " declares " + std::to_string(size) + " bytes, the file has "
                    + std::to_string(b.size() - at) + " left");
            const uint8_t* value = b.data() + at;
            if (type == "stringvector" && !stringVectorFits(value, size))
                return refuse("attribute " + name + " holds a string longer than the attribute");
            if (const uint64_t fixed = fixedValueSize(type); fixed != 0 && size != fixed)
                return refuse("attribute " + name + " of type " + type + " declares " + std::to_string(size)
                    + " bytes, not " + std::to_string(fixed));
            if (type == "chlist" && !channelListFills(value, size))
                return refuse("attribute " + name + " holds a channel list that does not end at its size");
            if (type == "preview") {
                const uint64_t texels = size >= 8 ? uint64_t(readExrU32(value)) * readExrU32(value + 4) : 0;
                if (size < 8 || texels > (size - 8) / 4)
                    return refuse("attribute " + name + " declares a preview larger than the attribute");
                if (size - 8 != texels * 4)
                    return refuse("attribute " + name + " holds bytes past its preview");
            }
            if (name == "dataWindow" && type == "box2i" && size == 16) {
                part.hasWindow = true;
                std::memcpy(part.window, value, 16);
            } else if (name == "compression" && type == "compression" && size == 1) {
                part.compression = value[0];
            } else if (name == "tiles" && type == "tiledesc" && size == 9) {
                part.tileX = readExrU32(value);
                part.tileY = readExrU32(value + 4);
            } else if (name == "type" && type == "string") {
                const std::string kind(reinterpret_cast<const char*>(value), size);
                part.tiled = kind == "tiledimage" || kind == "deeptile";
            } else if (name == "chunkCount" && type == "int" && size == 4) {
                part.hasChunkCount = true;
                part.chunkCount = readI32(value);
            }
            attributeBytes += size;
            at += size;
        }
        if (!part.hasWindow)
            return refuse(parts.empty() ? "header without a data window"
                                        : "part " + std::to_string(parts.size()) + " has no data window");
        if (parts.empty())
            std::memcpy(out.dataWindow, part.window, sizeof(out.dataWindow));
        parts.push_back(part);
        out.parts = uint32_t(parts.size());
        if (!multiPart)
            break;
    }

    // The offset tables follow the headers: one 64-bit offset per chunk.
    uint64_t entries = 0;
    for (const Part& part : parts)
        entries = std::min<uint64_t>(entries + part.offsetEntries(), UINT64_MAX / 16);
    const uint64_t left = b.size() - at;
    if (entries > left / 8)
        return refuse("offset tables of " + std::to_string(entries) + " chunks need more than the "
            + std::to_string(left) + " bytes after the headers");
    out.headerAllocationBound = attributeBytes + entries * 8;
    return out;
}

} // namespace Solvarin
