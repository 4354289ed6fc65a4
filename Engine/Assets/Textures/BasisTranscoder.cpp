/*
 * Turns KTX2 files holding Basis Universal data, either ETC1S under BasisLZ or UASTC with or
 * without Zstandard, into ASTC 4x4 blocks or RGBA8 texels. BasisTranscoder::open checks the
 * header, level index and sizes, and for ETC1S also decodes the codebooks and Huffman tables that
 * the slices share. A transcode call then picks one image of one level: ETC1S slices become
 * codebook indices, then four-colour palettes, then fitted ASTC blocks or texels, while UASTC
 * blocks are converted one by one. The transcoder keeps a view of the caller's bytes, so these
 * must outlive it. Later steps index without checking again what open has already checked.
 */
#include "Assets/Textures/BasisTranscoder.h"

#include "Assets/Textures/AstcBlockPacker.h"
#include "Assets/Textures/BasisUastc.h"
#include "Assets/Textures/Ktx2File.h"

#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

namespace Solvarin {

namespace {

// Colour model and transfer function ids as they stand in a KTX2 file's data format descriptor.
// The model decides which of the two payload paths a file takes.
constexpr uint8_t s_ModelEtc1s = 163;
constexpr uint8_t s_ModelUastc = 166;
constexpr uint8_t s_TransferSrgb = 2;
// A P-frame builds on an earlier frame, and each image is decoded on its own here, so open refuses
// images with this flag.
constexpr uint32_t s_ImageIsPFrame = 0x02;

// Little endian whatever the host's byte order. Neither reader checks bounds, so the caller must
// have made sure that the 2 or 4 bytes at `at` exist.
uint16_t basisU16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] | (b[at + 1] << 8)); }
uint32_t basisU32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

// Compares with a subtraction, since offset + length from a hostile or broken file could wrap
// around 64 bits and look small. With offset 10, length 5 and size 12, the test is 5 <= 2 and
// fails. The first comparison keeps the subtraction from going below zero.
bool rangeIn(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

} // namespace

// Types the global data holds; named, since the global data's struct is declared in the header.
namespace BasisLz {

// Least significant bit first, as BasisLZ writes its streams. Bits past the
// end read as zero; a stream that used any of them is truncated.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> bytes) : m_Bytes(bytes) {}

    uint32_t get(unsigned count)
    {
        const uint32_t v = peek(count);
        consume(count);
        return v;
    }
    // Shows the next `count` bits, 32 at most, without using them up. A Huffman lookup needs this
    // because it learns the length of its code only from the table entry.
    uint32_t peek(unsigned count)
    {
        // Tops the buffer up to at least 57 bits, so one refill covers any width the callers ask
        // for. Stopping above 56 keeps the shifted byte inside the 64-bit buffer.
        while (m_Count <= 56) {
            const uint64_t byte = m_Next < m_Bytes.size() ? m_Bytes[m_Next] : 0;
            ++m_Next;
            m_Buffer |= byte << m_Count;
            m_Count += 8;
        }
        return uint32_t(m_Buffer & ((uint64_t(1) << count) - 1));
    }
    // Only after a peek of at least `count` bits.
    void consume(unsigned count)
    {
        m_Buffer >>= count;
        m_Count -= count;
        m_Consumed += count;
    }
    // Counts the bits used, not the bytes loaded, because peek reads ahead and may pass the end of
    // a good stream. For 3 bytes, using 24 bits is fine and using 25 is an overrun.
    bool overrun() const { return m_Consumed > uint64_t(m_Bytes.size()) * 8; }

private:
    std::span<const uint8_t> m_Bytes;
    size_t m_Next = 0;
    uint64_t m_Buffer = 0;
    unsigned m_Count = 0;
    // Total bits used since the start; 64 bits wide so that it does not wrap on long streams.
    uint64_t m_Consumed = 0;
};

// A canonical Huffman code (as Deflate assigns them) decoded through one
// table indexed by the next `maxLength` bits.
class Huffman {
public:
    // Builds the lookup table from one code length per symbol, where 0 means the symbol is unused.
    // Returns false for a length above 16 or a set that no prefix code can have. Too few codes are
    // accepted: the table entries left at 0 make decode fail if the stream reaches them.
    bool build(const std::vector<uint8_t>& lengths)
    {
        m_MaxLength = 0;
        unsigned counts[17] = {};
        for (uint8_t l : lengths) {
            if (l > 16)
                return false;
            counts[l]++;
            m_MaxLength = std::max<unsigned>(m_MaxLength, l);
        }
        // Unused symbols take no code space; left in, their count would shift the first code of
        // every length.
        counts[0] = 0;
        // An over-subscribed set of lengths has no prefix code.
        uint32_t space = 1u << 16;
        uint32_t used = 0;
        // Measures each code as its share of a 16-bit code space. Lengths 1, 2, 2 use 32768 +
        // 16384 + 16384 = 65536, which fills it exactly; one more code would be too many.
        for (unsigned l = 1; l <= 16; ++l)
            used += counts[l] << (16 - l);
        if (used > space)
            return false;
        m_Table.assign(size_t(1) << m_MaxLength, 0);
        uint32_t next[17] = {};
        uint32_t code = 0;
        // Finds the first code of each length. For lengths 1, 2, 2 the codes start at 0 for length
        // 1 and at (0 + 1) << 1 = 2 for length 2, giving 0, 10 and 11 in binary.
        for (unsigned l = 1; l <= 16; ++l) {
            code = (code + counts[l - 1]) << 1;
            next[l] = code;
        }
        for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            const unsigned l = lengths[symbol];
            if (l == 0)
                continue;
            const uint32_t c = next[l]++;
            // Codes are assigned with the highest bit first, but BitReader delivers the first
            // stream bit as the lowest. The code is therefore mirrored to serve as a table index:
            // 10 in binary becomes 01, index 1.
            uint32_t reversed = 0;
            for (unsigned i = 0; i < l; ++i)
                reversed |= ((c >> i) & 1u) << (l - 1 - i);
            // Fills all indices whose low `l` bits are this code, whatever the bits after it are.
            // With a 2-bit table, the one-bit code 0 lands at indices 0 and 2. The entry holds the
            // symbol above 5 bits of length, which is room enough for 16.
            for (uint32_t i = reversed; i < m_Table.size(); i += 1u << l)
                m_Table[i] = uint32_t(symbol << 5) | l;
        }
        return true;
    }

    // The next symbol; -1 when the bits match no code.
    int decode(BitReader& bits) const
    {
        // A table with no used symbol builds without error and only fails here, when something
        // tries to read a symbol from it. Tables the stream does not need may thus be empty.
        if (m_MaxLength == 0)
            return -1;
        const uint32_t entry = m_Table[bits.peek(m_MaxLength)];
        // Length 0 marks an index that no code covers. Nothing is consumed in that case.
        if ((entry & 31u) == 0)
            return -1;
        bits.consume(entry & 31u);
        return int(entry >> 5);
    }

private:
    std::vector<uint32_t> m_Table;
    unsigned m_MaxLength = 0;
};

} // namespace BasisLz

