/*
 * Packs an array of equally sized vertices into a compact byte block, and unpacks or checks such a
 * block. Vertices are cut into blocks; in each one every byte position becomes a row of
 * differences from the vertex before, and each group of sixteen differences is stored at its own
 * bit width. encode writes a header byte, the blocks and a tail with the first vertex and the
 * channel modes. decode reads the tail first, because the first block's differences start from
 * that vertex, and then carries the last vertex of each block into the next. check follows the
 * same bytes through skipBlock without writing vertices. The SSE2 and scalar routines must agree
 * byte for byte, and encoder, decoder and walker must change together.
 */
#include "Serialization/Cooked/VertexCodec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#define SOLVARIN_VERTEX_CODEC_SSE2 1
#endif

namespace Solvarin::VertexCodec {

namespace {

// Vertices go in blocks of at most 8 KiB and 256 vertices, deltas in groups of 16.
constexpr size_t kBlockBytes = 8192;
// With the cap of 256 vertices a block has at most 16 groups, which sizes the encoder's stack
// arrays.
constexpr size_t kBlockMaxVertices = 256;
constexpr size_t kGroupSize = 16;
// Sizes the stack buffers for one vertex and, divided by 4, for the channel modes, so encode and
// checkFrame refuse larger vertices before those buffers are filled.
constexpr size_t kMaxVertexSize = 256;
// The tail (first vertex, then version 1's channel modes) is padded to this many bytes.
constexpr size_t kTailMinV0 = 32;
constexpr size_t kTailMinV1 = 24;

// Bits per delta that the 2-bit group header selects: version 0, then
// version 1's control modes 0 and 1 (one table, offset by the mode).
constexpr int kBitsV0[4] = {0, 2, 4, 8};
// Control mode 0 reads the table from its start, widths 0, 1, 2, 4, and mode 1 from the second
// entry, widths 1, 2, 4, 8.
constexpr int kBitsV1[5] = {0, 1, 2, 4, 8};

// Stored in two bits per byte position of a block. The values of small and large double as the
// offset into kBitsV1, so they must stay 0 and 1. Zero stores no further bytes, and literal stores
// one plain byte per vertex.
enum Control : int { kControlSmall = 0, kControlLarge = 1, kControlZero = 2, kControlLiteral = 3 };
// The low four bits of a channel's mode byte. For the XOR mode the high four bits hold a rotation;
// the other two modes require them to be zero.
enum Channel : int { kChannelByte = 0, kChannelShort = 1, kChannelXor = 2 };

// Rounds down to whole groups of 16, then caps. Size 48 gives 8192 / 48 = 170, rounded to 160;
// size 12 gives 682, rounded to 672 and capped at 256; size 256 gives 32. The size must already be
// validated, as zero would divide by zero. Vertices times size stays within 8192, which is what
// decodeBlock's delta buffer holds.
size_t blockVertices(size_t size)
{
    return std::min((kBlockBytes / size) & ~(kGroupSize - 1), kBlockMaxVertices);
}

// The first vertex, and from version 1 on one mode byte per channel of four vertex bytes.
size_t tailSize(size_t size, int version)
{
    return size + (version >= 1 ? size / 4 : 0);
}

// A 12-byte vertex has a tail of 12 bytes in version 0, padded to 32, and of 15 in version 1,
// padded to 24. A 48-byte vertex in version 1 needs 60 and gets no padding.
size_t paddedTailSize(size_t size, int version)
{
    return std::max(tailSize(size, version), version >= 1 ? kTailMinV1 : kTailMinV0);
}

// Folds the sign into the lowest bit so that small steps either way become small numbers: 0, -1,
// 1, -2 turn into 0, 1, 2, 3. Without it -1 would be 255 and need a full byte.
uint8_t zigzag8(uint8_t v)
{
    return static_cast<uint8_t>((v & 0x80) ? ~(v << 1) : (v << 1));
}

// Inverse of zigzag8: 3 is odd, so it becomes the complement of 1, which is -2 as a byte.
uint8_t unzigzag8(uint8_t v)
{
    return static_cast<uint8_t>((v & 1) ? ~(v >> 1) : (v >> 1));
}

// As zigzag8, on 16 bits. A step of -1 becomes 1, whose high byte is zero, so the row of high
// bytes packs to almost nothing for small steps.
uint16_t zigzag16(uint16_t v)
{
    return static_cast<uint16_t>((v & 0x8000) ? ~(v << 1) : (v << 1));
}

uint16_t unzigzag16(uint16_t v)
{
    return static_cast<uint16_t>((v & 1) ? ~(v >> 1) : (v >> 1));
}

uint32_t rotateLeft(uint32_t v, int r)
{
    // The mask matters at r = 0: a shift by 32 would be undefined, while a shift by 0 gives v | v,
    // which is v.
    return (v << r) | (v >> ((32 - r) & 31));
}

uint32_t load32(const uint8_t* p)
{
    // Assembled byte by byte, lowest first, so the format does not depend on the machine's byte
    // order. The top byte is widened to unsigned first because shifting it as an int could run
    // into the sign bit.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

void store32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t load16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// ---- decoding -------------------------------------------------------------

struct Reader {
    // The next byte to read and the end of the packed data. The callers set `end` before the
    // padded tail, so no block of vertices can consume tail bytes.
    const uint8_t* data;
    const uint8_t* end;
    std::string error;

    // The one place where the input advances. It compares n with what is left before moving, so a
    // short block sets the error and leaves `at` and `data` untouched; callers pass the false
    // upward without adding to the message.
    bool take(size_t n, const uint8_t*& at)
    {
        if (size_t(end - data) < n) {
            error = "vertex block is shorter than its vertex count needs";
            return false;
        }
        at = data;
        data += n;
        return true;
    }
};

bool decodeGroup(Reader& in, uint8_t* out, int bits)
{
    // A group is its sixteen packed values followed by the spilled bytes, in the order of the
    // deltas they belong to.
    const uint8_t* packed;
    if (bits == 0) {
        std::memset(out, 0, kGroupSize);
        return true;
    }
    // Eight bits hold every delta, so there is no sentinel here and 255 is an ordinary value.
    if (bits == 8) {
        if (!in.take(kGroupSize, packed))
            return false;
        std::memcpy(out, packed, kGroupSize);
        return true;
    }
    if (!in.take(kGroupSize * bits / 8, packed))
        return false;
    // The all-ones value says that the delta did not fit and its full byte follows: 1, 3 or 15 for
    // 1, 2 or 4 bits.
    const unsigned sentinel = (1u << bits) - 1;
    for (size_t i = 0; i < kGroupSize; ++i) {
        unsigned value;
        if (bits == 1)
            value = (packed[i / 8] >> (i % 8)) & 1u;
        else {
            const size_t perByte = 8 / bits;
            // One-bit values start at the lowest bit of a byte, wider ones at the highest. At 2
            // bits the shifts run 6, 4, 2, 0, so the byte 0x1B reads as 0, 1, 2 and 3, the last
            // being the sentinel.
            const size_t shift = 8 - bits * (i % perByte + 1);
            value = (packed[i / perByte] >> shift) & sentinel;
        }
        if (value == sentinel) {
            const uint8_t* extra;
            if (!in.take(1, extra))
                return false;
            // The extra byte is the whole delta, not an excess over the sentinel. A delta equal to
            // the sentinel is therefore spilled as well.
            value = *extra;
        }
        out[i] = static_cast<uint8_t>(value);
    }
    return true;
}

// Set bits of a byte (std::popcount is a library call without -mpopcnt).
constexpr std::array<uint8_t, 256> kBitCount = [] {
    std::array<uint8_t, 256> t {};
    for (unsigned b = 0; b < 256; ++b)
        t[b] = static_cast<uint8_t>(std::popcount(b));
    return t;
}();

#if SOLVARIN_VERTEX_CODEC_SSE2
// decodeGroup a whole group at once: sentinels are found by one compare and
// filled from the spilled bytes in order.
bool decodeGroupFast(Reader& in, uint8_t* out, int bits)
{
    const uint8_t* packed;
    if (bits == 0) {
        std::memset(out, 0, kGroupSize);
        return true;
    }
    if (!in.take(kGroupSize * bits / 8, packed))
        return false;
    if (bits == 8) {
        std::memcpy(out, packed, kGroupSize);
        return true;
    }
    const auto sentinel = static_cast<uint8_t>((1u << bits) - 1);
    // Unpacked in registers and stored once (a 16-byte load of smaller
    // stores would wait for them).
    __m128i values;
    if (bits == 1) {
        // The multiplication copies each packed byte into eight lanes, and each lane then tests
        // one bit of its copy. _mm_set_epi8 takes the highest lane first, so lane 0 tests bit 0,
        // matching decodeGroup's order for 1-bit values.
        constexpr uint64_t kEveryByte = 0x0101010101010101ull;
        const __m128i split = _mm_set_epi64x(
            static_cast<long long>(kEveryByte * packed[1]), static_cast<long long>(kEveryByte * packed[0]));
        const __m128i bit = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
        values = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(split, bit), bit), _mm_set1_epi8(1));
    } else if (bits == 2) {
        uint32_t word;
        std::memcpy(&word, packed, 4);
        const __m128i p = _mm_cvtsi32_si128(static_cast<int>(word));
        const __m128i three = _mm_set1_epi8(3);
        // The shifts work on 16-bit units and drag in bits of the neighbouring byte, which the
        // mask removes. a holds the first value of each byte, taken from its top two bits, and the
        // unpacking restores the order a, b, c, d per byte.
        const __m128i a = _mm_and_si128(_mm_srli_epi16(p, 6), three), b = _mm_and_si128(_mm_srli_epi16(p, 4), three);
        const __m128i c = _mm_and_si128(_mm_srli_epi16(p, 2), three), d = _mm_and_si128(p, three);
        values = _mm_unpacklo_epi16(_mm_unpacklo_epi8(a, b), _mm_unpacklo_epi8(c, d));
    } else {
        const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed));
        const __m128i fifteen = _mm_set1_epi8(15);
        // The high nibble comes first, as in decodeGroup.
        values = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(p, 4), fifteen), _mm_and_si128(p, fifteen));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), values);
    // Bit i is set when delta i equals the sentinel, so the number of set bits is the number of
    // spilled bytes, and they can be taken with one bounds check.
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(values, _mm_set1_epi8(static_cast<char>(sentinel)))));
    if (mask == 0)
        return true;
    const uint8_t* extra;
    if (!in.take(kBitCount[mask & 0xff] + kBitCount[mask >> 8], extra))
        return false;
    // Goes from the lowest set bit up, the order in which the bytes were spilled. With mask 0x0102
    // the first extra byte goes to delta 1 and the second to delta 8.
    for (; mask != 0; mask &= mask - 1)
        out[std::countr_zero(mask)] = *extra++;
    return true;
}
#else
// Without SSE2 the fast name forwards to the scalar routine, so decodeBytes<true> still compiles
// and gives the same result.
bool decodeGroupFast(Reader& in, uint8_t* out, int bits)
{
    return decodeGroup(in, out, bits);
}
#endif

