#include "Assets/Textures/BasisUastc.h"

#include "Assets/Textures/AstcBlockPacker.h"

#include <array>
#include <cstring>

namespace Solvarin::BasisUastc {

namespace {

constexpr unsigned s_SolidMode = 8;

// What each of the 19 block modes stores. `start` is the bit after the mode
// code and the transcoding hints, which ASTC has no use for.
struct Mode {
    uint8_t codeBits;
    uint8_t start;
    uint8_t subsets;
    uint8_t planes;
    uint8_t components;    // 2 (luminance, alpha), 3 or 4
    uint8_t endpointMode;  // the ASTC colour endpoint mode
    uint8_t endpointRange; // ASTC range index of the endpoint values
    uint8_t weightBits;
    uint8_t patternBits;   // 0, or the width of the partition pattern index
    bool storesChannel;    // the second plane's channel is stored (else alpha)
};

constexpr Mode s_Modes[19] = {
    {4, 19, 1, 1, 3, 8, 19, 4, 0, false},  {6, 21, 1, 1, 3, 8, 20, 2, 0, false},
    {5, 20, 2, 1, 3, 8, 8, 3, 5, false},   {5, 20, 3, 1, 3, 8, 7, 2, 4, false},
    {5, 20, 2, 1, 3, 8, 12, 2, 5, false},  {5, 20, 1, 1, 3, 8, 20, 3, 0, false},
    {5, 20, 1, 2, 3, 8, 18, 2, 0, true},   {5, 20, 2, 1, 3, 8, 12, 2, 5, false},
    {5, 5, 0, 0, 4, 0, 20, 0, 0, false},   {5, 28, 2, 1, 4, 12, 8, 2, 5, false},
    {3, 20, 1, 1, 4, 12, 13, 4, 0, false}, {2, 19, 1, 2, 4, 12, 13, 2, 0, true},
    {3, 20, 1, 1, 4, 12, 19, 3, 0, false}, {5, 28, 1, 2, 4, 12, 20, 1, 0, true},
    {5, 28, 1, 1, 4, 12, 20, 2, 0, false}, {7, 30, 1, 1, 2, 4, 20, 4, 0, false},
    {6, 29, 2, 1, 2, 4, 20, 2, 5, false},  {6, 29, 1, 2, 2, 4, 20, 2, 0, false},
    {4, 19, 1, 1, 3, 8, 11, 5, 0, false},
};

// The mode codes, least significant bit first; a block's low seven bits name
// its mode. Code 0x45 (7 bits) is reserved.
constexpr uint8_t s_ModeCodes[19] = {0x01, 0x35, 0x1D, 0x03, 0x13, 0x0B, 0x1B, 0x07, 0x17, 0x0F,
                                     0x02, 0x00, 0x06, 0x1F, 0x0D, 0x05, 0x15, 0x25, 0x09};

// The ASTC partition indices the pattern fields name: two subsets (modes 2,
// 4, 9, 16), three subsets (mode 3), and mode 7's own two-subset set.
constexpr uint16_t s_Patterns2[30] = {28,  20,  16,  29,  91,  9,   107, 72,  149, 204, 50,  114, 496, 17,  78,
                                      39,  252, 828, 43,  156, 116, 210, 476, 273, 684, 359, 246, 195, 694, 524};
constexpr uint16_t s_Patterns3[11] = {260, 74, 32, 156, 183, 15, 745, 0, 335, 902, 254};
constexpr uint16_t s_Patterns7[19] = {36,  48,  61,  137, 161, 183, 226, 281, 302, 307,
                                      479, 495, 593, 594, 605, 799, 812, 988, 993};

// ASTC's partition function for a block of fewer than 31 texels.
unsigned astcPartition(unsigned seed, unsigned x, unsigned y, unsigned partitions)
{
    x <<= 1;
    y <<= 1;
    seed += (partitions - 1) * 1024;
    uint32_t r = seed;
    r ^= r >> 15;
    r *= 0xEEDE0891u;
    r ^= r >> 5;
    r += r << 16;
    r ^= r >> 7;
    r ^= r >> 3;
    r ^= r << 6;
    r ^= r >> 17;
    unsigned s[12];
    const unsigned shifts[12] = {0, 4, 8, 12, 16, 20, 24, 28, 18, 22, 26, 30};
    for (unsigned i = 0; i < 11; ++i)
        s[i] = (r >> shifts[i]) & 0xFu;
    s[11] = ((r >> 30) | (r << 2)) & 0xFu;
    for (unsigned& v : s)
        v *= v;
    unsigned sh1, sh2;
    if (seed & 1) {
        sh1 = (seed & 2) ? 4 : 5;
        sh2 = partitions == 3 ? 6 : 5;
    } else {
        sh1 = partitions == 3 ? 6 : 5;
        sh2 = (seed & 2) ? 4 : 5;
    }
    for (unsigned i = 0; i < 8; ++i)
        s[i] >>= (i & 1) ? sh2 : sh1;
    const unsigned a = (s[0] * x + s[1] * y + (r >> 14)) & 0x3Fu;
    const unsigned b = (s[2] * x + s[3] * y + (r >> 10)) & 0x3Fu;
    const unsigned c = partitions < 3 ? 0 : (s[4] * x + s[5] * y + (r >> 6)) & 0x3Fu;
    if (a >= b && a >= c)
        return 0;
    return b >= c ? 1 : 2;
}

// A partition pattern: the subset of each texel, and which texels are the
// first of their subset (their weight is stored without its top bit).
struct Pattern {
    uint16_t seed = 0;
    uint8_t subset[16] = {};
    uint16_t anchors = 1;
};

struct Tables {
    uint8_t modeOf[128];
    Pattern two[30];
    Pattern three[11];
    Pattern seven[19];