namespace {

using BasisLz::BitReader;
using BasisLz::Huffman;

// A compressed Huffman table: a small code for the code lengths, then the
// lengths with Deflate-like runs.
bool readHuffman(BitReader& bits, Huffman& out)
{
    // The order in which the lengths of the small code are stored. As in Deflate, codes that come
    // late in the list can be left off the end, and they keep length 0.
    static const uint8_t order[21] = {17, 18, 19, 20, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15, 16};
    const uint32_t total = bits.get(14);
    const uint32_t codeLengthCodes = bits.get(5);
    // The 5-bit count can reach 31, but `order` has 21 entries, so larger values must be refused
    // before the loop indexes it.
    if (total == 0 || codeLengthCodes < 1 || codeLengthCodes > 21)
        return false;
    std::vector<uint8_t> small(21, 0);
    for (uint32_t i = 0; i < codeLengthCodes; ++i)
        small[order[i]] = uint8_t(bits.get(3));
    Huffman lengthsCode;
    if (!lengthsCode.build(small))
        return false;
    std::vector<uint8_t> lengths;
    lengths.reserve(total);
    while (lengths.size() < total) {
        const int symbol = lengthsCode.decode(bits);
        // Past the end the reader supplies zeros, which may well decode as a symbol; the overrun
        // test stops at the truncation instead of filling the table with made-up lengths.
        if (symbol < 0 || bits.overrun())
            return false;
        // Symbols 0 to 16 are code lengths themselves; 17 to 20 are runs.
        if (symbol <= 16) {
            lengths.push_back(uint8_t(symbol));
            continue;
        }
        // Symbols 17 and 18 write runs of 0, of 3 to 10 and 11 to 138 entries. Symbols 19 and 20
        // repeat the previous length 3 to 6 and 7 to 134 times.
        uint32_t run;
        uint8_t value = 0;
        if (symbol == 17) {
            run = bits.get(3) + 3;
        } else if (symbol == 18) {
            run = bits.get(7) + 11;
        } else {
            // A repeat needs a length before it, and that length may not be 0, since runs of zeros
            // have symbols of their own.
            if (lengths.empty() || lengths.back() == 0)
                return false;
            value = lengths.back();
            run = symbol == 19 ? bits.get(2) + 3 : bits.get(7) + 7;
        }
        // A run may end exactly at `total` but not cross it. The loop condition keeps total -
        // lengths.size() above zero here.
        if (run > total - lengths.size())
            return false;
        lengths.insert(lengths.end(), run, value);
    }
    return !bits.overrun() && out.build(lengths);
}

} // namespace

namespace BasisLz {

// One endpoint codebook entry: a base colour of 5 bits per channel and the row of s_Etc1Modifiers,
// 0 to 7, that spreads it into four colours.
struct Etc1sEndpoint {
    uint8_t color5[3];
    uint8_t inten;
};

// Where one image's slices lie. Offsets count from the start of the image's level, not of the
// file, and an alphaLength of 0 means the image has no alpha slice.
struct ImageDesc {
    uint32_t flags;
    uint32_t rgbOffset;
    uint32_t rgbLength;
    uint32_t alphaOffset;
    uint32_t alphaLength;
};

} // namespace BasisLz

namespace {

using BasisLz::Etc1sEndpoint;
using BasisLz::ImageDesc;

// ETC1 intensity modifiers, sorted from darkest to brightest, so selector 0 is the darkest colour
// and 3 the brightest. fitLine relies on this order when it takes the lowest and highest used
// selectors as the ends of its line.
constexpr int s_Etc1Modifiers[8][4] = {
    {-8, -2, 2, 8}, {-17, -5, 5, 17}, {-29, -9, 9, 29}, {-42, -13, 13, 42},
    {-60, -18, 18, 60}, {-80, -24, 24, 80}, {-106, -33, 33, 106}, {-183, -47, 47, 183},
};

// Reads a number in groups of `chunk` bits, lowest group first, where the top bit of a group says
// that another follows. With chunk 5, the groups 10100 and 00001 give 4, then 4 | 1 << 4 = 20.
uint32_t decodeVlc(BitReader& bits, unsigned chunk)
{
    const uint32_t more = 1u << (chunk - 1);
    uint32_t v = 0;
    // Bounds the loop even if the stream sets the continue bit each time; bits shifted beyond 32
    // are dropped.
    for (unsigned shift = 0; shift < 32; shift += chunk - 1) {
        const uint32_t s = bits.get(chunk);
        v |= (s & (more - 1)) << shift;
        if (!(s & more))
            break;
    }
    return v;
}

// Approximate move to front over the recently used selector indices.
class SelectorHistory {
public:
    // New values enter only the upper half, starting at its first slot. The lower half is reached
    // through use(), so a burst of new selectors does not push out the ones that are reused.
    explicit SelectorHistory(uint32_t size) : m_Values(size, 0), m_Rover(size / 2) {}
    uint32_t size() const { return uint32_t(m_Values.size()); }
    uint32_t operator[](uint32_t i) const { return m_Values[i]; }
    void add(uint32_t value)
    {
        // Needs a non-empty history; decodeSlice checks the size before it calls this. The rover
        // wraps to the middle: with 8 slots it runs through 4, 5, 6, 7 and back to 4.
        m_Values[m_Rover++] = value;
        if (m_Rover == m_Values.size())
            m_Rover = uint32_t(m_Values.size()) / 2;
    }
    void use(uint32_t i)
    {
        // Moves a reused value halfway to the front by swapping: a hit on slot 6 trades places
        // with slot 3. Slot 0 is already in front, so selector runs, which read slot 0, leave the
        // history as it is.
        if (i)
            std::swap(m_Values[i / 2], m_Values[i]);
    }

private:
    std::vector<uint32_t> m_Values;
    uint32_t m_Rover;
};

} // namespace

// What all ETC1S slices of a file share. It is filled once by readEtc1sGlobal and const from then
// on, so decoding slices does not change it. `images` is ordered by level, then layer, then face.
struct BasisEtc1sGlobal {
    std::vector<BasisLz::Etc1sEndpoint> endpoints;
    std::vector<std::array<uint8_t, 4>> selectors;
    std::vector<BasisLz::ImageDesc> images;
    BasisLz::Huffman endpointPred;
    BasisLz::Huffman endpointDelta;
    BasisLz::Huffman selector;
    BasisLz::Huffman selectorHistoryRle;
    uint32_t selectorHistorySize = 0;
};