template<bool Fast>
bool decodeBytes(Reader& in, uint8_t* out, size_t groups, const int* bits)
{
    const uint8_t* header;
    // Two bits per group, rounded up to whole bytes and placed ahead of all the groups: 10 groups
    // need 3 header bytes, and group 5 has its mode in bits 2 and 3 of the second.
    if (!in.take((groups + 3) / 4, header))
        return false;
    for (size_t g = 0; g < groups; ++g) {
        const int mode = (header[g / 4] >> ((g % 4) * 2)) & 3;
        if (!(Fast ? decodeGroupFast(in, out + g * kGroupSize, bits[mode])
                   : decodeGroup(in, out + g * kGroupSize, bits[mode])))
            return false;
    }
    return true;
}

// Undoes the deltas of channel k (byte positions k..k+3) for vertices
// [from, count), `last` holding the vertex before `from`.
void undoDeltas(uint8_t* out, const uint8_t* deltas, size_t aligned, size_t size, size_t k, uint8_t channel,
    size_t from, size_t count, uint8_t* last)
{
    // The deltas lie row by row, one row per byte position and `aligned` bytes long, while the
    // output lies vertex by vertex; hence the two ways of indexing.
    const int mode = channel & 15;
    if (mode == kChannelByte) {
        for (size_t j = k; j < k + 4; ++j) {
            uint8_t p = last[j];
            for (size_t i = from; i < count; ++i) {
                p = static_cast<uint8_t>(p + unzigzag8(deltas[j * aligned + i]));
                out[i * size + j] = p;
            }
            // Leaves the final vertex's byte in `last`, from which the next block goes on. When
            // `from` equals count the loop does not run and `last` keeps its value.
            last[j] = p;
        }
    } else if (mode == kChannelShort) {
        for (size_t j = k; j < k + 4; j += 2) {
            uint16_t p = load16(last + j);
            for (size_t i = from; i < count; ++i) {
                // The low byte comes from row j and the high byte from row j + 1; the sum wraps at
                // 16 bits and does not carry into the other half of the channel.
                const auto d
                    = static_cast<uint16_t>(deltas[j * aligned + i] | (deltas[(j + 1) * aligned + i] << 8));
                p = static_cast<uint16_t>(p + unzigzag16(d));
                out[i * size + j] = static_cast<uint8_t>(p);
                out[i * size + j + 1] = static_cast<uint8_t>(p >> 8);
            }
            last[j] = static_cast<uint8_t>(p);
            last[j + 1] = static_cast<uint8_t>(p >> 8);
        }
    } else {
        const int r = channel >> 4;
        uint32_t p = load32(last + k);
        for (size_t i = from; i < count; ++i) {
            const uint32_t d = deltas[k * aligned + i] | (deltas[(k + 1) * aligned + i] << 8)
                | (deltas[(k + 2) * aligned + i] << 16) | (uint32_t(deltas[(k + 3) * aligned + i]) << 24);
            // A left rotation by 32 - r is a right rotation by r: with r = 4 the value is turned
            // left by 28. XOR differences carry no sign, so there is no zigzag step.
            p ^= rotateLeft(d, (32 - r) & 31);
            store32(out + i * size + k, p);
        }
        store32(last + k, p);
    }
}

