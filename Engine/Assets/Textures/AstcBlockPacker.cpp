/*
 * Builds 16-byte ASTC 4x4 blocks by placing header fields, endpoint codes and weight codes at
 * their bit positions. An index into s_Ranges is the key shared by the size calculations, the
 * sequence coder and the lookup tables, which are built once on first use by running the decoder's
 * rules over each code. A caller settles partitions, planes, weight range and endpoint count
 * first, asks endpointRange which range that leaves, quantizes its endpoints to it and then calls
 * pack, which works out the same range again. Solid colours bypass all this through packSolid.
 */
#include "Assets/Textures/AstcBlockPacker.h"

#include <cstdlib>
#include <cstring>

namespace Solvarin::AstcPack {

namespace {

// Each row is levels, trits, quints, bits, with levels = 3^trits * 5^quints * 2^bits: 48 is 3 *
// 2^4. The first twelve rows, up to 32 levels, also serve for weights.
constexpr std::array<Range, 21> s_Ranges = {{
    {2, 0, 0, 1}, {3, 1, 0, 0}, {4, 0, 0, 2}, {5, 0, 1, 0}, {6, 1, 0, 1}, {8, 0, 0, 3}, {10, 0, 1, 1},
    {12, 1, 0, 2}, {16, 0, 0, 4}, {20, 0, 1, 2}, {24, 1, 0, 3}, {32, 0, 0, 5}, {40, 0, 1, 3},
    {48, 1, 0, 4}, {64, 0, 0, 6}, {80, 0, 1, 4}, {96, 1, 0, 5}, {128, 0, 0, 7}, {160, 0, 1, 5},
    {192, 1, 0, 6}, {256, 0, 0, 8},
}};

unsigned bitOf(unsigned v, unsigned i) { return (v >> i) & 1u; }

// The five trits packed in an 8-bit value, as the integer sequence decoder
// unpacks them.
void unpackTrits(unsigned t, unsigned out[5])
{
    // Five trits have 243 combinations, so some of the 256 values repeat one. Example: t = 5 takes
    // the two else branches with c = 5 and yields 1, 1, 0, 0, 0.
    unsigned c;
    if (((t >> 2) & 7u) == 7u) {
        c = ((t >> 5) << 2) | (t & 3u);
        out[4] = 2;
        out[3] = 2;
    } else {
        c = t & 0x1Fu;
        if (((t >> 5) & 3u) == 3u) {
            out[4] = 2;
            out[3] = bitOf(t, 7);
        } else {
            out[4] = bitOf(t, 7);
            out[3] = (t >> 5) & 3u;
        }
    }
    if ((c & 3u) == 3u) {
        out[2] = 2;
        out[1] = bitOf(c, 4);
        // Bits 2 and 3 may both be set here; masking the low one makes the digit 2 instead of 3.
        out[0] = (bitOf(c, 3) << 1) | (bitOf(c, 2) & ~bitOf(c, 3) & 1u);
    } else if (((c >> 2) & 3u) == 3u) {
        out[2] = 2;
        out[1] = 2;
        out[0] = c & 3u;
    } else {
        out[2] = bitOf(c, 4);
        out[1] = (c >> 2) & 3u;
        out[0] = (bitOf(c, 1) << 1) | (bitOf(c, 0) & ~bitOf(c, 1) & 1u);
    }
}

void unpackQuints(unsigned q, unsigned out[3])
{
    // This form has fours in the first two digits. With bit 0 set the third is a four as well and
    // bits 3 and 4 are ignored, so 7, 15, 23 and 31 all mean 4, 4, 4.
    if (((q >> 1) & 3u) == 3u && ((q >> 5) & 3u) == 0u) {
        out[2] = (bitOf(q, 0) << 2) | ((bitOf(q, 4) & ~bitOf(q, 0) & 1u) << 1) | (bitOf(q, 3) & ~bitOf(q, 0) & 1u);
        out[1] = 4;
        out[0] = 4;
        return;
    }
    unsigned c;
    if (((q >> 1) & 3u) == 3u) {
        out[2] = 4;
        // Bits 5 and 6 are not both zero here, so their complement is at most 2 and c & 7 stays at
        // or below 5.
        c = (((q >> 3) & 3u) << 3) | ((~(q >> 5) & 3u) << 1) | (q & 1u);
    } else {
        out[2] = (q >> 5) & 3u;
        c = q & 0x1Fu;
    }
    // A low part of 5 cannot be a digit and signals that the middle digit is 4; the first digit
    // then has two bits, 0 to 3.
    if ((c & 7u) == 5u) {
        out[1] = 4;
        out[0] = (c >> 3) & 3u;
    } else {
        out[1] = (c >> 3) & 3u;
        out[0] = c & 7u;
    }
}

// Builds a 9-bit value from a pattern of letters (a = bit 0 of m) and zeros,
// most significant first.
unsigned pattern(const char* p, unsigned m)
{
    // Example: "b000b0bb0" with m = 2 has b = 1 and gives binary 100010110, which is 278.
    unsigned r = 0;
    for (; *p; ++p)
        r = (r << 1) | (*p == '0' ? 0u : bitOf(m, unsigned(*p - 'a')));
    return r;
}

unsigned replicate(unsigned value, unsigned bits, unsigned to)
{
    // Without this return the loop's step would be 0 and it would never end.
    if (bits == 0)
        return 0;
    unsigned r = 0;
    // Repeats the bits downwards until the width is filled: 5 (binary 101) from 3 to 8 bits uses
    // shifts 5, 2 and -1, so 160 + 20 + 2 = 182.
    int shift = int(to) - int(bits);
    for (; shift > -int(bits); shift -= int(bits))
        r |= shift >= 0 ? value << shift : value >> -shift;
    return r & ((1u << to) - 1u);
}

unsigned computeEndpoint(const Range& r, unsigned code)
{
    if (!r.trits && !r.quints)
        return replicate(code, r.bits, 8);
    // The low bits m and the trit or quint d are scaled separately. Bit 0 of m selects the
    // mirrored upper half through `a`, so values do not rise with the code: with 6 levels, code 2
    // gives 204 >> 2 = 51, while code 3 gives (204 ^ 511) >> 2 = 76, with 128 set, 204.
    const unsigned m = code & ((1u << r.bits) - 1u);
    const unsigned d = code >> r.bits;
    if (r.bits == 0)
        return r.trits ? (d == 0 ? 0u : d == 1 ? 128u : 255u) : (d * 255u + 2u) / 4u;
    static const char* const tritB[7] = {"", "000000000", "b000b0bb0", "cb000cbcb", "dcb000dcb", "edcb000ed",
                                         "fedcb000f"};
    static const unsigned tritC[7] = {0, 204, 93, 44, 22, 11, 5};
    static const char* const quintB[6] = {"", "000000000", "b0000bb00", "cb0000cbc", "dcb0000dc", "edcb0000e"};
    static const unsigned quintC[6] = {0, 113, 54, 26, 13, 6};
    const unsigned a = (m & 1u) ? 0x1FFu : 0u;
    const unsigned b = pattern(r.trits ? tritB[r.bits] : quintB[r.bits], m);
    const unsigned c = r.trits ? tritC[r.bits] : quintC[r.bits];
    const unsigned t = (d * c + b) ^ a;
    return ((a & 0x80u) | (t >> 2)) & 0xFFu;
}

unsigned computeWeight(const Range& r, unsigned code)
{
    unsigned t;
    if (!r.trits && !r.quints) {
        t = replicate(code, r.bits, 6);
    } else if (r.bits == 0) {
        static const unsigned t3[3] = {0, 32, 63};
        static const unsigned q5[5] = {0, 16, 32, 47, 63};
        t = r.trits ? t3[code] : q5[code];
    } else {
        const unsigned m = code & ((1u << r.bits) - 1u);
        const unsigned d = code >> r.bits;
        // Same mirroring as for endpoints, in 7 bits. With 6 levels, code 2 gives 50 >> 2 = 12 and
        // code 3 gives 51, which the last step lifts to 52, so the pair lies evenly about 32.
        const unsigned a = (m & 1u) ? 0x7Fu : 0u;
        unsigned b = 0;
        unsigned c;
        if (r.trits) {
            c = r.bits == 1 ? 50u : r.bits == 2 ? 23u : 11u;
            if (r.bits == 2)
                b = pattern("b000b0b", m);
            else if (r.bits == 3)
                b = pattern("cb000cb", m);
        } else {
            c = r.bits == 1 ? 28u : 13u;
            if (r.bits == 2)
                b = pattern("b0000b0", m);
        }
        t = (d * c + b) ^ a;
        t = (a & 0x20u) | (t >> 2);
    }
    // The steps above end at 63; skipping 33 stretches the scale to 64 and leaves 0 to 32 alone.
    return t > 32 ? t + 1 : t;
}

// The code among `levels` whose value is nearest `target` (the lowest on a tie).
uint8_t nearestCode(const uint8_t* values, unsigned levels, unsigned target)
{
    unsigned best = 0;
    for (unsigned code = 1; code < levels; ++code)
        if (std::abs(int(values[code]) - int(target)) < std::abs(int(values[best]) - int(target)))
            best = code;
    return uint8_t(best);
}

// Lookups in both directions. Value tables are indexed by range and code, code tables by range and
// value; entries for codes past a range's level count stay 0.
struct Tables {
    uint8_t tritPack[3][3][3][3][3] = {};
    uint8_t quintPack[5][5][5] = {};
    uint8_t endpointValue[21][256] = {};
    uint8_t endpointCode[21][256] = {};
    uint8_t weightValue[12][32] = {};
    uint8_t weightCode[12][65] = {};