namespace {

using Global = BasisEtc1sGlobal;

// Parses the global data: a 20-byte header, 20 bytes per image, then the endpoint, selector, table
// and extended sections in that order. `imageCount` is the number over all levels, worked out by
// open from the KTX2 header. The extended section counts towards the size but is not read.
Result<std::shared_ptr<const Global>> readEtc1sGlobal(std::span<const uint8_t> sgd, uint64_t imageCount)
{
    using R = Result<std::shared_ptr<const Global>>;
    if (sgd.size() < 20)
        return R::failure("global data is shorter than its header");
    const uint32_t endpointCount = basisU16(sgd, 0);
    const uint32_t selectorCount = basisU16(sgd, 2);
    const uint64_t endpointsLength = basisU32(sgd, 4);
    const uint64_t selectorsLength = basisU32(sgd, 8);
    const uint64_t tablesLength = basisU32(sgd, 12);
    const uint64_t extendedLength = basisU32(sgd, 16);
    // The sum is made in 64 bits so that four 32-bit lengths cannot wrap it. Demanding an exact
    // match before anything is resized ties the allocation to bytes that exist, and makes the
    // subspan calls below stay in range.
    const uint64_t expected = 20 + 20 * imageCount + endpointsLength + selectorsLength + tablesLength + extendedLength;
    if (expected != sgd.size())
        return R::failure("global data size does not match its image descriptors and sections");
    if (endpointCount == 0 || selectorCount == 0)
        return R::failure("global data has an empty codebook");
    auto global = std::make_shared<Global>();
    global->images.resize(size_t(imageCount));
    for (size_t i = 0; i < global->images.size(); ++i) {
        const size_t at = 20 + 20 * i;
        global->images[i] = {basisU32(sgd, at), basisU32(sgd, at + 4), basisU32(sgd, at + 8), basisU32(sgd, at + 12),
                             basisU32(sgd, at + 16)};
    }
    size_t at = size_t(20 + 20 * imageCount);
    const auto endpointsData = sgd.subspan(at, size_t(endpointsLength));
    at += size_t(endpointsLength);
    const auto selectorsData = sgd.subspan(at, size_t(selectorsLength));
    at += size_t(selectorsLength);
    const auto tablesData = sgd.subspan(at, size_t(tablesLength));

    {
        // Each section has its own reader that starts at a byte boundary. Inside a section the
        // order of the reads is the format, so none can be moved.
        BitReader bits(endpointsData);
        Huffman color[3];
        Huffman inten;
        for (Huffman& h : color)
            if (!readHuffman(bits, h))
                return R::failure("endpoint codebook: Huffman table does not decode");
        if (!readHuffman(bits, inten))
            return R::failure("endpoint codebook: Huffman table does not decode");
        const bool grayscale = bits.get(1) != 0;
        global->endpoints.resize(endpointCount);
        // Entries are stored as differences from the one before; the first differs from mid grey,
        // 16 of 31, and intensity 0.
        uint32_t prev[3] = {16, 16, 16};
        uint32_t prevInten = 0;
        for (Etc1sEndpoint& e : global->endpoints) {
            const int di = inten.decode(bits);
            if (di < 0)
                return R::failure("endpoint codebook: a code matches no Huffman symbol");
            // Differences wrap, so a step down is stored as a large step up: from 2, a delta of 7
            // gives 9 & 7 = 1.
            prevInten = (prevInten + uint32_t(di)) & 7u;
            e.inten = uint8_t(prevInten);
            for (unsigned c = 0; c < (grayscale ? 1u : 3u); ++c) {
                // The previous value of the channel selects one of three Huffman models: 0 to 9,
                // 10 to 21, or 22 to 31. The choice must use prev[c] before the delta is added to
                // it.
                const Huffman& model = prev[c] <= 9 ? color[0] : prev[c] <= 21 ? color[1] : color[2];
                const int d = model.decode(bits);
                if (d < 0)
                    return R::failure("endpoint codebook: a code matches no Huffman symbol");
                prev[c] = (prev[c] + uint32_t(d)) & 31u;
            }
            // A grayscale codebook stores one channel, which is copied into all three.
            for (unsigned c = 0; c < 3; ++c)
                e.color5[c] = uint8_t(grayscale ? prev[0] : prev[c]);
        }
        // One check after the loop is enough: the entry count is at most 65535, so a truncated
        // stream only decodes some zeros before it is refused.
        if (bits.overrun())
            return R::failure("endpoint codebook is truncated");
    }
    {
        BitReader bits(selectorsData);
        if (bits.get(2) != 0)
            return R::failure("selector codebook uses a reserved mode");
        const bool raw = bits.get(1) != 0;
        global->selectors.resize(selectorCount);
        if (raw) {
            for (auto& s : global->selectors)
                for (uint8_t& row : s)
                    row = uint8_t(bits.get(8));
        } else {
            Huffman delta;
            if (!readHuffman(bits, delta))
                return R::failure("selector codebook: Huffman table does not decode");
            // The first entry has no predecessor, so its four row bytes are stored plainly.
            for (uint8_t& row : global->selectors[0])
                row = uint8_t(bits.get(8));
            for (size_t i = 1; i < global->selectors.size(); ++i)
                for (unsigned j = 0; j < 4; ++j) {
                    const int d = delta.decode(bits);
                    if (d < 0 || d > 255)
                        return R::failure("selector codebook: a code matches no Huffman symbol");
                    // Later entries are stored as the XOR with the same row of the entry before. A
                    // previous row of 0xF0 and a delta of 0x11 give 0xE1.
                    global->selectors[i][j] = uint8_t(d ^ global->selectors[i - 1][j]);
                }
        }
        if (bits.overrun())
            return R::failure("selector codebook is truncated");
    }
    {
        BitReader bits(tablesData);
        if (!readHuffman(bits, global->endpointPred) || !readHuffman(bits, global->endpointDelta)
            || !readHuffman(bits, global->selector) || !readHuffman(bits, global->selectorHistoryRle))
            return R::failure("slice tables: Huffman table does not decode");
        // Thirteen bits, so the history has at most 8191 slots. It follows the four tables in the
        // same bit stream.
        global->selectorHistorySize = bits.get(13);
        if (bits.overrun())
            return R::failure("slice tables are truncated");
    }
    return R(std::shared_ptr<const Global>(std::move(global)));
}

// Codebook indices of one block. Both codebook counts are 16-bit in the header, so the indices
// fit.
struct BlockRef {
    uint16_t endpoint;
    uint16_t selector;
};

// Decodes one ETC1S slice to its blocks' codebook indices, in raster order;
// without `keep` it only checks that the slice decodes, keeping nothing.
Result<std::vector<BlockRef>> decodeSlice(const Global& g, std::span<const uint8_t> slice, uint32_t blocksX,
                                          uint32_t blocksY, bool keep)
{
    using R = Result<std::vector<BlockRef>>;
    constexpr uint32_t predRepeatSymbol = 4 * 4 * 4 * 4;
    constexpr uint32_t predMinRepeat = 3;
    constexpr uint32_t rleCountThreshold = 3;
    constexpr uint32_t rleCountTotal = 64;
    const uint32_t endpointCount = uint32_t(g.endpoints.size());
    const uint32_t selectorCount = uint32_t(g.selectors.size());
    // The selector alphabet has three parts: codebook indices below selectorCount, then one symbol
    // per history slot, then this symbol, which starts a run. With 100 selectors and 8 slots, 0 to
    // 99 are indices, 100 to 107 are slots and 108 is a run.
    const uint32_t rleSymbol = selectorCount + g.selectorHistorySize;

    std::vector<BlockRef> blocks;
    if (keep)
        blocks.reserve(size_t(blocksX) * blocksY);
    // Endpoint indices of the current row and the row above, swapped by the parity of `by`. They
    // start at 0, so the first row's references upward yield endpoint 0.
    std::vector<uint16_t> preds[2] = {std::vector<uint16_t>(blocksX, 0), std::vector<uint16_t>(blocksX, 0)};
    // One symbol predicts a group of 2x2 blocks. It is read on the even row, and its upper half
    // waits here for the odd row below; rounding up covers an odd width.
    std::vector<uint8_t> predBits((blocksX + 1) / 2, 0);
    SelectorHistory history(g.selectorHistorySize);
    BitReader bits(slice);
    uint32_t selectorRun = 0;
    uint32_t curPred = 0;
    uint32_t prevPredSymbol = 0;
    uint32_t predRepeat = 0;
    uint32_t prevEndpoint = 0;
    const char* const noSymbol = "a code matches no Huffman symbol";

    for (uint32_t by = 0; by < blocksY; ++by) {
        const uint32_t row = by & 1;
        for (uint32_t bx = 0; bx < blocksX; ++bx) {
            if ((bx & 1) == 0) {
                if (row == 0) {
                    if (predRepeat) {
                        predRepeat--;
                        curPred = prevPredSymbol;
                    } else {
                        const int s = g.endpointPred.decode(bits);
                        if (s < 0)
                            return R::failure(noSymbol);
                        curPred = uint32_t(s);
                        // Symbols 0 to 255 hold four 2-bit predictions, and 256 repeats the last
                        // one. The repeat leaves prevPredSymbol alone, so it can be repeated
                        // again.
                        if (curPred == predRepeatSymbol) {
                            // The current group is the first of the run, hence the minus 1: a
                            // stored 0 means three groups, this one and two more.
                            predRepeat = decodeVlc(bits, 5) + predMinRepeat - 1;
                            curPred = prevPredSymbol;
                        } else if (curPred > predRepeatSymbol) {
                            return R::failure("endpoint prediction symbol is out of range");
                        } else {
                            prevPredSymbol = curPred;
                        }
                    }
                    // With symbol 228, binary 11100100, the even row's blocks get predictions 0
                    // and 1, and the 14 stored here gives 2 and 3 to the odd row's.
                    predBits[bx >> 1] = uint8_t(curPred >> 4);
                } else {
                    curPred = predBits[bx >> 1];
                }
            }
            const uint32_t pred = curPred & 3;
            curPred >>= 2;
            uint32_t endpoint;
            if (pred == 0) {
                // The block decoded just before this one. At the start of a row that is the last
                // block of the row above, as prevEndpoint is not reset between rows.
                endpoint = prevEndpoint;
            } else if (pred == 1) {
                endpoint = preds[row ^ 1][bx];
            } else if (pred == 2) {
                // The upper left neighbour; at the left edge there is none, and endpoint 0 stands
                // in.
                endpoint = bx > 0 ? preds[row ^ 1][bx - 1] : 0;
            } else {
                const int delta = g.endpointDelta.decode(bits);
                if (delta < 0)
                    return R::failure(noSymbol);
                // The delta counts forward and wraps once around the codebook: with 100 endpoints,
                // 90 + 15 = 105 becomes 5. A delta too large for one wrap is caught by the range
                // check that follows.
                endpoint = uint32_t(delta) + prevEndpoint;
                if (endpoint >= endpointCount)
                    endpoint -= endpointCount;
            }
            if (endpoint >= endpointCount)
                return R::failure("endpoint index " + std::to_string(endpoint) + " is past the endpoint codebook ("
                                  + std::to_string(endpointCount) + ")");
            preds[row][bx] = uint16_t(endpoint);
            prevEndpoint = endpoint;

            uint32_t selectorSymbol;
            if (selectorRun > 0) {
                selectorRun--;
                selectorSymbol = selectorCount;
            } else {
                const int s = g.selector.decode(bits);
                if (s < 0)
                    return R::failure(noSymbol);
                selectorSymbol = uint32_t(s);
                if (selectorSymbol == rleSymbol) {
                    const int run = g.selectorHistoryRle.decode(bits);
                    if (run < 0)
                        return R::failure(noSymbol);
                    // Run symbols 0 to 62 mean 3 to 65 blocks; 63 says that a longer length
                    // follows as a number in 8-bit groups. The current block is part of the run,
                    // so symbol 5 means 8 blocks, this one and 7 more.
                    selectorRun = uint32_t(run) == rleCountTotal - 1 ? decodeVlc(bits, 8) + rleCountThreshold
                                                                     : uint32_t(run) + rleCountThreshold;
                    selectorSymbol = selectorCount;
                    selectorRun--;
                } else if (selectorSymbol > rleSymbol) {
                    return R::failure("selector index " + std::to_string(selectorSymbol)
                                      + " is past the selector codebook and its history");
                }
            }
            uint32_t selector;
            if (selectorSymbol >= selectorCount) {
                const uint32_t h = selectorSymbol - selectorCount;
                // Also catches a run symbol when the history is empty, because its slot 0 does not
                // exist then.
                if (h >= history.size())
                    return R::failure("selector history index is past the history");
                // Read the slot before use() swaps it away. Only selectors named directly are
                // added to the history; those found in it just move forward.
                selector = history[h];
                history.use(h);
            } else {
                selector = selectorSymbol;
                if (history.size())
                    history.add(selector);
            }
            if (selector >= selectorCount)
                return R::failure("selector index is past the selector codebook");
            if (keep)
                blocks.push_back({uint16_t(endpoint), uint16_t(selector)});
            // Tested for each block, since a run or the zeros past the end could otherwise go on
            // through millions of blocks before the truncation shows.
            if (bits.overrun())
                return R::failure("slice is truncated");
        }
    }
    if (bits.overrun())
        return R::failure("slice is truncated");
    return R(std::move(blocks));
}

// The four colours of an ETC1S endpoint, one per selector value.
void etc1sPalette(const Etc1sEndpoint& e, uint8_t out[4][3])
{
    for (unsigned c = 0; c < 3; ++c) {
        // Widens 5 bits to 8 by repeating the top bits, so 31 becomes 255 and 16 becomes 132. With
        // intensity 0, base 132 gives the colours 124, 130, 134 and 140.
        const int base = (e.color5[c] << 3) | (e.color5[c] >> 2);
        for (unsigned s = 0; s < 4; ++s)
            out[s][c] = uint8_t(std::clamp(base + s_Etc1Modifiers[e.inten][s], 0, 255));
    }
}

// Each byte is a row of four 2-bit selectors with x = 0 in the lowest bits. A row byte of 0xE4
// holds the selectors 0, 1, 2, 3 from left to right.
unsigned selectorAt(const std::array<uint8_t, 4>& s, unsigned x, unsigned y) { return (s[y] >> (2 * x)) & 3u; }

// A line through a block's palette for `channels` channels from `first`:
// endpoint codes, and a weight code for each selector value.
struct EndpointLine {
    // Quantized codes for AstcPack, not colours. A line for one channel, such as alpha, uses
    // element 0 whatever `first` is.
    uint8_t lo[4];
    uint8_t hi[4];
    uint8_t weights[4];
};

// Squared error of `line` over the texels, with `counts` texels per selector.
int64_t lineError(const EndpointLine& line, const uint8_t palette[4][4], unsigned first, unsigned channels,
                  const unsigned counts[4], int endpointRange, int weightRange)
{
    int64_t error = 0;
    for (unsigned s = 0; s < 4; ++s) {
        // A selector that no texel uses must not influence the choice of line.
        if (!counts[s])
            continue;
        const int w = AstcPack::unquantizeWeight(weightRange, line.weights[s]);
        for (unsigned c = 0; c < channels; ++c) {
            const int lo = AstcPack::unquantizeEndpoint(endpointRange, line.lo[c]);
            const int hi = AstcPack::unquantizeEndpoint(endpointRange, line.hi[c]);
            // ASTC's interpolation in 8 bits, on the values a decoder gets back from the codes, so
            // quantization loss counts too. Endpoints 0 and 255 at weight 32 give (255 * 32 + 32)
            // >> 6 = 128.
            const int d = ((lo * (64 - w) + hi * w + 32) >> 6) - int(palette[s][first + c]);
            error += int64_t(d) * d * counts[s];
        }
    }
    return error;
}

// Weight codes for the palette projected on the line between the endpoints.
void projectWeights(EndpointLine& line, const uint8_t palette[4][4], unsigned first, unsigned channels,
                    int endpointRange, int weightRange)
{
    // Works from the unquantized codes rather than the palette colours, so the weights make up for
    // some of the rounding of the endpoints.
    int lo[4];
    int hi[4];
    int length = 0;
    for (unsigned c = 0; c < channels; ++c) {
        lo[c] = AstcPack::unquantizeEndpoint(endpointRange, line.lo[c]);
        hi[c] = AstcPack::unquantizeEndpoint(endpointRange, line.hi[c]);
        length += (hi[c] - lo[c]) * (hi[c] - lo[c]);
    }
    for (unsigned s = 0; s < 4; ++s) {
        int dot = 0;
        for (unsigned c = 0; c < channels; ++c)
            dot += (int(palette[s][first + c]) - lo[c]) * (hi[c] - lo[c]);
        // The position along the line in 64ths, rounded. In one channel from 0 to 200, a value of
        // 50 gives (50 * 200 * 64 + 20000) / 40000 = 16. Endpoints that quantize to the same
        // colour have length 0, where any weight does and 0 avoids the division.
        const int w = length == 0 ? 0 : std::clamp((dot * 64 + length / 2) / length, 0, 64);
        line.weights[s] = AstcPack::quantizeWeight(weightRange, unsigned(w));
    }
}

// The best line among those through two palette entries and the least
// squares line over the ETC1S modifier spacing. Clamping at 0 or 255 bends an
// ETC1S palette, so no single rule wins everywhere.
EndpointLine fitLine(const uint8_t palette[4][4], const int modifiers[4], unsigned first, unsigned channels,
             const unsigned counts[4], int endpointRange, int weightRange)
{
    EndpointLine best{};
    // Negative means that no line has been considered yet; real errors are 0 or more.
    int64_t bestError = -1;
    const auto consider = [&](const EndpointLine& line) {
        const int64_t error = lineError(line, palette, first, channels, counts, endpointRange, weightRange);
        if (bestError < 0 || error < bestError) {
            bestError = error;
            best = line;
        }
    };
    // Tries the six pairs of palette entries, including entries that no texel uses. This makes
    // sure that `best` holds a real candidate before the early returns below.
    for (unsigned i = 0; i < 4; ++i)
        for (unsigned j = i + 1; j < 4; ++j) {
            EndpointLine line{};
            for (unsigned c = 0; c < channels; ++c) {
                line.lo[c] = AstcPack::quantizeEndpoint(endpointRange, palette[i][first + c]);
                line.hi[c] = AstcPack::quantizeEndpoint(endpointRange, palette[j][first + c]);
            }
            projectWeights(line, palette, first, channels, endpointRange, weightRange);
            consider(line);
        }
    // Finds the darkest and brightest selectors in use; the starting values are crossed, so an
    // unused palette is noticed too.
    unsigned low = 3;
    unsigned high = 0;
    for (unsigned s = 0; s < 4; ++s)
        if (counts[s]) {
            low = std::min(low, s);
            high = std::max(high, s);
        }
    // With a single selector in use the modifier difference below would be zero. The colour can
    // have one selector while alpha varies, so this does happen.
    if (low >= high)
        return best;
    EndpointLine line{};
    double t[4];
    double a00 = 0, a01 = 0, a11 = 0;
    for (unsigned s = 0; s < 4; ++s) {
        // Places each selector by its modifier, which clamping has not bent. For {-8, -2, 2, 8}
        // with all in use, selector 1 sits at 6 / 16 = 0.375, weight 24. Unused selectors may fall
        // outside 0 to 1 and are clamped.
        const double f = double(modifiers[s] - modifiers[low]) / double(modifiers[high] - modifiers[low]);
        line.weights[s] = AstcPack::quantizeWeight(weightRange, unsigned(std::clamp(int(f * 64 + 0.5), 0, 64)));
        // Uses the weight that survives quantization, so the endpoints are solved for what a
        // decoder will apply.
        t[s] = AstcPack::unquantizeWeight(weightRange, line.weights[s]) / 64.0;
        a00 += counts[s] * (1 - t[s]) * (1 - t[s]);
        a01 += counts[s] * t[s] * (1 - t[s]);
        a11 += counts[s] * t[s] * t[s];
    }
    // Determinant of the 2x2 normal equations shared by all channels. Near zero the two endpoints
    // cannot be told apart, and the pair candidates stand.
    const double det = a00 * a11 - a01 * a01;
    if (det <= 1e-9)
        return best;
    for (unsigned c = 0; c < channels; ++c) {
        double b0 = 0, b1 = 0;
        for (unsigned s = 0; s < 4; ++s) {
            b0 += counts[s] * (1 - t[s]) * palette[s][first + c];
            b1 += counts[s] * t[s] * palette[s][first + c];
        }
        // Solves each channel for the lo and hi that minimize the squared error, weighted by texel
        // counts. The results can lie outside 0 to 255, so they are clamped before the conversion
        // to a byte.
        const double lo = (a11 * b0 - a01 * b1) / det;
        const double hi = (a00 * b1 - a01 * b0) / det;
        line.lo[c] = AstcPack::quantizeEndpoint(endpointRange, uint8_t(std::clamp(lo + 0.5, 0.0, 255.0)));
        line.hi[c] = AstcPack::quantizeEndpoint(endpointRange, uint8_t(std::clamp(hi + 0.5, 0.0, 255.0)));
    }
    consider(line);
    return best;
}

void selectorCounts(const std::array<uint8_t, 4>& selectors, unsigned counts[4])
{
    for (unsigned s = 0; s < 4; ++s)
        counts[s] = 0;
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x)
            counts[selectorAt(selectors, x, y)]++;
}