#if SOLVARIN_VERTEX_CODEC_SSE2
// One channel's deltas of four vertices as 32-bit lanes, undone and summed
// (or XORed) from `carry`, the vertex before them in every lane.
__m128i undoFour(__m128i d, __m128i carry, int mode, int rotation)
{
    const __m128i zero = _mm_setzero_si128();
    if (mode == kChannelByte) {
        // SSE2 has no shift on single bytes, so a 16-bit shift is used and the bit that crosses
        // over is masked off. Zero minus the low bit is all ones for odd values, and the XOR then
        // complements them, which is unzigzag8 on sixteen bytes.
        const __m128i half = _mm_and_si128(_mm_srli_epi16(d, 1), _mm_set1_epi8(0x7f));
        d = _mm_xor_si128(half, _mm_sub_epi8(zero, _mm_and_si128(d, _mm_set1_epi8(1))));
        // A running sum in two steps: lanes a, b, c, d become a, a+b, b+c, c+d, and after the
        // second shift a, a+b, a+b+c, a+b+c+d. Adding the carry to every lane gives the four
        // vertices.
        d = _mm_add_epi8(d, _mm_slli_si128(d, 4));
        d = _mm_add_epi8(d, _mm_slli_si128(d, 8));
        return _mm_add_epi8(d, carry);
    }
    if (mode == kChannelShort) {
        d = _mm_xor_si128(_mm_srli_epi16(d, 1), _mm_sub_epi16(zero, _mm_and_si128(d, _mm_set1_epi16(1))));
        d = _mm_add_epi16(d, _mm_slli_si128(d, 4));
        d = _mm_add_epi16(d, _mm_slli_si128(d, 8));
        return _mm_add_epi16(d, carry);
    }
    const int left = (32 - rotation) & 31;
    // With a rotation of 0 the right shift is by 32, for which this instruction yields zero, so
    // the value passes through unchanged.
    d = _mm_or_si128(_mm_sll_epi32(d, _mm_cvtsi32_si128(left)), _mm_srl_epi32(d, _mm_cvtsi32_si128(32 - left)));
    d = _mm_xor_si128(d, _mm_slli_si128(d, 4));
    d = _mm_xor_si128(d, _mm_slli_si128(d, 8));
    return _mm_xor_si128(d, carry);
}

// The four byte rows of channel k for vertices i..i+15, as one 32-bit lane
// a vertex: four vectors of four vertices.
void interleave(const uint8_t* deltas, size_t aligned, size_t k, size_t i, __m128i lanes[4])
{
    // Reads sixteen bytes from each of the four rows. After the unpacking, the first lane holds
    // byte 0 of each row for vertex i, that is, the channel's four bytes in vertex order.
    const uint8_t* row = deltas + k * aligned + i;
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + aligned));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * aligned));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 3 * aligned));
    const __m128i abLow = _mm_unpacklo_epi8(a, b), abHigh = _mm_unpackhi_epi8(a, b);
    const __m128i cdLow = _mm_unpacklo_epi8(c, d), cdHigh = _mm_unpackhi_epi8(c, d);
    lanes[0] = _mm_unpacklo_epi16(abLow, cdLow);
    lanes[1] = _mm_unpackhi_epi16(abLow, cdLow);
    lanes[2] = _mm_unpacklo_epi16(abHigh, cdHigh);
    lanes[3] = _mm_unpackhi_epi16(abHigh, cdHigh);
}

