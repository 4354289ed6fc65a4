/*
 * Builds small volume effects on disk for the tests: frame files with a header, a brick index and
 * a compressed atlas, and the JSON manifest that lists them. payloadBytes gives the size that the
 * frame builder allocates and that the manifest records, so the two agree. The manifest and the
 * writer each form the frame names themselves, so both must be given the same folder.
 */
#include "VolumeTestFiles.h"

#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace VF = Solvarin::VolumeFormat;

uint64_t VolumeTestFrame::payloadBytes() const
{
    // Each started group of 8 cells needs a brick, so 9 cells take two. The default frame has one
    // brick and one slot: 4 + 8000 = 8004 bytes. The first factor is widened so that the products
    // are formed in 64 bits.
    const uint64_t bricks = uint64_t((rx + 7) / 8) * ((ry + 7) / 8) * ((rz + 7) / 8);
    return 4 * bricks + 8000 * uint64_t(ax) * ay * az;
}

std::vector<uint8_t> volumeTestFrameFile(const VolumeTestFrame& f)
{
    VF::Header h;
    h.resolutionX = f.rx;
    h.resolutionY = f.ry;
    h.resolutionZ = f.rz;
    h.brickCountX = (f.rx + 7) / 8;
    h.brickCountY = (f.ry + 7) / 8;
    h.brickCountZ = (f.rz + 7) / 8;
    h.atlasBricksX = f.ax;
    h.atlasBricksY = f.ay;
    h.atlasBricksZ = f.az;
    h.activeBrickCount = f.active;
    h.brickIndexCount = h.brickCountX * h.brickCountY * h.brickCountZ;
    h.payloadBytes = static_cast<uint32_t>(f.payloadBytes());
    h.flags = f.flags;
    std::vector<uint8_t> payload(h.payloadBytes, 0);
    // The second bound keeps the writes inside the index when a test asks for more active bricks
    // than the grid has; the header still carries the number asked for.
    for (uint32_t s = 0; s < f.active && s < h.brickIndexCount; ++s) {
        // Slots count from 1, and entries left at zero name none. With the mask flag the top byte
        // is filled, so entry 0 becomes 0xff000001.
        const uint32_t entry = (s + 1) | (f.flags & VF::kFlagOccupancyMasks ? 0xffu << 24 : 0u);
        std::memcpy(payload.data() + 4 * s, &entry, 4);
    }
    // The field is wider than an entry, so -1 can mean "keep" while 0 and all other 32-bit values
    // remain usable.
    if (f.firstEntry >= 0) {
        const uint32_t entry = static_cast<uint32_t>(f.firstEntry);
        std::memcpy(payload.data(), &entry, 4);
    }
    // Something not zero in the atlas, so a flipped byte shows in the check sum.
    payload.back() = 0x3c;
    // Taken over the uncompressed bytes, after the last change to them.
    h.payloadCrc32 = static_cast<uint32_t>(crc32(0L, payload.data(), static_cast<uInt>(payload.size())));
    // compressBound gives the worst case; compress2 then replaces it with the real size, to which
    // the file is cut. The header goes in last because it stores that size.
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    std::vector<uint8_t> file(VF::kHeaderBytes + size);
    compress2(file.data() + VF::kHeaderBytes, &size, payload.data(), static_cast<uLong>(payload.size()), 1);
    file.resize(VF::kHeaderBytes + size);
    h.compressedBytes = static_cast<uint32_t>(size);
    VF::encodeHeader(h, file.data());
    return file;
}

nlohmann::json volumeTestManifest(const std::vector<VolumeTestFrame>& frames, const std::string& folder)
{
    nlohmann::json records = nlohmann::json::array();
    for (size_t k = 0; k < frames.size(); ++k) {
        records.push_back({{"file", folder + "/frame_" + std::to_string(k) + ".svf"}, {"emission", 0.5},
            {"residentBytes", frames[k].payloadBytes()}, {"bricks", frames[k].active}});
    }
    // Without frames the resolution comes from a default frame, whose lifetime this reference
    // extends.
    const VolumeTestFrame& first = frames.empty() ? VolumeTestFrame {} : frames.front();
    return {{"format", "SolvarinVolume"}, {"version", 1}, {"fps", 24}, {"boundsMin", {-1, 0, -1}},
        {"boundsMax", {1, 2, 1}}, {"resolution", {first.rx, first.ry, first.rz}}, {"frames", records}};
}

std::string writeVolumeTestEffect(const std::string& dir, const std::string& name, const nlohmann::json& manifest,
    const std::vector<VolumeTestFrame>& frames, const std::string& folder)
{
    fs::create_directories(fs::path(dir) / folder);
    for (size_t k = 0; k < frames.size(); ++k) {
        const std::vector<uint8_t> bytes = volumeTestFrameFile(frames[k]);
        std::ofstream out(fs::path(dir) / folder / ("frame_" + std::to_string(k) + ".svf"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const fs::path path = fs::path(dir) / name;
    // The unnamed stream closes at the end of this statement, so the manifest is complete on disk
    // before its path is returned.
    std::ofstream(path) << manifest.dump(2) << "\n";
    return path.string();
}