// True when all selectors in use give the same values in the given channels. Different selectors
// can do so through clamping: for base 255 in the last modifier row, selectors 2 and 3 both yield
// 255.
bool sameColour(const uint8_t palette[4][4], const unsigned counts[4], unsigned first, unsigned channels)
{
    for (unsigned s = 0; s < 4; ++s)
        for (unsigned c = 0; c < channels; ++c)
            if (counts[s] && palette[s][first + c] != palette[counts[0] ? 0 : counts[1] ? 1 : counts[2] ? 2 : 3][first + c])
                return false;
    return true;
}

// An ETC1S block (and its alpha block, when there is one) as an ASTC block of
// one partition. Alpha of its own needs a second weight plane, which leaves
// 4 weight levels; colour alone gets 12 levels and 8-bit endpoints.
void etc1sToAstc(const uint8_t palette[4][4], const int modifiers[4], const std::array<uint8_t, 4>& selectors,
                 const int alphaModifiers[4], const std::array<uint8_t, 4>* alphaSelectors, uint8_t out[16])
{
    unsigned counts[4];
    selectorCounts(selectors, counts);
    // Without an alpha slice all 16 texels count as selector 0, whose palette alpha the caller has
    // set to 255.
    unsigned alphaCounts[4] = {16, 0, 0, 0};
    if (alphaSelectors)
        selectorCounts(*alphaSelectors, alphaCounts);
    const bool alphaVaries = alphaSelectors && !sameColour(palette, alphaCounts, 3, 1);
    // One colour and one alpha need neither line nor weights, so the block takes the solid form.
    // Constancy is judged by palette values, so several selectors may still lead here.
    if (!alphaVaries && sameColour(palette, counts, 0, 3)) {
        const unsigned s = counts[0] ? 0 : counts[1] ? 1 : counts[2] ? 2 : 3;
        const unsigned a = alphaCounts[0] ? 0 : alphaCounts[1] ? 1 : alphaCounts[2] ? 2 : 3;
        const uint8_t rgba[4] = {palette[s][0], palette[s][1], palette[s][2], palette[a][3]};
        AstcPack::packSolid(rgba, out);
        return;
    }
    AstcPack::Block block;
    // Alpha that is constant stays in a single plane with equal alpha endpoints, which keeps the
    // finer weights for the colour.
    block.dualPlane = alphaVaries;
    block.weightRange = alphaVaries ? 2 : 7;
    block.planeChannel = 3;
    // ASTC endpoint mode 12 stores RGBA directly in 8 values, mode 8 stores RGB in 6. Both list
    // the low and high value of a channel side by side.
    block.endpointMode = alphaSelectors ? 12 : 8;
    block.endpointCount = alphaSelectors ? 8 : 6;
    // Computed from the block, so the plane, weight and endpoint fields must be set first. All
    // quantizing and unquantizing of endpoints below has to use this one range.
    const int range = AstcPack::endpointRange(block);
    const EndpointLine rgb = fitLine(palette, modifiers, 0, 3, counts, range, block.weightRange);
    EndpointLine alpha{};
    if (alphaVaries) {
        alpha = fitLine(palette, alphaModifiers, 3, 1, alphaCounts, range, block.weightRange);
    } else if (alphaSelectors) {
        const unsigned a = alphaCounts[0] ? 0 : alphaCounts[1] ? 1 : alphaCounts[2] ? 2 : 3;
        // With both ends equal, the weights chosen for the colour do not disturb the alpha.
        alpha.lo[0] = alpha.hi[0] = AstcPack::quantizeEndpoint(range, palette[a][3]);
    }
    for (unsigned c = 0; c < 3; ++c) {
        block.endpoints[2 * c] = rgb.lo[c];
        block.endpoints[2 * c + 1] = rgb.hi[c];
    }
    block.endpoints[6] = alpha.lo[0];
    block.endpoints[7] = alpha.hi[0];
    // The blue-contraction rule swaps endpoints whose second sum is lower.
    unsigned sumLo = 0;
    unsigned sumHi = 0;
    for (unsigned c = 0; c < 3; ++c) {
        sumLo += AstcPack::unquantizeEndpoint(range, rgb.lo[c]);
        sumHi += AstcPack::unquantizeEndpoint(range, rgb.hi[c]);
    }
    // A decoder compares the sums of the decoded values, so the sums above use unquantized codes
    // as well. Equal sums need no swap.
    const bool swap = sumHi < sumLo;
    // Alpha is swapped together with the colour, because the decoder's rule exchanges whole
    // endpoints. In the RGB mode the last pair is unused.
    if (swap)
        for (unsigned c = 0; c < 4; ++c)
            std::swap(block.endpoints[2 * c], block.endpoints[2 * c + 1]);
    const auto flip = [&](uint8_t code) {
        // The code whose weight is 64 minus this one's.
        return AstcPack::quantizeWeight(block.weightRange, 64u - AstcPack::unquantizeWeight(block.weightRange, code));
    };
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) {
            const unsigned t = y * 4 + x;
            uint8_t w = rgb.weights[selectorAt(selectors, x, y)];
            uint8_t wa = alphaVaries ? alpha.weights[selectorAt(*alphaSelectors, x, y)] : 0;
            // Exchanged endpoints need mirrored weights to give the same colour: a texel at weight
            // 16 from one end is at 48 from the other.
            if (swap) {
                w = flip(w);
                wa = flip(wa);
            }
            if (alphaVaries) {
                // With two planes the weights alternate per texel, colour first and then alpha, 32
                // in all.
                block.weights[2 * t] = w;
                block.weights[2 * t + 1] = wa;
            } else {
                block.weights[t] = w;
            }
        }
    AstcPack::pack(block, out);
}

} // namespace