// undoDeltas for `channelCount` (1 to 4) channels from k, sixteen vertices at
// a time; four channels make one 16-byte store a vertex. Returns the
// vertices done.
size_t undoDeltasFast(uint8_t* out, const uint8_t* deltas, size_t aligned, size_t size, size_t k,
    const uint8_t* channels, size_t channelCount, size_t count, uint8_t* last)
{
    __m128i carry[4];
    for (size_t c = 0; c < channelCount; ++c)
        carry[c] = _mm_set1_epi32(static_cast<int>(load32(last + k + 4 * c)));
    size_t i = 0;
    // Only full groups are done here, because every pass writes sixteen vertices. For a count of
    // 20 it returns 16, and undoDeltas finishes the remaining four.
    for (; i + kGroupSize <= count; i += kGroupSize) {
        __m128i lanes[4][4];
        for (size_t c = 0; c < channelCount; ++c) {
            interleave(deltas, aligned, k + 4 * c, i, lanes[c]);
            const int mode = channels[c] & 15, rotation = channels[c] >> 4;
            for (__m128i& lane : lanes[c]) {
                lane = undoFour(lane, carry[c], mode, rotation);
                // Spreads the last of the four vertices over all lanes, as undoFour expects of its
                // carry.
                carry[c] = _mm_shuffle_epi32(lane, 0xff);
            }
        }
        uint8_t* target = out + i * size + k;
        if (channelCount == 4) {
            for (int q = 0; q < 4; ++q) {
                // Rows: channels; columns: vertices. Transposed, a row is one vertex's 16 bytes.
                const __m128i t0 = _mm_unpacklo_epi32(lanes[0][q], lanes[1][q]);
                const __m128i t1 = _mm_unpacklo_epi32(lanes[2][q], lanes[3][q]);
                const __m128i t2 = _mm_unpackhi_epi32(lanes[0][q], lanes[1][q]);
                const __m128i t3 = _mm_unpackhi_epi32(lanes[2][q], lanes[3][q]);
                const __m128i vertices[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                    _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
                for (const __m128i& v : vertices) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), v);
                    target += size;
                }
            }
            continue;
        }
        // With fewer than four channels left a 16-byte store would run past the end of the vertex,
        // so each channel is written as four bytes.
        for (size_t c = 0; c < channelCount; ++c) {
            uint8_t* at = target + 4 * c;
            for (__m128i v : lanes[c])
                for (int n = 0; n < 4; ++n) {
                    const auto word = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
                    std::memcpy(at, &word, 4);
                    at += size;
                    v = _mm_srli_si128(v, 4);
                }
        }
    }
    // Hands the last decoded vertex back, so that undoDeltas, or the next block when nothing is
    // left over, continues from it.
    for (size_t c = 0; c < channelCount; ++c)
        store32(last + k + 4 * c, static_cast<uint32_t>(_mm_cvtsi128_si32(carry[c])));
    return i;
}
#endif

bool decodeBlock(Reader& in, uint8_t* out, size_t count, size_t size, uint8_t* last, const uint8_t* channels,
    int version, bool fast)
{
    // A partial group is stored as a full one: 20 vertices make 2 groups and rows of 32 deltas.
    const size_t groups = (count + kGroupSize - 1) / kGroupSize;
    const size_t aligned = groups * kGroupSize;
    // Deltas of one block, byte position by byte position: at most 8 KiB.
    std::array<uint8_t, kBlockBytes> deltas;

    const uint8_t* control = nullptr;
    if (version >= 1 && !in.take(size / 4, control))
        return false;
    for (size_t k = 0; k < size; ++k) {
        uint8_t* row = deltas.data() + k * aligned;
        // Version 0 has no control bytes; every byte position is packed with its own table.
        if (version == 0) {
            if (!(fast ? decodeBytes<true>(in, row, groups, kBitsV0) : decodeBytes<false>(in, row, groups, kBitsV0)))
                return false;
            continue;
        }
        const int mode = (control[k / 4] >> ((k % 4) * 2)) & 3;
        if (mode == kControlZero) {
            std::memset(row, 0, aligned);
        } else if (mode == kControlLiteral) {
            const uint8_t* literal;
            if (!in.take(count, literal))
                return false;
            // Literal rows hold exactly count bytes. The rest of the row stays unset, which does
            // no harm because neither way of undoing deltas looks at positions past count.
            std::memcpy(row, literal, count);
        } else if (!(fast ? decodeBytes<true>(in, row, groups, kBitsV1 + mode)
                          : decodeBytes<false>(in, row, groups, kBitsV1 + mode))) {
            return false;
        }
    }

    // Version 0 has byte deltas in every channel.
    const std::array<uint8_t, kMaxVertexSize / 4> byteChannels {};
    // Version 0 passes a null pointer, and the zeros of the local array stand for kChannelByte.
    if (!channels)
        channels = byteChannels.data();
    // Sixteen vertex bytes, four channels, at a time. The last step may have fewer: a 20-byte
    // vertex takes four channels and then one.
    for (size_t k = 0; k < size; k += 16) {
        const size_t channelCount = std::min<size_t>(4, (size - k) / 4);
        size_t done = 0;
#if SOLVARIN_VERTEX_CODEC_SSE2
        if (fast)
            done = undoDeltasFast(out, deltas.data(), aligned, size, k, channels + k / 4, channelCount, count, last);
#endif
        // Takes over at `done`, which is 0 when the scalar path was asked for or SSE2 is absent,
        // and `last` already matches that position.
        for (size_t c = 0; c < channelCount; ++c)
            undoDeltas(out, deltas.data(), aligned, size, k + 4 * c, channels[k / 4 + c], done, count, last);
    }
    return true;
}

// ---- walking without decoding -----------------------------------------------

// Bytes past the packed ones that a group at `bits` spills: one per delta
// equal to the sentinel.
size_t spilled(const uint8_t* packed, int bits)
{
    size_t n = 0;
    // At 2 bits a pair counts when both of its bits are set: 0x1B & (0x1B >> 1) & 0x55 is 0x01,
    // one spill. At 4 bits each nibble is compared with 15. Widths 0 and 8 have no sentinel and
    // must not be passed here.
    for (int i = 0; i < bits * 2; ++i) {
        const unsigned b = packed[i];
        if (bits == 1)
            n += kBitCount[b];
        else if (bits == 2)
            n += kBitCount[b & (b >> 1) & 0x55u];
        else
            n += ((b & 0x0fu) == 0x0fu) + ((b & 0xf0u) == 0xf0u);
    }
    return n;
}