    static void fill(Pattern* out, const uint16_t* seeds, unsigned count, unsigned partitions)
    {
        for (unsigned p = 0; p < count; ++p) {
            Pattern& pattern = out[p];
            pattern.seed = seeds[p];
            unsigned seen = 0;
            for (unsigned t = 0; t < 16; ++t) {
                const unsigned s = astcPartition(seeds[p], t & 3u, t >> 2, partitions);
                pattern.subset[t] = uint8_t(s);
                if (!(seen & (1u << s)))
                    pattern.anchors |= uint16_t(1u << t);
                seen |= 1u << s;
            }
        }
    }

    Tables()
    {
        std::memset(modeOf, 0xFF, sizeof modeOf);
        for (unsigned m = 0; m < 19; ++m)
            for (unsigned low = s_ModeCodes[m]; low < 128; low += 1u << s_Modes[m].codeBits)
                modeOf[low] = uint8_t(m);
        fill(two, s_Patterns2, 30, 2);
        fill(three, s_Patterns3, 11, 3);
        fill(seven, s_Patterns7, 19, 2);
    }
};

const Tables& tables()
{
    static const Tables s_Tables;
    return s_Tables;
}

// The block's 128 bits, read from bit 0 up, at most 8 at a time.
struct Bits {
    uint64_t word[2];
    unsigned at;

    explicit Bits(const uint8_t block[16], unsigned start) : at(start) { std::memcpy(word, block, 16); }