// Checks everything that transcode later relies on, and names the first problem found. Block
// contents are not decoded here, so a file that opens can still fail in transcode on a bad slice,
// Zstandard frame or UASTC block.
Result<BasisTranscoder> BasisTranscoder::open(std::span<const uint8_t> bytes)
{
    using R = Result<BasisTranscoder>;
    const auto file = Ktx2File::open(bytes);
    if (!file)
        return R::failure("not a KTX2 file");
    BasisTranscoder t;
    // A view, not a copy: the caller's buffer must stay alive and unchanged for as long as images
    // are transcoded.
    t.m_Bytes = bytes;
    t.m_Header = file->header();
    const Ktx2Header& h = t.m_Header;
    const auto dfd = file->dataFormat();
    if (!dfd)
        return R::failure("data format descriptor is missing or outside the file");
    if (dfd->colorModel == s_ModelEtc1s)
        t.m_Format = BasisFormat::Etc1s;
    else if (dfd->colorModel == s_ModelUastc)
        t.m_Format = BasisFormat::Uastc;
    else
        return R::failure("data format descriptor names neither ETC1S nor UASTC (colour model "
                          + std::to_string(dfd->colorModel) + ")");
    t.m_Srgb = dfd->transferFunction == s_TransferSrgb;
    if (h.vkFormat != Ktx2VkFormat::Undefined)
        return R::failure("vkFormat " + std::to_string(h.vkFormat) + " is not 0 for a Basis Universal payload");
    if (h.pixelWidth == 0 || h.pixelHeight == 0 || h.pixelWidth > MaxDimension || h.pixelHeight > MaxDimension)
        return R::failure("size " + std::to_string(h.pixelWidth) + "x" + std::to_string(h.pixelHeight)
                          + " is zero or above " + std::to_string(MaxDimension));
    if (h.pixelDepth > 1)
        return R::failure("volume textures are not supported");
    if (h.faceCount != 1 && h.faceCount != 6)
        return R::failure("face count is neither 1 nor 6");
    if (h.layerCount > 2048)
        return R::failure("layer count is above 2048");
    // KTX2 writes 0 layers for a texture that is not an array and 0 levels for one without stored
    // mips; both hold one image's worth of data here.
    t.m_Layers = std::max<uint32_t>(h.layerCount, 1);
    t.m_Levels = std::max<uint32_t>(h.levelCount, 1);
    if (t.m_Levels > Ktx2File::fullMipCount(h.pixelWidth, h.pixelHeight))
        return R::failure("level count " + std::to_string(t.m_Levels) + " does not match the size "
                          + std::to_string(h.pixelWidth) + "x" + std::to_string(h.pixelHeight));
    const bool etc1s = t.m_Format == BasisFormat::Etc1s;
    const uint32_t scheme = h.supercompressionScheme;
    // ETC1S slices depend on BasisLZ's global data, so no other scheme fits them. UASTC blocks are
    // complete in themselves and may be stored plainly or under Zstandard.
    if (etc1s ? scheme != uint32_t(Ktx2Supercompression::BasisLZ)
              : scheme != uint32_t(Ktx2Supercompression::None) && scheme != uint32_t(Ktx2Supercompression::Zstandard))
        return R::failure("supercompression scheme " + std::to_string(scheme) + " does not go with "
                          + (etc1s ? "ETC1S" : "UASTC"));
    if (!rangeIn(Ktx2File::HeaderSize, uint64_t(t.m_Levels) * Ktx2File::LevelIndexEntrySize, bytes.size()))
        return R::failure("level index overruns the file");
    // At most 2048 * 6 images a level by the checks above, so the 64-bit products below do not
    // overflow.
    const uint64_t images = uint64_t(t.m_Layers) * h.faceCount;
    for (uint32_t level = 0; level < t.m_Levels; ++level) {
        const auto entry = file->levelIndexEntry(level);
        if (!entry || !rangeIn(entry->byteOffset, entry->byteLength, bytes.size()))
            return R::failure("level " + std::to_string(level) + " overruns the file");
        const Ktx2Extent size = Ktx2File::levelExtent(h.pixelWidth, h.pixelHeight, level);
        // Partly covered blocks at the right and bottom edges count in full. A 10x6 level has 3 x
        // 2 blocks, 96 bytes an image.
        const uint64_t imageBytes = uint64_t((size.width + 3) / 4) * ((size.height + 3) / 4) * 16;
        if (!etc1s) {
            const uint64_t expected = imageBytes * images;
            // The message names the index field that is wrong.
            const auto wrong = [&](const char* field, uint64_t value) {
                return R::failure("level " + std::to_string(level) + " " + field + " is " + std::to_string(value)
                                  + " bytes where its size asks for " + std::to_string(expected));
            };
            if (entry->uncompressedByteLength != expected)
                return wrong("uncompressedByteLength", entry->uncompressedByteLength);
            if (scheme == uint32_t(Ktx2Supercompression::None) && entry->byteLength != expected)
                return wrong("byteLength", entry->byteLength);
            // A few compressed bytes claiming a huge level are refused before
            // anything is inflated.
            if (scheme == uint32_t(Ktx2Supercompression::Zstandard)) {
                const unsigned long long declared = ZSTD_getFrameContentSize(
                    bytes.data() + entry->byteOffset, size_t(entry->byteLength));
                // The frame may leave its size undeclared; transcodeUastc then finds a mismatch
                // when it inflates the level. A declared size must match exactly.
                if (expected / Ktx2MaxZstdExpansion > entry->byteLength || declared == ZSTD_CONTENTSIZE_ERROR
                    || (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != expected))
                    return R::failure("level " + std::to_string(level) + ": Zstandard data does not hold the "
                                      + std::to_string(expected) + " bytes its size asks for");
            }
        }
        // Appended in level order, so the level number is the index. Only entries that passed
        // their range check get here.
        t.m_Index.push_back(*entry);
    }
    if (!etc1s) {
        // For UASTC the descriptor says whether there is alpha. The low four bits of byte 31 hold
        // the first sample's channel id: 4 bytes of total size, 24 of block header, then 3 bytes
        // into the sample.
        t.m_HasAlpha = dfd->sampleCount >= 1 && bytes.size() >= h.dfdByteOffset + 32
                       && (bytes[h.dfdByteOffset + 4 + 24 + 3] & 0x0F) == 3;
        return R(std::move(t));
    }
    if (!rangeIn(h.sgdByteOffset, h.sgdByteLength, bytes.size()))
        return R::failure("global data overruns the file");
    auto global = readEtc1sGlobal(bytes.subspan(size_t(h.sgdByteOffset), size_t(h.sgdByteLength)),
                                  images * t.m_Levels);
    if (!global)
        return R::failure(global.error());
    for (size_t i = 0; i < (*global)->images.size(); ++i) {
        const ImageDesc& d = (*global)->images[i];
        // Descriptors run level by level, so with 6 images a level, descriptor 13 belongs to level
        // 2. transcodeEtc1s computes the same order in the other direction.
        const uint32_t level = uint32_t(i / images);
        const uint64_t length = t.m_Index[level].byteLength;
        // A colour slice is required, an alpha slice is optional. With this check the subspan
        // calls in transcodeEtc1s stay inside the level.
        if (d.rgbLength == 0 || !rangeIn(d.rgbOffset, d.rgbLength, length)
            || (d.alphaLength != 0 && !rangeIn(d.alphaOffset, d.alphaLength, length)))
            return R::failure("a slice of level " + std::to_string(level) + " overruns its level");
        if (d.flags & s_ImageIsPFrame)
            return R::failure("image " + std::to_string(i) + " is a video P-frame");
        // One image with an alpha slice is enough to mark the whole texture.
        if (d.alphaLength != 0)
            t.m_HasAlpha = true;
    }
    t.m_Etc1s = std::move(global.value());
    return R(std::move(t));
}

