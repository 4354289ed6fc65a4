#pragma once

// Writes small OpenEXR fixtures with OpenEXR's own writer.

#include "Assets/Images/HdrImage.h"

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfStringAttribute.h>
#include <ImfTiledOutputFile.h>
#include <Imath/half.h>

#include <string>
#include <utility>
#include <vector>

namespace ExrFiles {

/// RGBA pixels of one part: width x height x 4 floats, top row first.
struct Part {
    const float* rgba = nullptr;
    int width = 0;
    int height = 0;
};

namespace detail {

// Channels R, G, B, A of `type` over a copy of the pixels converted to it.
inline Imf::FrameBuffer frameFor(const Part& part, Imf::PixelType type, Imf::Header& header,
    std::vector<float>& floats, std::vector<Imath::half>& halves)
{
    const size_t count = size_t(part.width) * part.height * 4;
    floats.assign(part.rgba, part.rgba + count);
    halves.assign(floats.begin(), floats.end());
    const char* names[4] = {"R", "G", "B", "A"};
    Imf::FrameBuffer frame;
    for (int c = 0; c < 4; ++c) {
        header.channels().insert(names[c], Imf::Channel(type));
        char* base = type == Imf::HALF ? reinterpret_cast<char*>(halves.data() + c)
                                       : reinterpret_cast<char*>(floats.data() + c);
        const size_t texel = (type == Imf::HALF ? sizeof(Imath::half) : sizeof(float)) * 4;
        frame.insert(names[c], Imf::Slice(type, base, texel, texel * size_t(part.width)));
    }
    return frame;
}

} // namespace detail

/// String attributes of a header, name then value.
using Attributes = std::vector<std::pair<std::string, std::string>>;

/// A single-part scanline file; throws what OpenEXR throws.
inline void write(const std::string& path, const Part& part, Imf::Compression compression = Imf::ZIP_COMPRESSION,
    Imf::PixelType type = Imf::FLOAT, const Attributes& attributes = {})
{
    Imf::Header header(part.width, part.height);
    header.compression() = compression;
    for (const auto& [name, value] : attributes)
        header.insert(name, Imf::StringAttribute(value));
    std::vector<float> floats;
    std::vector<Imath::half> halves;
    Imf::FrameBuffer frame = detail::frameFor(part, type, header, floats, halves);
    Imf::OutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writePixels(part.height);
}

/// The attributes the offline baker writes on a lightmap atlas, which it writes from its last texel row up.
inline Attributes bakerAtlasAttributes()
{
    return {{Solvarin::HdrImage::kBakerAttribute, "Cycles 5.3.0"}};
}

/// The attributes the offline baker writes on a reflection panorama, which keeps the file's row order.
inline Attributes bakerPanoramaAttributes()
{
    Attributes attributes = bakerAtlasAttributes();
    attributes.push_back({Solvarin::HdrImage::kArtifactAttribute, "ReflectionPanorama"});
    return attributes;
}

/// A 1 x 3 FLOAT file whose red is the file row (0, 1, 2), so a reader's row order shows; throws what OpenEXR
/// throws.
inline void writeRowRamp(const std::string& path, const Attributes& attributes)
{
    const float rgba[] {0, 0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 1};
    write(path, {rgba, 1, 3}, Imf::ZIP_COMPRESSION, Imf::FLOAT, attributes);
}

/// A single-part tiled file with mip levels (tiles of 2 x 2, FLOAT channels).
inline void writeTiled(const std::string& path, const Part& part)
{
    Imf::Header header(part.width, part.height);
    header.setTileDescription(Imf::TileDescription(2, 2, Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN));
    std::vector<float> floats;
    std::vector<Imath::half> halves;
    Imf::FrameBuffer frame = detail::frameFor(part, Imf::FLOAT, header, floats, halves);
    Imf::TiledOutputFile file(path.c_str(), header);
    file.setFrameBuffer(frame);
    file.writeTiles(0, file.numXTiles(0) - 1, 0, file.numYTiles(0) - 1, 0);
    // Smaller levels take the top-left texels of the same buffer; only level 0 is read back.
    for (int level = 1; level < file.numLevels(); ++level)
        file.writeTiles(0, file.numXTiles(level) - 1, 0, file.numYTiles(level) - 1, level);
}

/// A multi-part file of scanline parts named "part0", "part1", ..., each
/// part's data window at the origin of a display window they share.
inline void writeMultiPart(const std::string& path, const std::vector<Part>& parts)
{
    Imath::Box2i display({0, 0}, {0, 0});
    for (const Part& part : parts)
        display.extendBy(Imath::V2i(part.width - 1, part.height - 1));
    std::vector<Imf::Header> headers;
    for (size_t i = 0; i < parts.size(); ++i) {
        Imf::Header header(display, Imath::Box2i({0, 0}, {parts[i].width - 1, parts[i].height - 1}));
        header.setName("part" + std::to_string(i));
        header.setType(Imf::SCANLINEIMAGE);
        for (const char* name : {"R", "G", "B", "A"})
            header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        headers.push_back(header);
    }
    Imf::MultiPartOutputFile file(path.c_str(), headers.data(), int(headers.size()));
    for (size_t i = 0; i < parts.size(); ++i) {
        Imf::Header scratch(parts[i].width, parts[i].height);
        std::vector<float> floats;
        std::vector<Imath::half> halves;
        Imf::FrameBuffer frame = detail::frameFor(parts[i], Imf::FLOAT, scratch, floats, halves);
        Imf::OutputPart part(file, int(i));
        part.setFrameBuffer(frame);
        part.writePixels(parts[i].height);
    }
}

} // namespace ExrFiles