    unsigned read(unsigned count)
    {
        uint64_t v;
        if (at >= 64)
            v = word[1] >> (at - 64);
        else if (at == 0)
            v = word[0];
        else
            v = (word[0] >> at) | (word[1] << (64 - at));
        at += count;
        return unsigned(v & ((1u << count) - 1u));
    }
};

// One block read out: endpoint codes in ASTC's order (subset by subset, each
// component's low then high value) and weight codes in texel order, the two
// planes interleaved.
struct Unpacked {
    const Mode* mode = nullptr;
    unsigned index = 0;
    uint8_t solid[4] = {};
    const Pattern* pattern = nullptr;
    unsigned channel = 3;
    uint8_t endpoints[18] = {};
    uint8_t weights[32] = {};
};

bool unpack(const uint8_t block[16], Unpacked& u)
{
    const Tables& t = tables();
    u.index = t.modeOf[block[0] & 0x7Fu];
    if (u.index >= 19)
        return false;
    const Mode& m = s_Modes[u.index];
    u.mode = &m;
    Bits bits(block, m.start);
    if (u.index == s_SolidMode) {
        for (uint8_t& c : u.solid)
            c = uint8_t(bits.read(8));
        return true;
    }
    static const Pattern s_Single;
    u.pattern = &s_Single;
    if (m.patternBits) {
        const unsigned p = bits.read(m.patternBits);
        if (m.subsets == 3) {
            if (p >= 11)
                return false;
            u.pattern = &t.three[p];
        } else if (u.index == 7) {
            if (p >= 19)
                return false;
            u.pattern = &t.seven[p];
        } else {
            if (p >= 30)
                return false;
            u.pattern = &t.two[p];
        }
    }
    if (m.storesChannel)
        u.channel = bits.read(2);

    // Endpoints: the trits (five to a byte, base 3) or quints (three to seven
    // bits, base 5) of every value come first, then each value's low bits.
    const AstcPack::Range& range = AstcPack::ranges()[m.endpointRange];
    const unsigned values = 2u * m.components * m.subsets;
    const unsigned group = range.trits ? 5 : range.quints ? 3 : 0;
    unsigned high[18] = {};
    if (group) {
        const unsigned base = range.trits ? 3 : 5;
        static const unsigned tritBits[6] = {0, 2, 4, 5, 7, 8};
        static const unsigned quintBits[4] = {0, 3, 5, 7};
        for (unsigned first = 0; first < values; first += group) {
            const unsigned n = values - first < group ? values - first : group;
            unsigned packed = bits.read(range.trits ? tritBits[n] : quintBits[n]);
            for (unsigned i = 0; i < n; ++i, packed /= base)
                high[first + i] = packed % base;
            if (packed != 0)
                return false;
        }
    }
    for (unsigned i = 0; i < values; ++i)
        u.endpoints[i] = uint8_t(high[i] << range.bits | bits.read(range.bits));

    const unsigned planes = m.planes;
    for (unsigned texel = 0; texel < 16; ++texel) {
        const unsigned width = m.weightBits - ((u.pattern->anchors >> texel) & 1u);
        for (unsigned p = 0; p < planes; ++p)
            u.weights[texel * planes + p] = uint8_t(bits.read(width));
    }
    return bits.at <= 128;
}

int weightRange(unsigned bits)
{
    static const int s_Range[6] = {-1, 0, 2, 5, 8, 11};
    return s_Range[bits];
}

} // namespace

bool toAstc(const uint8_t block[16], uint8_t out[16])
{
    Unpacked u;
    if (!unpack(block, u))
        return false;
    if (u.index == s_SolidMode) {
        AstcPack::packSolid(u.solid, out);
        return true;
    }
    const Mode& m = *u.mode;
    AstcPack::Block b;
    b.partitions = m.subsets;
    b.partitionSeed = u.pattern->seed;
    b.endpointMode = m.endpointMode;
    b.dualPlane = m.planes == 2;
    b.planeChannel = u.channel;
    b.weightRange = weightRange(m.weightBits);
    b.endpointCount = 2u * m.components * m.subsets;
    std::memcpy(b.endpoints, u.endpoints, sizeof b.endpoints);
    std::memcpy(b.weights, u.weights, sizeof b.weights);
    // ASTC reads RGB(A) endpoints whose low end sums brighter than the high
    // end as blue-contracted: swap such a subset's ends and mirror its weights.
    if (m.endpointMode != 4) {
        const unsigned maxWeight = (1u << m.weightBits) - 1;
        for (unsigned s = 0; s < m.subsets; ++s) {
            uint8_t* e = b.endpoints + s * 2 * m.components;
            unsigned low = 0;
            unsigned high = 0;
            for (unsigned c = 0; c < 3; ++c) {
                low += AstcPack::unquantizeEndpoint(m.endpointRange, e[2 * c]);
                high += AstcPack::unquantizeEndpoint(m.endpointRange, e[2 * c + 1]);
            }
            if (low <= high)
                continue;
            for (unsigned c = 0; c < m.components; ++c)
                std::swap(e[2 * c], e[2 * c + 1]);
            for (unsigned t = 0; t < 16; ++t)
                if (u.pattern->subset[t] == s)
                    for (unsigned p = 0; p < m.planes; ++p)
                        b.weights[t * m.planes + p] = uint8_t(maxWeight - b.weights[t * m.planes + p]);
        }
    }
    return AstcPack::endpointRange(b) == m.endpointRange && AstcPack::pack(b, out);
}

bool decode(const uint8_t block[16], uint8_t texels[16][4], bool srgb)
{
    Unpacked u;
    if (!unpack(block, u))
        return false;
    if (u.index == s_SolidMode) {
        for (unsigned t = 0; t < 16; ++t)
            std::memcpy(texels[t], u.solid, 4);
        return true;
    }
    const Mode& m = *u.mode;
    const int wRange = weightRange(m.weightBits);
    for (unsigned t = 0; t < 16; ++t) {
        const uint8_t* e = u.endpoints + u.pattern->subset[t] * 2u * m.components;
        // Low and high 8-bit endpoint of each output channel.
        unsigned ends[4][2];
        for (unsigned i = 0; i < 2; ++i) {
            unsigned v[4] = {};
            for (unsigned c = 0; c < m.components; ++c)
                v[c] = AstcPack::unquantizeEndpoint(m.endpointRange, e[2 * c + i]);
            if (m.components == 2) {
                ends[0][i] = ends[1][i] = ends[2][i] = v[0];
                ends[3][i] = v[1];
            } else {
                for (unsigned c = 0; c < 3; ++c)
                    ends[c][i] = v[c];
                ends[3][i] = m.components == 4 ? v[3] : 255;
            }
        }
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned plane = (m.planes == 2 && c == u.channel) ? 1 : 0;
            const unsigned w = AstcPack::unquantizeWeight(wRange, u.weights[t * m.planes + plane]);
            // Both ends widen to 16 bits as ASTC's LDR decode does; sRGB data
            // fills the low byte with 0x80.
            const unsigned lo = srgb && c < 3 ? (ends[c][0] << 8) | 0x80u : ends[c][0] * 257u;
            const unsigned hi = srgb && c < 3 ? (ends[c][1] << 8) | 0x80u : ends[c][1] * 257u;
            texels[t][c] = uint8_t(((lo * (64 - w) + hi * w + 32) >> 6) >> 8);
        }
    }
    return true;
}

} // namespace Solvarin::BasisUastc