Ktx2Extent BasisTranscoder::levelExtent(uint32_t level) const
{
    return Ktx2File::levelExtent(m_Header.pixelWidth, m_Header.pixelHeight, level);
}

Result<std::vector<uint8_t>> BasisTranscoder::transcodeAstc4x4(uint32_t level, uint32_t layer, uint32_t face) const
{
    return transcode(level, layer, face, Output::Astc);
}

Result<std::vector<uint8_t>> BasisTranscoder::decodeRgba8(uint32_t level, uint32_t layer, uint32_t face) const
{
    return transcode(level, layer, face, Output::Rgba8);
}

Result<std::vector<uint8_t>> BasisTranscoder::transcode(uint32_t level, uint32_t layer, uint32_t face,
                                                        Output output) const
{
    if (level >= m_Levels || layer >= m_Layers || face >= m_Header.faceCount)
        return Result<std::vector<uint8_t>>::failure("level " + std::to_string(level) + ", layer "
                                                     + std::to_string(layer) + ", face " + std::to_string(face)
                                                     + " is not in the file");
    // Faces vary fastest, then layers, which is the order of both the ETC1S descriptors and the
    // UASTC images in a level.
    const uint32_t image = layer * m_Header.faceCount + face;
    auto result = m_Format == BasisFormat::Etc1s ? transcodeEtc1s(level, image, output)
                                                 : transcodeUastc(level, image, output);
    if (!result)
        return Result<std::vector<uint8_t>>::failure("level " + std::to_string(level) + ": " + result.error());
    return result;
}