    Tables()
    {
        // Several packings decode to the same values: the first for trits and
        // the last for quints (only three 4s have several), as other encoders
        // write them, so a rewritten block is byte for byte theirs.
        bool tritSeen[3][3][3][3][3] = {};
        for (unsigned t = 0; t < 256; ++t) {
            unsigned v[5];
            unpackTrits(t, v);
            if (!tritSeen[v[0]][v[1]][v[2]][v[3]][v[4]]) {
                tritSeen[v[0]][v[1]][v[2]][v[3]][v[4]] = true;
                tritPack[v[0]][v[1]][v[2]][v[3]][v[4]] = uint8_t(t);
            }
        }
        for (unsigned q = 0; q < 128; ++q) {
            unsigned v[3];
            unpackQuints(q, v);
            quintPack[v[0]][v[1]][v[2]] = uint8_t(q);
        }
        for (int r = 0; r < 21; ++r) {
            const unsigned levels = s_Ranges[size_t(r)].levels;
            for (unsigned code = 0; code < levels; ++code)
                endpointValue[r][code] = uint8_t(computeEndpoint(s_Ranges[size_t(r)], code));
            // Codes are not in value order, so the nearest one is searched for, and the value row
            // has to be complete before this runs.
            for (unsigned v = 0; v < 256; ++v)
                endpointCode[r][v] = nearestCode(endpointValue[r], levels, v);
            if (r >= 12)
                continue;
            for (unsigned code = 0; code < levels; ++code)
                weightValue[r][code] = uint8_t(computeWeight(s_Ranges[size_t(r)], code));
            for (unsigned w = 0; w <= 64; ++w)
                weightCode[r][w] = nearestCode(weightValue[r], levels, w);
        }
    }
};

const Tables& tables()
{
    // C++ runs this initialiser once even when several threads arrive together, and the tables are
    // constant afterwards.
    static const Tables s_Tables;
    return s_Tables;
}

// Bits are numbered from the least significant bit of byte 0; `count` is at
// most 16 and bits of `value` above it are ignored.
void putBits(uint8_t* bytes, unsigned offset, unsigned count, unsigned value)
{
    // The bits are ORed in, so the target must be zero beforehand. At most 16 + 7 bits are in
    // play, spread over up to three bytes: value 8 in 4 bits at offset 13 becomes 256 and sets bit
    // 0 of byte 2.
    uint32_t v = (value & ((1u << count) - 1u)) << (offset & 7u);
    for (unsigned i = offset >> 3; v; ++i, v >>= 8)
        bytes[i] |= uint8_t(v);
}

uint8_t reverseByte(uint8_t b)
{
    // Swaps nibbles, then pairs, then single bits: 0x01 becomes 0x10, 0x40, 0x80.
    b = uint8_t((b & 0xF0u) >> 4 | (b & 0x0Fu) << 4);
    b = uint8_t((b & 0xCCu) >> 2 | (b & 0x33u) << 2);
    return uint8_t((b & 0xAAu) >> 1 | (b & 0x55u) << 1);
}

// Writes `count` values of `range` as an integer sequence from bit `offset`.
void encodeSequence(uint8_t* bytes, unsigned offset, const Range& range, unsigned count, const uint8_t* values)
{
    const unsigned bits = range.bits;
    if (!range.trits && !range.quints) {
        for (unsigned i = 0; i < count; ++i, offset += bits)
            putBits(bytes, offset, bits, values[i]);
        return;
    }
    // Groups of five trits in 8 bits or three quints in 7, their bits spread
    // between the values' low bits.
    static const unsigned tritBits[5] = {2, 2, 1, 2, 1};
    static const unsigned quintBits[3] = {3, 2, 2};
    const Tables& t = tables();
    const unsigned group = range.trits ? 5 : 3;
    const unsigned* packBits = range.trits ? tritBits : quintBits;
    for (unsigned g = 0; g < count; g += group) {
        // Values missing from a short last group count as 0. Their share of the packed bits is
        // then 0 too, so the group can simply end early.
        unsigned high[5] = {};
        // The part above the low bits indexes the pack tables, so each code has to be below the
        // range's level count.
        for (unsigned i = 0; i < group && g + i < count; ++i)
            high[i] = values[g + i] >> bits;
        const unsigned packed = range.trits ? t.tritPack[high[0]][high[1]][high[2]][high[3]][high[4]]
                                            : t.quintPack[high[0]][high[1]][high[2]];
        unsigned shift = 0;
        for (unsigned i = 0; i < group && g + i < count; ++i) {
            putBits(bytes, offset, bits, values[g + i] & ((1u << bits) - 1u));
            offset += bits;
            putBits(bytes, offset, packBits[i], packed >> shift);
            offset += packBits[i];
            shift += packBits[i];
        }
    }
}

// 11 mode bits, 2 for the partition count and 4 for the endpoint mode make 17; with more
// partitions, a 10-bit seed and a 6-bit mode field make 29.
unsigned endpointStart(const Block& block) { return block.partitions == 1 ? 17u : 29u; }

unsigned weightBits(const Block& block)
{
    return sequenceBits(s_Ranges[size_t(block.weightRange)], block.dualPlane ? 32u : 16u);
}

} // namespace

const std::array<Range, 21>& ranges() { return s_Ranges; }

unsigned sequenceBits(const Range& range, unsigned count)
{
    // The divisions round up 8 bits per five trits and 7 per three quints: 16 values of 6 levels
    // take 16 + (128 + 4) / 5 = 42 bits.
    if (range.trits)
        return count * range.bits + (count * 8 + 4) / 5;
    if (range.quints)
        return count * range.bits + (count * 7 + 2) / 3;
    return count * range.bits;
}

uint8_t unquantizeEndpoint(int rangeIndex, unsigned code) { return tables().endpointValue[rangeIndex][code]; }
uint8_t unquantizeWeight(int rangeIndex, unsigned code) { return tables().weightValue[rangeIndex][code]; }
uint8_t quantizeEndpoint(int rangeIndex, uint8_t value) { return tables().endpointCode[rangeIndex][value]; }
uint8_t quantizeWeight(int rangeIndex, unsigned weight)
{
    return tables().weightCode[rangeIndex][weight > 64 ? 64 : weight];
}

int endpointRange(const Block& block)
{
    if (block.weightRange < 0 || block.weightRange > 11)
        return -1;
    // Dual plane needs 2 more bits for the channel number. The check that follows keeps 128 - used
    // from wrapping.
    const unsigned used = endpointStart(block) + weightBits(block) + (block.dualPlane ? 2u : 0u);
    if (used > 128)
        return -1;
    const unsigned left = 128 - used;
    // Ranges below six levels are not valid for endpoints.
    for (int r = 20; r >= 4; --r)
        if (sequenceBits(s_Ranges[size_t(r)], block.endpointCount) <= left)
            return r;
    return -1;
}

bool pack(const Block& block, uint8_t out[16])
{
    // Clearing comes first because putBits only sets bits; a refused block is thus left all zero.
    std::memset(out, 0, 16);
    const unsigned wBits = weightBits(block);
    if (endpointRange(block) < 0 || wBits < 24 || wBits > 96 || block.partitions < 1 || block.partitions > 4)
        return false;
    // Weight ranges come in two banks of six, and r runs from 2 to 7 in each. Its low bit goes to
    // bit 4 and the rest to bits 0 and 1, which are therefore not both zero. Range 8 gives high =
    // 1, r = 4 and mode 2 + 64 + 512 = 0x242.
    const unsigned q = unsigned(block.weightRange);
    const unsigned high = q >= 6 ? 1u : 0u;
    const unsigned r = q - 6 * high + 2;
    // A 4 x 4 weight grid: A = 2, B = 0 in the layout whose low bits are not zero.
    const unsigned mode = (r >> 1) | ((r & 1u) << 4) | (2u << 5) | (high << 9) | ((block.dualPlane ? 1u : 0u) << 10);
    putBits(out, 0, 11, mode);
    putBits(out, 11, 2, block.partitions - 1);
    if (block.partitions == 1) {
        putBits(out, 13, 4, block.endpointMode);
    } else {
        putBits(out, 13, 10, block.partitionSeed);
        // Two zero bits below the mode say that all partitions share it.
        putBits(out, 23, 6, block.endpointMode << 2);
    }
    encodeSequence(out, endpointStart(block), s_Ranges[size_t(endpointRange(block))], block.endpointCount,
                   block.endpoints);
    if (block.dualPlane)
        putBits(out, 128 - wBits - 2, 2, block.planeChannel);
    // Weights run from the top bit of the block downwards.
    uint8_t weights[16] = {};
    // The sequence is built from bit 0 in a buffer of its own, then bytes and bits are both
    // reversed, so its bit 0 lands at bit 127. ORing keeps endpoint bits that share a byte with
    // weights.
    encodeSequence(weights, 0, s_Ranges[size_t(block.weightRange)], block.dualPlane ? 32u : 16u, block.weights);
    for (unsigned i = 0; i < 16; ++i)
        out[15 - i] |= reverseByte(weights[i]);
    return true;
}

void packSolid(const uint8_t rgba[4], uint8_t out[16])
{
    std::memset(out, 0, 16);
    // LDR void extent with every extent coordinate at all ones (no extent).
    putBits(out, 0, 12, 0xDFCu);
    // Four 13-bit coordinates fill bits 12 to 63, just below the colour.
    for (unsigned i = 0; i < 4; ++i)
        putBits(out, 12 + i * 13, 13, 0x1FFFu);
    // Multiplying by 257 repeats the byte in both halves of 16 bits: 128 becomes 0x8080, and 255
    // becomes 0xFFFF.
    for (unsigned c = 0; c < 4; ++c)
        putBits(out, 64 + c * 16, 16, unsigned(rgba[c]) * 257u);
}

} // namespace Solvarin::AstcPack