bool skipBytes(Reader& in, size_t groups, const int* bits)
{
    const uint8_t* header;
    if (!in.take((groups + 3) / 4, header))
        return false;
    for (size_t g = 0; g < groups; ++g) {
        const int b = bits[(header[g / 4] >> ((g % 4) * 2)) & 3];
        const uint8_t* packed;
        if (b != 0 && !in.take(kGroupSize * b / 8, packed))
            return false;
        // The packed bytes must be taken first, since they say how many spilled ones follow. The
        // count is worked out before take points `packed` at the spilled bytes.
        if (b != 0 && b != 8 && !in.take(spilled(packed, b), packed))
            return false;
    }
    return true;
}

// Follows one block of vertices as decodeBlock reads it, with the same
// refusals, writing nothing.
bool skipBlock(Reader& in, size_t count, size_t size, int version)
{
    const size_t groups = (count + kGroupSize - 1) / kGroupSize;
    const uint8_t* control = nullptr;
    if (version >= 1 && !in.take(size / 4, control))
        return false;
    for (size_t k = 0; k < size; ++k) {
        if (version == 0) {
            if (!skipBytes(in, groups, kBitsV0))
                return false;
            continue;
        }
        const int mode = (control[k / 4] >> ((k % 4) * 2)) & 3;
        const uint8_t* literal;
        // A zero row consumes nothing, a literal row count bytes, and the other two a header and
        // its groups.
        if (mode == kControlLiteral ? !in.take(count, literal)
                                    : mode != kControlZero && !skipBytes(in, groups, kBitsV1 + mode))
            return false;
    }
    return true;
}

std::string surplus(const Reader& in)
{
    return "vertex block holds " + std::to_string(in.end - in.data) + " bytes more than its vertex count needs";
}

// ---- encoding -------------------------------------------------------------

// Bytes one group of 16 deltas takes at `bits` per delta (sentinels spill a byte).
// Deltas of a group at or above each sentinel (1, 3 and 15): what each
// width spills.
struct GroupSpills {
    size_t atLeast[3];

    size_t cost(int bits) const
    {
        if (bits == 8)
            return kGroupSize;
        // Width 0 can express only a group of zeros. The largest possible cost keeps it from being
        // chosen for anything else.
        if (bits == 0)
            return atLeast[0] == 0 ? 0 : std::numeric_limits<size_t>::max();
        // Packed bytes plus one per spill: at 2 bits with three deltas of 3 or more that is 4 + 3
        // = 7 bytes.
        return kGroupSize * bits / 8 + atLeast[bits == 1 ? 0 : bits == 2 ? 1 : 2];
    }
};

GroupSpills groupSpills(const uint8_t* deltas)
{
    GroupSpills spills {};
    constexpr uint8_t kSentinels[3] = {1, 3, 15};
#if SOLVARIN_VERTEX_CODEC_SSE2
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(deltas));
    for (int s = 0; s < 3; ++s) {
        const __m128i sentinel = _mm_set1_epi8(static_cast<char>(kSentinels[s]));
        // SSE2 compares bytes only as signed, so "delta >= sentinel" is asked as "the unsigned
        // maximum of both is the delta".
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, sentinel), d)));
        spills.atLeast[s] = kBitCount[mask & 0xff] + kBitCount[mask >> 8];
    }
#else
    for (int s = 0; s < 3; ++s)
        for (size_t i = 0; i < kGroupSize; ++i)
            spills.atLeast[s] += deltas[i] >= kSentinels[s];
#endif
    return spills;
}

// Widest mode first; a narrower one wins when smaller, or when as small and
// as wide as the previous group's, so that runs keep one width (bytes stored
// whole are never given up on a tie).
int bestGroupMode(const GroupSpills& spills, const int* bits, int previousBits, size_t* cost)
{
    int best = 3;
    size_t bestCost = spills.cost(bits[3]);
    for (int mode = 0; mode < 3; ++mode) {
        const size_t c = spills.cost(bits[mode]);
        // With widths 1, 2, 4, 8 and a group that has five deltas from 1 up, three of them from 3
        // up, 1 bit costs 2 + 5 and 2 bits cost 4 + 3. The tie stays at 1 bit unless the previous
        // group used 2.
        if (c < bestCost || (c == bestCost && bits[mode] == previousBits && bits[best] != 8)) {
            best = mode;
            bestCost = c;
        }
    }
    *cost = bestCost;
    return best;
}

size_t bytesCost(const GroupSpills* spills, size_t groups, const int* bits)
{
    // The cheapest width of each group; which of equal ones encodeBytes takes does not change the cost.
    size_t cost = (groups + 3) / 4;
    for (size_t g = 0; g < groups; ++g)
        cost += std::min(std::min(spills[g].cost(bits[0]), spills[g].cost(bits[1])),
            std::min(spills[g].cost(bits[2]), spills[g].cost(bits[3])));
    return cost;
}

void encodeGroup(std::vector<uint8_t>& out, const uint8_t* deltas, int bits)
{
    if (bits == 0)
        return;
    if (bits == 8) {
        out.insert(out.end(), deltas, deltas + kGroupSize);
        return;
    }
    const unsigned sentinel = (1u << bits) - 1;
    // Eight bytes are enough, as 4 bits is the widest packed form here and sixteen such values
    // fill them.
    uint8_t packed[8] = {};
    for (size_t i = 0; i < kGroupSize; ++i) {
        // Deltas that do not fit are clamped to the sentinel, and the loop at the end appends
        // their full bytes in the same order. Bit positions must mirror decodeGroup.
        const unsigned value = std::min<unsigned>(deltas[i], sentinel);
        if (bits == 1)
            packed[i / 8] = static_cast<uint8_t>(packed[i / 8] | (value << (i % 8)));
        else {
            const size_t perByte = 8 / bits;
            const size_t shift = 8 - bits * (i % perByte + 1);
            packed[i / perByte] = static_cast<uint8_t>(packed[i / perByte] | (value << shift));
        }
    }
    out.insert(out.end(), packed, packed + kGroupSize * bits / 8);
    for (size_t i = 0; i < kGroupSize; ++i)
        if (deltas[i] >= sentinel)
            out.push_back(deltas[i]);
}