Result<std::vector<uint8_t>> BasisTranscoder::transcodeEtc1s(uint32_t level, uint32_t image, Output output) const
{
    using R = Result<std::vector<uint8_t>>;
    const Global& g = *m_Etc1s;
    const uint32_t imagesPerLevel = m_Layers * m_Header.faceCount;
    const ImageDesc& desc = g.images[size_t(level) * imagesPerLevel + image];
    const Ktx2Extent size = levelExtent(level);
    const uint32_t blocksX = (size.width + 3) / 4;
    const uint32_t blocksY = (size.height + 3) / 4;
    const auto levelBytes = m_Bytes.subspan(size_t(m_Index[level].byteOffset), size_t(m_Index[level].byteLength));
    const auto rgbSlice = levelBytes.subspan(desc.rgbOffset, desc.rgbLength);
    const bool withAlpha = desc.alphaLength != 0;
    // Without alpha this is only a placeholder; the uses below depend on withAlpha.
    const auto alphaSlice = withAlpha ? levelBytes.subspan(desc.alphaOffset, desc.alphaLength) : rgbSlice;
    // Runs let a few bytes claim every block of a 16384 x 16384 level, so the
    // slices are decoded once keeping nothing: only a level they really hold
    // gets its blocks and output allocated.
    if (const auto checked = decodeSlice(g, rgbSlice, blocksX, blocksY, false); !checked)
        return R::failure("colour slice: " + checked.error());
    if (withAlpha)
        if (const auto checked = decodeSlice(g, alphaSlice, blocksX, blocksY, false); !checked)
            return R::failure("alpha slice: " + checked.error());
    // The same input just decoded without error, so these results are used without another check.
    const auto rgb = decodeSlice(g, rgbSlice, blocksX, blocksY, true);
    const auto alpha = withAlpha ? decodeSlice(g, alphaSlice, blocksX, blocksY, true)
                                 : Result<std::vector<BlockRef>>(std::vector<BlockRef>());
    std::vector<uint8_t> out(output == Output::Astc ? size_t(blocksX) * blocksY * 16
                                                    : size_t(size.width) * size.height * 4);
    // Blocks repeat their codebook entries, and the ASTC fit is the costly step.
    std::unordered_map<uint64_t, std::array<uint8_t, 16>> fitted;
    for (uint32_t by = 0; by < blocksY; ++by)
        for (uint32_t bx = 0; bx < blocksX; ++bx) {
            const size_t b = size_t(by) * blocksX + bx;
            const BlockRef ref = (*rgb)[b];
            uint64_t key = 0;
            if (output == Output::Astc) {
                // The four 16-bit indices fill the 64-bit key without overlap: endpoint 3 and
                // selector 5 give 3 | 5 << 16 = 327683. They determine the fitted block
                // completely, as the codebooks do not change.
                key = uint64_t(ref.endpoint) | uint64_t(ref.selector) << 16;
                if (withAlpha)
                    key |= uint64_t((*alpha)[b].endpoint) << 32 | uint64_t((*alpha)[b].selector) << 48;
                const auto hit = fitted.find(key);
                if (hit != fitted.end()) {
                    std::memcpy(out.data() + b * 16, hit->second.data(), 16);
                    continue;
                }
            }
            uint8_t colors[4][3];
            etc1sPalette(g.endpoints[ref.endpoint], colors);
            uint8_t palette[4][4];
            for (unsigned s = 0; s < 4; ++s) {
                std::memcpy(palette[s], colors[s], 3);
                // Opaque unless an alpha slice replaces it below. etc1sToAstc reads this value for
                // blocks without alpha.
                palette[s][3] = 255;
            }
            const std::array<uint8_t, 4>& selectors = g.selectors[ref.selector];
            const std::array<uint8_t, 4>* alphaSelectors = nullptr;
            const int* alphaModifiers = nullptr;
            if (withAlpha) {
                const BlockRef a = (*alpha)[b];
                uint8_t alphaColors[4][3];
                etc1sPalette(g.endpoints[a.endpoint], alphaColors);
                // The alpha slice is a grey image: its green channel is the alpha.
                for (unsigned s = 0; s < 4; ++s)
                    palette[s][3] = alphaColors[s][1];
                // Alpha has its own selectors and modifiers. palette[s][3] therefore belongs to
                // alpha selector s, not to the colour in the same row.
                alphaSelectors = &g.selectors[a.selector];
                alphaModifiers = s_Etc1Modifiers[g.endpoints[a.endpoint].inten];
            }
            if (output == Output::Astc) {
                etc1sToAstc(palette, s_Etc1Modifiers[g.endpoints[ref.endpoint].inten], selectors, alphaModifiers,
                            alphaSelectors, out.data() + b * 16);
                std::memcpy(fitted[key].data(), out.data() + b * 16, 16);
                continue;
            }
            // Edge blocks reach past the image, so texels outside it are skipped; the output has
            // rows of exactly size.width texels. ASTC output keeps whole blocks.
            for (uint32_t y = 0; y < 4 && by * 4 + y < size.height; ++y)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < size.width; ++x) {
                    uint8_t* texel = out.data() + (size_t(by * 4 + y) * size.width + bx * 4 + x) * 4;
                    std::memcpy(texel, palette[selectorAt(selectors, x, y)], 3);
                    texel[3] = alphaSelectors ? palette[selectorAt(*alphaSelectors, x, y)][3] : 255;
                }
        }
    return R(std::move(out));
}

