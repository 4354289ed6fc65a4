/*
 * Converts a dense voxel grid into the bytes of a sparse frame in two passes over the bricks. The
 * first pass finds bricks with content and numbers them with X running fastest; the atlas is sized
 * from that count, and the second pass copies each numbered brick into the slot its number gives.
 * Checksum and compression then run over the finished payload, and the header is encoded last
 * because it stores their results. A failing compression leaves `file` resized, so its contents
 * count only when the result is true.
 */
#include "Assets/Volumes/VolumeFrameBuilder.h"

#include "Assets/Volumes/VolumeFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace Solvarin {

bool VolumeFrameBuilder::build(uint32_t rx, uint32_t ry, uint32_t rz, const std::vector<uint16_t>& dense,
    bool temperature, std::vector<uint8_t>& file, std::string& error)
{
    namespace VF = VolumeFormat;
    // The axis limits are tested before the product is formed, and the product is 64-bit, so it
    // cannot wrap. A 2x2x2 grid needs 32 values; a longer vector is accepted and its surplus
    // ignored.
    if (rx == 0 || ry == 0 || rz == 0 || rx > VF::kMaxResolution || ry > VF::kMaxResolution || rz > VF::kMaxResolution
        || dense.size() < uint64_t(rx) * ry * rz * 4) {
        error = "Invalid volume frame dimensions";
        return false;
    }
    const uint32_t bx = (rx + 7) / 8, by = (ry + 7) / 8, bz = (rz + 7) / 8;
    // Coordinates are signed because border lookups ask for -1 as well as for positions past the
    // far side; both get null.
    const auto voxel = [&](int64_t x, int64_t y, int64_t z) -> const uint16_t* {
        if (x < 0 || y < 0 || z < 0 || x >= rx || y >= ry || z >= rz)
            return nullptr;
        return &dense[((uint64_t(z) * ry + uint64_t(y)) * rx + uint64_t(x)) * 4];
    };
    // Half bit patterns other than +-0 in density or flame count as content.
    const auto filled = [&](int64_t x, int64_t y, int64_t z) {
        const uint16_t* v = voxel(x, y, z);
        return v && ((v[0] & 0x7fffu) != 0 || (v[1] & 0x7fffu) != 0);
    };
    std::vector<uint32_t> index(uint64_t(bx) * by * bz, 0);
    uint32_t active = 0;
    for (uint32_t k = 0; k < bz; ++k)
        for (uint32_t j = 0; j < by; ++j)
            for (uint32_t i = 0; i < bx; ++i) {
                uint32_t mask = 0;
                // Bit m of the mask stands for one 4x4x4 octant: m & 1 picks the upper X half, the
                // next bit Y, the top bit Z. The scan reaches one voxel beyond the octant, so
                // content next door activates a brick too: a lone voxel at (8, 0, 0) gives brick 0
                // mask 2 and brick 1 mask 1.
                for (uint32_t m = 0; m < 8; ++m) {
                    const int64_t x0 = int64_t(i) * 8 + (m & 1) * 4, y0 = int64_t(j) * 8 + ((m >> 1) & 1) * 4,
                                  z0 = int64_t(k) * 8 + (m >> 2) * 4;
                    bool any = false;
                    for (int64_t z = z0 - 1; z <= z0 + 4 && !any; ++z)
                        for (int64_t y = y0 - 1; y <= y0 + 4 && !any; ++y)
                            for (int64_t x = x0 - 1; x <= x0 + 4 && !any; ++x)
                                any = filled(x, y, z);
                    if (any)
                        mask |= 1u << m;
                }
                // The low 24 bits hold the slot number plus one, leaving 0 to mean an empty brick.
                // The first active brick with mask 2 becomes 0x02000001.
                if (mask)
                    index[(uint64_t(k) * by + j) * bx + i] = (++active) | (mask << 24);
            }
    // X fills up to 16 slots first, then Y, then Z, each rounded up: 20 bricks give 16x2x1 and 300
    // give 16x16x2. An empty grid still gets one slot.
    const uint32_t ax = std::clamp(active, 1u, 16u);
    const uint32_t ay = std::clamp((active + ax - 1) / ax, 1u, 16u);
    const uint32_t az = std::max(1u, (active + ax * ay - 1) / (ax * ay));
    if (az > VF::kMaxAtlasBricks) {
        error = "Invalid or excessive volume frame payload";
        return false;
    }
    VF::Header h;
    h.resolutionX = rx;
    h.resolutionY = ry;
    h.resolutionZ = rz;
    h.brickCountX = bx;
    h.brickCountY = by;
    h.brickCountZ = bz;
    h.atlasBricksX = ax;
    h.atlasBricksY = ay;
    h.atlasBricksZ = az;
    h.activeBrickCount = active;
    h.brickIndexCount = static_cast<uint32_t>(index.size());
    h.flags = VF::kFlagOccupancyMasks | (temperature ? VF::kFlagTemperature : 0u);
    const uint64_t payloadBytes = VF::expectedPayloadBytes(h);
    if (payloadBytes > VF::kMaxPayloadBytes) {
        error = "Invalid or excessive volume frame payload";
        return false;
    }
    h.payloadBytes = static_cast<uint32_t>(payloadBytes);
    // Zero filling matters: border texels outside the grid, unused slots and the fourth channel
    // are never written below.
    std::vector<uint8_t> payload(payloadBytes, 0);
    std::memcpy(payload.data(), index.data(), index.size() * 4);
    uint8_t* atlas = payload.data() + index.size() * 4;
    const uint64_t aw = uint64_t(ax) * 10, ah = uint64_t(ay) * 10;
    for (uint32_t k = 0; k < bz; ++k)
        for (uint32_t j = 0; j < by; ++j)
            for (uint32_t i = 0; i < bx; ++i) {
                const uint32_t entry = index[(uint64_t(k) * by + j) * bx + i];
                if (!entry)
                    continue;
                // Undoes the numbering: in a 16x2x1 atlas, entry number 20 is slot 19, at column
                // 3, row 1, layer 0.
                const uint32_t s = (entry & 0xffffffu) - 1;
                const uint64_t sx = s % ax, sy = (s / ax) % ay, sz = s / (ax * ay);
                for (uint32_t v = 0; v < 10; ++v)
                    for (uint32_t u = 0; u < 10; ++u)
                        for (uint32_t t = 0; t < 10; ++t) {
                            const uint16_t* src = voxel(int64_t(i) * 8 - 1 + t, int64_t(j) * 8 - 1 + u, int64_t(k) * 8 - 1 + v);
                            if (!src)
                                continue;
                            const uint64_t at = ((sz * 10 + v) * ah + (sy * 10 + u)) * aw + (sx * 10 + t);
                            // Copies three of the four 16-bit channels; an atlas texel still takes
                            // 8 bytes.
                            std::memcpy(atlas + at * 8, src, 6);
                        }
            }
    // The checksum covers the uncompressed payload, so a reader has to inflate before comparing.
    h.payloadCrc32 = static_cast<uint32_t>(crc32(0L, payload.data(), static_cast<uInt>(payload.size())));
    uLongf size = compressBound(static_cast<uLong>(payload.size()));
    file.assign(VF::kHeaderBytes + size, 0);
    if (compress2(file.data() + VF::kHeaderBytes, &size, payload.data(), static_cast<uLong>(payload.size()), 1) != Z_OK) {
        error = "Invalid or excessive volume frame payload";
        return false;
    }
    // `compress2` has replaced the bound in `size` with the actual length, which trims the file
    // and goes into the header.
    file.resize(VF::kHeaderBytes + size);
    h.compressedBytes = static_cast<uint32_t>(size);
    VF::encodeHeader(h, file.data());
    return true;
}

} // namespace Solvarin
