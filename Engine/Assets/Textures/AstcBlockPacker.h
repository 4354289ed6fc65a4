#pragma once

// Internal: writes ASTC 4x4 LDR blocks from endpoint and weight values, for
// the Basis Universal transcoder. Not installed.

#include <array>
#include <cstdint>

namespace Solvarin::AstcPack {

/// One of ASTC's integer ranges (levels 2 to 256): trits, quints and bits.
struct Range {
    uint16_t levels;
    uint8_t trits;
    uint8_t quints;
    uint8_t bits;
};

/// The ranges in ASTC's order (index 0 is 2 levels, index 20 is 256).
const std::array<Range, 21>& ranges();
/// Bits that `count` values take in the range, after integer sequence coding.
unsigned sequenceBits(const Range& range, unsigned count);

/// A colour endpoint code of range `rangeIndex` as an 8-bit value.
uint8_t unquantizeEndpoint(int rangeIndex, unsigned code);
/// A weight code of range `rangeIndex` (at most 32 levels) as 0 to 64.
uint8_t unquantizeWeight(int rangeIndex, unsigned code);
/// The endpoint code whose value is nearest `value`.
uint8_t quantizeEndpoint(int rangeIndex, uint8_t value);
/// The weight code whose value is nearest `weight` (0 to 64).
uint8_t quantizeWeight(int rangeIndex, unsigned weight);

/// What one block holds: one or more partitions sharing one endpoint mode.
struct Block {
    unsigned partitions = 1;     ///< 1 to 4
    unsigned partitionSeed = 0;  ///< 10-bit partition index when partitions > 1
    unsigned endpointMode = 8;   ///< colour endpoint mode, the same for every partition
    bool dualPlane = false;
    unsigned planeChannel = 0;   ///< channel of the second plane (0 to 3)
    int weightRange = 0;         ///< range index of the weights
    unsigned endpointCount = 0;  ///< endpoint values in all
    uint8_t endpoints[18] = {};  ///< endpoint codes in the range the block's bits leave
    uint8_t weights[32] = {};    ///< weight codes, texel order; with two planes interleaved
};

/// Endpoint range index that `block`'s layout leaves for its endpoint
/// values; -1 when the values do not fit.
int endpointRange(const Block& block);

/// Writes the 16 bytes of `block`; false when its layout does not fit.
bool pack(const Block& block, uint8_t out[16]);

/// A block of one colour (void extent), 8-bit RGBA.
void packSolid(const uint8_t rgba[4], uint8_t out[16]);

} // namespace Solvarin::AstcPack
