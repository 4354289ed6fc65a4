#pragma once

// The sparse volume frame format (".svf") shared by the volume cooker, which writes frames, and the
// runtime, which reads them. A frame is an 80-byte header followed by a zlib stream of the payload: the
// brick index (one u32 per brick of the dense grid), then the brick atlas of 10 x 10 x 10 voxel slots,
// each voxel four binary16 values (density, flame, temperature, zero).

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Solvarin::VolumeFormat {

/// Size of the frame header in bytes.
constexpr size_t kHeaderBytes = 80;
/// Largest uncompressed payload, and largest compressed stream, in bytes (128 MiB).
constexpr uint64_t kMaxPayloadBytes = 134217728;
/// Voxels along one brick edge, and voxels along one atlas slot edge (the brick plus its border).
constexpr uint32_t kBrickSize = 8;
constexpr uint32_t kSlotSize = 10;
/// Bytes of one atlas slot: 10^3 voxels of four binary16 values.
constexpr uint64_t kSlotBytes = 8000;
/// Largest resolution per axis and largest atlas slot count per axis.
constexpr uint32_t kMaxResolution = 512;
constexpr uint32_t kMaxAtlasBricks = 128;
/// `flags` bit 0: the source carried a temperature channel.
constexpr uint32_t kFlagTemperature = 1u;
/// `flags` bit 1: brick index entries carry occupancy masks in bits 24..31.
constexpr uint32_t kFlagOccupancyMasks = 2u;

/// The 80-byte frame header, field by field in file order (little-endian on disk).
struct Header {
    char magic[8] = {'S', 'O', 'L', 'V', 'R', 'V', 'F', '2'};
    uint32_t version = 2;
    uint32_t brickSize = kBrickSize;
    uint32_t apron = 1;
    uint32_t resolutionX = 0;
    uint32_t resolutionY = 0;
    uint32_t resolutionZ = 0;
    uint32_t brickCountX = 0;
    uint32_t brickCountY = 0;
    uint32_t brickCountZ = 0;
    uint32_t atlasBricksX = 0;
    uint32_t atlasBricksY = 0;
    uint32_t atlasBricksZ = 0;
    uint32_t activeBrickCount = 0;
    uint32_t brickIndexCount = 0;
    uint32_t payloadBytes = 0;
    uint32_t compressedBytes = 0;
    uint32_t payloadCrc32 = 0;
    uint32_t flags = 0;
};
static_assert(sizeof(Header) == kHeaderBytes, "the header is the file's first 80 bytes");

/// True when `header` is acceptable for a frame file of `fileSize` bytes; otherwise false with `error` set to
/// "Unsupported volume frame format", "Invalid volume frame dimensions" or "Invalid or excessive volume frame
/// payload" (the first failing group, in that order). Reads nothing but its arguments; never throws.
bool validate(const Header& header, uint64_t fileSize, std::string& error);

/// 4 x brick index entries + 8000 x atlas capacity: the payload size the header's counts call for, in 64
/// bits so that no field combination overflows.
uint64_t expectedPayloadBytes(const Header& header);

/// The header as its 80 file bytes (little-endian).
void encodeHeader(const Header& header, uint8_t* out);
/// The header from the first 80 bytes of `bytes`; false when fewer than 80 are given.
bool decodeHeader(const uint8_t* bytes, size_t size, Header& header);

/// IEEE 754 binary16 of `value`, rounded to nearest with ties to even (subnormals included; NaN stays NaN,
/// overflow becomes infinity). Inline: the cooker converts every voxel value with it.
inline uint16_t floatToHalf(float value)
{
    const uint32_t f = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((f >> 16) & 0x8000u);
    const uint32_t exponent = (f >> 23) & 0xffu;
    uint32_t mantissa = f & 0x7fffffu;
    if (exponent == 0xff) // infinity or NaN (a quiet NaN keeps a mantissa bit)
        return static_cast<uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u));
    const int halfExponent = static_cast<int>(exponent) - 127 + 15;
    if (halfExponent >= 31)
        return static_cast<uint16_t>(sign | 0x7c00u);
    if (halfExponent <= 0) {
        // Subnormal half (or zero): shift the full significand into place, rounding to nearest even.
        if (halfExponent < -10)
            return sign;
        mantissa |= 0x800000u;
        const uint32_t shift = static_cast<uint32_t>(14 - halfExponent);
        uint32_t result = mantissa >> shift;
        const uint32_t remainder = mantissa & ((1u << shift) - 1u);
        const uint32_t halfway = 1u << (shift - 1);
        if (remainder > halfway || (remainder == halfway && (result & 1u)))
            ++result;
        return static_cast<uint16_t>(sign | result);
    }
    uint32_t result = (static_cast<uint32_t>(halfExponent) << 10) | (mantissa >> 13);
    const uint32_t remainder = mantissa & 0x1fffu;
    // A carry out of the mantissa moves into the exponent, which is the correct rounding (up to infinity).
    if (remainder > 0x1000u || (remainder == 0x1000u && (result & 1u)))
        ++result;
    return static_cast<uint16_t>(sign | result);
}

/// The float a binary16 bit pattern stands for (exact).
float halfToFloat(uint16_t half);

} // namespace Solvarin::VolumeFormat