void encodeBytes(
    std::vector<uint8_t>& out, const uint8_t* deltas, const GroupSpills* spills, size_t groups, const int* bits)
{
    // The header is reserved ahead of the groups and filled in as their modes become known. It is
    // addressed by index because appending to `out` can move its storage.
    const size_t headerAt = out.size();
    out.resize(out.size() + (groups + 3) / 4, 0);
    int previousBits = 0;
    for (size_t g = 0; g < groups; ++g) {
        size_t cost;
        const int mode = bestGroupMode(spills[g], bits, previousBits, &cost);
        previousBits = bits[mode];
        out[headerAt + g / 4] = static_cast<uint8_t>(out[headerAt + g / 4] | (mode << ((g % 4) * 2)));
        encodeGroup(out, deltas + g * kGroupSize, bits[mode]);
    }
}

// Deltas of the four byte positions of channel k (a multiple of 4) over
// `count` vertices following `last`, row by row `aligned` apart, zero past
// count: one pass over the vertices a channel. The encoder writes byte and
// 16-bit deltas; XOR channels are only read.
void computeDeltas(uint8_t* rows, size_t aligned, const uint8_t* vertices, size_t count, size_t size, size_t k,
    const uint8_t* last, uint8_t channel)
{
    size_t i = 0;
#if SOLVARIN_VERTEX_CODEC_SSE2
    // Sixteen vertices at a time: four vectors of one 32-bit lane a vertex,
    // each lane less the lane before it, then transposed into the four rows.
    __m128i before = _mm_cvtsi32_si128(static_cast<int>(load32(last + k)));
    const __m128i zero = _mm_setzero_si128();
    for (; i + kGroupSize <= count; i += kGroupSize) {
        __m128i lanes[4];
        for (int q = 0; q < 4; ++q) {
            const uint8_t* v = vertices + (i + 4 * q) * size + k;
            // The highest lane is given first, so lane 0 holds the earliest of the four vertices.
            const __m128i current = _mm_set_epi32(static_cast<int>(load32(v + 3 * size)),
                static_cast<int>(load32(v + 2 * size)), static_cast<int>(load32(v + size)),
                static_cast<int>(load32(v)));
            // Moves each vertex up one lane and puts the one before the four into lane 0, so a
            // lane-wise subtraction gives every vertex less its predecessor.
            const __m128i previous = _mm_or_si128(_mm_slli_si128(current, 4), before);
            before = _mm_srli_si128(current, 12);
            if (channel == kChannelByte) {
                const __m128i d = _mm_sub_epi8(current, previous);
                // Zigzag without a branch: twice the delta, complemented where the delta is
                // negative.
                lanes[q] = _mm_xor_si128(_mm_add_epi8(d, d), _mm_cmpgt_epi8(zero, d));
            } else {
                const __m128i d = _mm_sub_epi16(current, previous);
                lanes[q] = _mm_xor_si128(_mm_add_epi16(d, d), _mm_srai_epi16(d, 15));
            }
        }
        // Three rounds of byte unpacking gather equal byte positions: z0 ends with byte 0 of
        // vertices 0 to 7 and then their byte 1, w0 with the same for vertices 8 to 15. Joining
        // their halves gives one full row each.
        const __m128i x0 = _mm_unpacklo_epi8(lanes[0], lanes[1]), x1 = _mm_unpackhi_epi8(lanes[0], lanes[1]);
        const __m128i x2 = _mm_unpacklo_epi8(lanes[2], lanes[3]), x3 = _mm_unpackhi_epi8(lanes[2], lanes[3]);
        const __m128i y0 = _mm_unpacklo_epi8(x0, x1), y1 = _mm_unpackhi_epi8(x0, x1);
        const __m128i y2 = _mm_unpacklo_epi8(x2, x3), y3 = _mm_unpackhi_epi8(x2, x3);
        const __m128i z0 = _mm_unpacklo_epi8(y0, y1), z1 = _mm_unpackhi_epi8(y0, y1);
        const __m128i w0 = _mm_unpacklo_epi8(y2, y3), w1 = _mm_unpackhi_epi8(y2, y3);
        const __m128i out[4] = {_mm_unpacklo_epi64(z0, w0), _mm_unpackhi_epi64(z0, w0), _mm_unpacklo_epi64(z1, w1),
            _mm_unpackhi_epi64(z1, w1)};
        for (int b = 0; b < 4; ++b)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + b * aligned + i), out[b]);
    }
    // The vertex the vector loop stopped at, or `last` when there was no full group.
    uint32_t previous = static_cast<uint32_t>(_mm_cvtsi128_si32(before));
#else
    uint32_t previous = load32(last + k);
#endif
    for (; i < count; ++i) {
        const uint32_t v = load32(vertices + i * size + k);
        uint8_t d[4];
        if (channel == kChannelByte) {
            // The difference wraps at 256, as does the decoder's sum: going from 250 to 3 is a
            // step of 9, stored as 18.
            for (int b = 0; b < 4; ++b)
                d[b] = zigzag8(static_cast<uint8_t>((v >> (8 * b)) - (previous >> (8 * b))));
        } else {
            // The halves are subtracted separately, so a borrow in the low one does not reach the
            // high one.
            const uint16_t low = zigzag16(static_cast<uint16_t>(v - previous));
            const uint16_t high = zigzag16(static_cast<uint16_t>((v >> 16) - (previous >> 16)));
            d[0] = static_cast<uint8_t>(low);
            d[1] = static_cast<uint8_t>(low >> 8);
            d[2] = static_cast<uint8_t>(high);
            d[3] = static_cast<uint8_t>(high >> 8);
        }
        for (int b = 0; b < 4; ++b)
            rows[b * aligned + i] = d[b];
        previous = v;
    }
    // Fills the last group with zeros, which makes the output repeatable and the padding cheap.
    // Nothing is written when count is a multiple of 16.
    for (int b = 0; b < 4; ++b)
        std::memset(rows + b * aligned + count, 0, aligned - count);
}