Result<std::vector<uint8_t>> BasisTranscoder::transcodeUastc(uint32_t level, uint32_t image, Output output) const
{
    using R = Result<std::vector<uint8_t>>;
    const Ktx2Extent size = levelExtent(level);
    const uint32_t blocksX = (size.width + 3) / 4;
    const uint32_t blocksY = (size.height + 3) / 4;
    const size_t imageBytes = size_t(blocksX) * blocksY * 16;
    const Ktx2LevelIndexEntry& entry = m_Index[level];
    const auto stored = m_Bytes.subspan(size_t(entry.byteOffset), size_t(entry.byteLength));
    // Must live as long as `blocks`, which may point into it. Each call inflates the whole level,
    // even when it needs one face or layer of it.
    std::vector<uint8_t> inflated;
    std::span<const uint8_t> blocks = stored;
    if (m_Header.supercompressionScheme == uint32_t(Ktx2Supercompression::Zstandard)) {
        // Sizes were checked against the header in open.
        inflated.resize(size_t(entry.uncompressedByteLength));
        const size_t got = ZSTD_decompress(inflated.data(), inflated.size(), stored.data(), stored.size());
        // A short result is an error as well, since the rest of the buffer would otherwise pass
        // for blocks of zeros.
        if (ZSTD_isError(got) || got != inflated.size())
            return R::failure("Zstandard data does not decode to the level's size");
        blocks = inflated;
    }
    // The level holds its images one after another, each imageBytes long. open has checked the
    // total, so the subspan is in range.
    blocks = blocks.subspan(size_t(image) * imageBytes, imageBytes);
    std::vector<uint8_t> out(output == Output::Astc ? imageBytes : size_t(size.width) * size.height * 4);
    uint8_t texels[16][4];
    for (uint32_t by = 0; by < blocksY; ++by)
        for (uint32_t bx = 0; bx < blocksX; ++bx) {
            const size_t b = size_t(by) * blocksX + bx;
            const uint8_t* block = blocks.data() + b * 16;
            if (output == Output::Astc) {
                // One bad block fails the whole image, and no partial output is returned.
                if (!BasisUastc::toAstc(block, out.data() + b * 16))
                    return R::failure("block " + std::to_string(b) + " is not a valid UASTC block");
                continue;
            }
            // The sRGB flag matters only when decoding to texels; the ASTC conversion takes the
            // block alone.
            if (!BasisUastc::decode(block, texels, m_Srgb))
                return R::failure("block " + std::to_string(b) + " is not a valid UASTC block");
            for (uint32_t y = 0; y < 4 && by * 4 + y < size.height; ++y)
                for (uint32_t x = 0; x < 4 && bx * 4 + x < size.width; ++x)
                    std::memcpy(out.data() + (size_t(by * 4 + y) * size.width + bx * 4 + x) * 4, texels[y * 4 + x], 4);
        }
    return R(std::move(out));
}

} // namespace Solvarin
