/*
 * Checks, copies and sizes volume frame headers, and widens binary16 values to float. A reader
 * decodes the header first, which merely copies bytes, and must then validate it before relying on
 * any count in it.
 */
#include "Assets/Volumes/VolumeFormat.h"

#include <bit>
#include <cstring>

namespace Solvarin::VolumeFormat {
namespace {

static_assert(std::endian::native == std::endian::little, "frame fields are copied as stored");

constexpr const char* kFormatMessage = "Unsupported volume frame format";
constexpr const char* kDimensionsMessage = "Invalid volume frame dimensions";
constexpr const char* kPayloadMessage = "Invalid or excessive volume frame payload";

// The brick count must be the resolution divided by 8, rounded up: 100 voxels need (100 + 7) / 8 =
// 13 bricks.
bool volumeFormatAxisValid(uint32_t resolution, uint32_t bricks, uint32_t atlas)
{
    return resolution >= 1 && resolution <= kMaxResolution && bricks == (resolution + 7) / 8 && atlas >= 1
        && atlas <= kMaxAtlasBricks;
}

} // namespace

uint64_t expectedPayloadBytes(const Header& h)
{
    // Widening the first factor makes the whole product 64-bit; 128 slots on each axis come to
    // 16777216000 bytes.
    const uint64_t capacity = uint64_t(h.atlasBricksX) * h.atlasBricksY * h.atlasBricksZ;
    return 4 * uint64_t(h.brickIndexCount) + kSlotBytes * capacity;
}

bool validate(const Header& h, uint64_t fileSize, std::string& error)
{
    // Magic and version must agree as a pair.
    const bool v2 = std::memcmp(h.magic, "SOLVRVF2", 8) == 0 && h.version == 2;
    const bool v1 = std::memcmp(h.magic, "SOLVRVF1", 8) == 0 && h.version == 1;
    if (!(v1 || v2) || h.brickSize != kBrickSize || h.apron != 1) {
        error = kFormatMessage;
        return false;
    }
    if (!volumeFormatAxisValid(h.resolutionX, h.brickCountX, h.atlasBricksX)
        || !volumeFormatAxisValid(h.resolutionY, h.brickCountY, h.atlasBricksY)
        || !volumeFormatAxisValid(h.resolutionZ, h.brickCountZ, h.atlasBricksZ)) {
        error = kDimensionsMessage;
        return false;
    }
    const uint64_t bricks = uint64_t(h.brickCountX) * h.brickCountY * h.brickCountZ;
    const uint64_t capacity = uint64_t(h.atlasBricksX) * h.atlasBricksY * h.atlasBricksZ;
    const uint64_t payload = expectedPayloadBytes(h);
    // For 64 voxels per axis and a 2 x 2 x 1 atlas, 512 index entries and 4 slots need 2048 +
    // 32000 = 34048 bytes. The file size must match exactly, so trailing bytes are refused.
    if (h.brickIndexCount != bricks || capacity < h.activeBrickCount || payload > kMaxPayloadBytes
        || payload != h.payloadBytes || h.compressedBytes < 1 || h.compressedBytes > kMaxPayloadBytes
        || fileSize != uint64_t(h.compressedBytes) + kHeaderBytes) {
        error = kPayloadMessage;
        return false;
    }
    return true;
}

// The caller provides at least 80 writable bytes.
void encodeHeader(const Header& header, uint8_t* out)
{
    std::memcpy(out, &header, kHeaderBytes);
}

bool decodeHeader(const uint8_t* bytes, size_t size, Header& header)
{
    if (size < kHeaderBytes)
        return false;
    std::memcpy(&header, bytes, kHeaderBytes);
    return true;
}

float halfToFloat(uint16_t half)
{
    const uint32_t sign = (uint32_t(half) & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1fu;
    uint32_t mantissa = half & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Shifts a subnormal until its leading bit reaches the implicit place. For 0x0001 that
            // takes ten shifts, e ends at 9 and the exponent field is 103, giving 2^-24.
            int e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while (!(mantissa & 0x400u));
            bits = sign | (uint32_t(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        // Moves the exponent from bias 15 to 127: 0x3c00 has 15, becomes 127 and reads as 1.0.
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

} // namespace Solvarin::VolumeFormat