// The spills of every group of a row of deltas, counted once for all widths.
void rowSpills(GroupSpills* spills, const uint8_t* deltas, size_t groups)
{
    for (size_t g = 0; g < groups; ++g)
        spills[g] = groupSpills(deltas + g * kGroupSize);
}

bool allZero(const uint8_t* deltas, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (deltas[i] != 0)
            return false;
    return true;
}

// Control mode of one byte position and the bytes it takes. Level 0 packs
// every byte that is not all zero with the wide table; ties go to the wider
// table, then to literal bytes.
int chooseControl(const uint8_t* deltas, const GroupSpills* spills, size_t count, size_t groups, int level, size_t* cost)
{
    // Looks only at the count real deltas; such a row costs nothing beyond its two control bits.
    if (allZero(deltas, count)) {
        *cost = 0;
        return kControlZero;
    }
    int best = kControlLarge;
    size_t bestCost = bytesCost(spills, groups, kBitsV1 + 1);
    if (level == 0) {
        *cost = bestCost;
        return best;
    }
    const size_t small = bytesCost(spills, groups, kBitsV1 + 0);
    // Strictly smaller, so on a tie the wide table stays.
    if (small < bestCost) {
        best = kControlSmall;
        bestCost = small;
    }
    // Literal bytes win ties. A full block of 256 incompressible deltas costs 4 header bytes plus
    // 256 when packed, 260 in all, against 256 as literals.
    if (count <= bestCost) {
        best = kControlLiteral;
        bestCost = count;
    }
    *cost = bestCost;
    return best;
}

// Estimated bytes of one channel's four byte positions in `channel` mode:
// deltas packed with the wide table only (no zero or literal shortcut), over
// every third block.
size_t channelCost(const uint8_t* vertices, size_t count, size_t size, size_t k, uint8_t channel)
{
    const size_t perBlock = blockVertices(size);
    // With 160 vertices to a block the samples start at vertices 0, 480 and 960. The result serves
    // only to compare two modes and is not the encoded size.
    const size_t stride = perBlock * 3;
    std::array<uint8_t, 4 * kBlockMaxVertices> deltas;
    std::array<GroupSpills, kBlockMaxVertices / kGroupSize> spills;
    size_t total = 0;
    for (size_t start = 0; start < count; start += stride) {
        const size_t n = std::min(perBlock, count - start);
        const size_t groups = (n + kGroupSize - 1) / kGroupSize;
        const uint8_t* block = vertices + start * size;
        // The first block is measured against its own first vertex, as encode does it, so that
        // vertex's deltas are zero.
        const uint8_t* last = start == 0 ? vertices : block - size;
        const size_t aligned = groups * kGroupSize;
        computeDeltas(deltas.data(), aligned, block, n, size, k, last, channel);
        for (size_t j = 0; j < 4; ++j) {
            rowSpills(spills.data(), deltas.data() + j * aligned, groups);
            total += bytesCost(spills.data(), groups, kBitsV1 + 1);
        }
    }
    return total;
}

// 16-bit deltas only when strictly smaller than byte deltas.
uint8_t chooseChannel(const uint8_t* vertices, size_t count, size_t size, size_t k)
{
    return channelCost(vertices, count, size, k, kChannelShort)
            < channelCost(vertices, count, size, k, kChannelByte)
        ? kChannelShort
        : kChannelByte;
}

void encodeBlock(std::vector<uint8_t>& out, const uint8_t* vertices, size_t count, size_t size,
    const uint8_t* last, const uint8_t* channels, int version, int level)
{
    const size_t groups = (count + kGroupSize - 1) / kGroupSize;
    const size_t aligned = groups * kGroupSize;
    std::array<uint8_t, 4 * kBlockMaxVertices> rows;
    std::array<GroupSpills, kBlockMaxVertices / kGroupSize> spills;
    size_t controlAt = 0;
    if (version >= 1) {
        controlAt = out.size();
        // Room for the control bytes, which precede the rows but are known only once each row has
        // been measured; the loop ORs them in two bits at a time.
        out.resize(out.size() + size / 4, 0);
    }
    for (size_t k = 0; k < size; ++k) {
        // One call produces the rows of four byte positions, and the next three turns of the loop
        // reuse them.
        if (k % 4 == 0)
            computeDeltas(rows.data(), aligned, vertices, count, size, k, last, channels[k / 4]);
        const uint8_t* deltas = rows.data() + (k % 4) * aligned;
        rowSpills(spills.data(), deltas, groups);
        if (version == 0) {
            encodeBytes(out, deltas, spills.data(), groups, kBitsV0);
            continue;
        }
        size_t cost;
        const int control = chooseControl(deltas, spills.data(), count, groups, level, &cost);
        out[controlAt + k / 4] = static_cast<uint8_t>(out[controlAt + k / 4] | (control << ((k % 4) * 2)));
        if (control == kControlLiteral)
            out.insert(out.end(), deltas, deltas + count);
        else if (control != kControlZero)
            encodeBytes(out, deltas, spills.data(), groups, kBitsV1 + control);
    }
}

} // namespace

std::vector<uint8_t> encode(const void* vertices, size_t count, size_t size, int version, int level)
{
    // Refused arguments give an empty vector. A valid call returns at least the header and the
    // padded tail, even for no vertices, so empty cannot be mistaken for a result.
    if (size == 0 || size % 4 != 0 || size > kMaxVertexSize || version < 0 || version > kNewestVersion
        || level < 0 || level > 2)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    std::vector<uint8_t> out;
    out.reserve(count * size / 2 + 64);
    out.push_back(static_cast<uint8_t>(kHeader | version));

    std::array<uint8_t, kMaxVertexSize / 4> channels {};
    // Level 2 measures each channel for 16-bit deltas; below it all channels stay at byte deltas.
    // Level 1 adds the small table and literal rows to what level 0 does. Version 0 has neither
    // choice, so the level does not change its output.
    if (version >= 1 && count > 0 && level >= 2)
        for (size_t k = 0; k < size; k += 4)
            channels[k / 4] = chooseChannel(bytes, count, size, k);

    // Zeros when there are no vertices, so the tail is defined then too.
    std::array<uint8_t, kMaxVertexSize> first {};
    if (count > 0)
        std::memcpy(first.data(), bytes, size);
    const size_t perBlock = blockVertices(size);
    for (size_t start = 0; start < count; start += perBlock) {
        const uint8_t* block = bytes + start * size;
        // Later blocks take their differences from the input vertex just before them, which is the
        // one decode holds in `last` at that point.
        encodeBlock(out, block, std::min(perBlock, count - start), size,
            start == 0 ? first.data() : block - size, channels.data(), version, level);
    }

    // The padding goes before the tail's content, which therefore sits at the very end, where
    // decode looks for it. A 12-byte vertex in version 1 gets 9 zeros, its 12 bytes and 3 mode
    // bytes.
    out.resize(out.size() + paddedTailSize(size, version) - tailSize(size, version), 0);
    out.insert(out.end(), first.data(), first.data() + size);
    if (version >= 1)
        out.insert(out.end(), channels.data(), channels.data() + size / 4);
    return out;
}

namespace {

// What check finds without following the blocks of vertices.
std::string checkFrame(const uint8_t* block, size_t blockSize, size_t size, size_t count)
{
    // Comes first because the divisions by size below, and the fixed buffers in decode, depend on
    // it.
    if (size == 0 || size % 4 != 0 || size > kMaxVertexSize)
        return "vertex size " + std::to_string(size) + " is not a multiple of 4 up to 256";
    if (blockSize == 0)
        return "vertex block is empty";
    if ((block[0] & 0xf0) != kHeader)
        return "vertex block does not start with a vertex codec header";
    const int version = block[0] & 0x0f;
    if (version > kNewestVersion)
        return "vertex block uses vertex codec version " + std::to_string(version) + ", above "
            + std::to_string(kNewestVersion);
    const size_t padded = paddedTailSize(size, version);
    // Must precede the subtraction below, which would wrap around for a shorter block.
    if (blockSize < 1 + padded)
        return "vertex block is shorter than its tail";
    // Version 1 spends at least its control bytes on each block of vertices,
    // version 0 at least one header byte per byte position and four groups.
    const size_t payload = blockSize - 1 - padded;
    // For 16-byte vertices and 40 bytes of payload, version 1 allows 40 / 4 = 10 blocks of 256, so
    // 2560 vertices; version 0 allows 40 / 16 = 2 header bytes per position at 64 vertices each,
    // so 128. A larger count is refused before any vertex is read.
    const size_t most
        = version >= 1 ? payload / (size / 4) * blockVertices(size) : payload / size * 4 * kGroupSize;
    if (count > most)
        return "vertex count " + std::to_string(count) + " does not fit a vertex block of "
            + std::to_string(blockSize) + " bytes";
    const uint8_t* channels = block + blockSize - tailSize(size, version) + size;
    for (size_t c = 0; version >= 1 && c < size / 4; ++c) {
        const int mode = channels[c] & 15;
        // A rotation is accepted only with XOR: 0x42 is XOR turned by 4 and passes, while 0x41
        // asks for 16-bit deltas with a rotation and is refused.
        if (mode > kChannelXor || (mode != kChannelXor && (channels[c] >> 4) != 0))
            return "vertex block channel " + std::to_string(c) + " has mode byte "
                + std::to_string(channels[c]) + ", past its mode table";
    }
    return {};
}

} // namespace

std::string check(const uint8_t* block, size_t blockSize, size_t size, size_t count)
{
    if (std::string problem = checkFrame(block, blockSize, size, count); !problem.empty())
        return problem;
    // Every block of vertices takes at least its control or header bytes, so
    // the walk is bounded by the block's size, whatever the count claims.
    const int version = block[0] & 0x0f;
    Reader in {block + 1, block + blockSize - paddedTailSize(size, version), {}};
    const size_t perBlock = blockVertices(size);
    for (size_t start = 0; start < count; start += perBlock)
        if (!skipBlock(in, std::min(perBlock, count - start), size, version))
            return in.error;
    // The blocks must use up the payload exactly; bytes left over before the tail are an error,
    // just as missing ones are.
    if (in.data != in.end)
        return surplus(in);
    return {};
}

// Returns an empty string on success. `out` must have room for count * size bytes. A failure found
// midway leaves the blocks decoded so far in it, so its contents count only after an empty result.
std::string decode(void* out, size_t count, size_t size, const uint8_t* block, size_t blockSize, bool scalar)
{
    if (std::string problem = checkFrame(block, blockSize, size, count); !problem.empty())
        return problem;
    const int version = block[0] & 0x0f;
    const size_t padded = paddedTailSize(size, version);
    const uint8_t* tail = block + blockSize - tailSize(size, version);
    std::array<uint8_t, kMaxVertexSize> last;
    // A copy, because undoDeltas moves it forward vertex by vertex. It starts as the first vertex,
    // whose own deltas encode wrote as zero.
    std::memcpy(last.data(), tail, size);
    const uint8_t* channels = version >= 1 ? tail + size : nullptr;

    Reader in {block + 1, block + blockSize - padded, {}};
    auto* target = static_cast<uint8_t*>(out);
    const size_t perBlock = blockVertices(size);
    for (size_t start = 0; start < count; start += perBlock) {
        // decodeBlock leaves the block's final vertex in `last`, which links the blocks together,
        // so they have to be decoded in order.
        if (!decodeBlock(in, target + start * size, std::min(perBlock, count - start), size, last.data(),
                channels, version, !scalar))
            return in.error;
    }
    if (in.data != in.end)
        return surplus(in);
    return {};
}

} // namespace Solvarin::VertexCodec
