/*
 * Walks the structure of a VDB file without decompressing its values and reports the first size,
 * offset or mode that does not fit the file or the caller's limits. Both entry points, one for a
 * path and one for bytes in memory, lead to the same runner, which turns exceptions thrown during
 * the walk into a returned problem. Grids whose name is not among the requested channels are
 * skipped by their offsets. The parts of the walk share one cursor, so each must leave it exactly
 * where the next begins. The memory charge carries over from one selected grid to the next.
 */
#include "Assets/Volumes/VdbFileCheck.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>

namespace Solvarin {
namespace {

constexpr int64_t kVdbMagic = 0x56444220;
constexpr uint32_t kVdbFirstVersion = 222; // node-mask compression: the layout this walk knows
constexpr uint32_t kVdbLastVersion = 224;
constexpr uint32_t kVdbCompressZip = 0x1, kVdbCompressActiveMask = 0x2, kVdbCompressBlosc = 0x4;
// The per-node compression modes of the value buffers.
constexpr int8_t kVdbNoMaskOrInactiveValues = 0, kVdbNoMaskAndOneInactiveValue = 2, kVdbMaskAndNoInactiveValues = 3,
                 kVdbMaskAndOneInactiveValue = 4, kVdbMaskAndTwoInactiveValues = 5, kVdbNoMaskAndAllValues = 6;
// In-memory sizes of a float tree's nodes (values or child pointers, masks, header), rounded up.
constexpr uint64_t kVdbUpperNodeBytes = 32768 * 8 + 2 * 4096 + 64;
// The slot counts follow from the 5, 4, 3 tree: 2^15 = 32768 in an upper node, 2^12 = 4096 here
// and 2^9 = 512 in a leaf. A mask has one bit per slot, which makes 4096, 512 and 64 bytes.
constexpr uint64_t kVdbLowerNodeBytes = 4096 * 8 + 2 * 512 + 64;
constexpr uint64_t kVdbLeafBytes = 512 * 4 + 64 + 64;
constexpr uint64_t kVdbRootEntryBytes = 96;
constexpr char kVdbGridSuffixSeparator = '\x1e';
constexpr uint64_t kVdbBloscPadBytes = 128;

// `unsupported` is set for a grid of another type and for a frustum transform. Every other fault
// leaves it false, an unknown format version included.
struct VdbFault : std::runtime_error {
    VdbFault(const std::string& reason, bool unsupported)
        : std::runtime_error(reason)
        , unsupported(unsupported)
    {
    }
    bool unsupported;
};

// "N MiB" for whole mebibytes, else "N bytes".
std::string vdbSizeText(uint64_t bytes)
{
    // 1048576 reads "1 MiB" and 1048577 reads "1048577 bytes", so a limit is never shown rounded.
    return bytes % (uint64_t(1) << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

[[noreturn]] void vdbFail(const std::string& reason)
{
    throw VdbFault(reason, false);
}

[[noreturn]] void vdbUnsupported(const std::string& reason)
{
    throw VdbFault(reason, true);
}

/// Bytes of the file with a read position; every read checks what is left.
class VdbCursor {
public:
    // The bytes are borrowed and must outlive the cursor. m_position never passes m_size, which is
    // what keeps remaining() from wrapping around.
    VdbCursor(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    size_t position() const { return m_position; }
    size_t remaining() const { return m_size - m_position; }
    size_t size() const { return m_size; }

    void seek(uint64_t position, const char* what)
    {
        // A position equal to the size is allowed: that is where the cursor lands after a grid
        // that ends the file.
        if (position > m_size)
            vdbFail(std::string(what) + " lies past the end of the file");
        m_position = static_cast<size_t>(position);
    }

    const uint8_t* take(uint64_t count, const char* what)
    {
        // Compares the count with what is left instead of adding it to the position, so a huge
        // count cannot wrap. A count of 0 succeeds even at the end and returns the current address
        // without moving.
        if (count > remaining())
            vdbFail(std::string("the file ends inside ") + what);
        const uint8_t* at = m_data + m_position;
        m_position += static_cast<size_t>(count);
        return at;
    }

    template <typename T> T read(const char* what)
    {
        T value;
        // Copied instead of cast, because a field can start at any byte offset.
        std::memcpy(&value, take(sizeof(T), what), sizeof(T));
        return value;
    }

    std::string string(uint32_t limit, const char* what)
    {
        const uint32_t length = read<uint32_t>(what);
        // Tested before the bytes are taken, so an overlong text is reported as such and no string
        // is allocated for it.
        if (length > limit)
            vdbFail(std::string(what) + " is " + std::to_string(length) + " bytes long, more than "
                + std::to_string(limit));
        const uint8_t* bytes = take(length, what);
        return std::string(reinterpret_cast<const char*>(bytes), length);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

// Bytes OpenVDB's typed metadata reads, whatever size the entry states; 0 for a type it reads by that size.
uint32_t vdbMetadataBytes(const std::string& type)
{
    static const std::map<std::string, uint32_t> sizes = {{"bool", 1}, {"int32", 4}, {"int64", 8}, {"float", 4},
        {"double", 8}, {"vec2i", 8}, {"vec2s", 8}, {"vec2d", 16}, {"vec3i", 12}, {"vec3s", 12}, {"vec3d", 24},
        {"vec4i", 16}, {"vec4s", 16}, {"vec4d", 32}, {"mat4s", 64}, {"mat4d", 128}};
    const auto found = sizes.find(type);
    // "string" is not in the table and comes out as 0, which leaves its size to the length checks
    // in metadata().
    return found == sizes.end() ? 0 : found->second;
}

// The state of one walk over a cursor that it shares with vdbCheck. `compression` and `valueBytes`
// decide how values() measures a chunk, so they must be set before floatGrid runs. `memory` is
// seeded with the total of the grids before it.
struct VdbWalk {
    VdbCursor& in;
    const VdbFileLimits& limits;
    uint32_t compression = 0;
    uint32_t valueBytes = 4; // float, or 2 for a grid saved as half floats
    uint64_t memory = 0;

    // Callers charge before they build the matching storage, so the limit stops the leaf lists
    // from growing. A total equal to the limit still passes.
    void charge(uint64_t bytes)
    {
        memory += bytes;
        if (memory > limits.memoryBytes)
            vdbFail("its grids would take more than " + vdbSizeText(limits.memoryBytes));
    }

    // Serves the file's own metadata and that of a grid. Each entry is a name, a type, a size and
    // a value; values are stepped over, except that delayed-load tables and the claimed memory
    // size are also examined.
    void metadata(const char* what)
    {
        const uint32_t count = in.read<uint32_t>(what);
        // Every entry takes at least its three length words.
        if (count > limits.metadataEntries || uint64_t(count) * 12 > in.remaining())
            vdbFail(std::string(what) + " claims " + std::to_string(count) + " entries");
        for (uint32_t i = 0; i < count; ++i) {
            const std::string name = in.string(limits.stringBytes, "a metadata name");
            const std::string type = in.string(limits.stringBytes, "a metadata type");
            const uint32_t stated = in.read<uint32_t>("a metadata size");
            const uint32_t fixed = vdbMetadataBytes(type);
            // OpenVDB reads such a type by its own size. With another size stated, it and this
            // walk would disagree on where the next entry starts.
            if (fixed != 0 && stated != fixed)
                vdbFail("metadata \"" + name + "\" of type " + type + " states " + std::to_string(stated)
                    + " bytes instead of " + std::to_string(fixed));
            if (type == "string" && stated > limits.stringBytes)
                vdbFail("metadata \"" + name + "\" is longer than " + std::to_string(limits.stringBytes) + " bytes");
            if (stated > in.remaining())
                vdbFail("the file ends inside metadata \"" + name + "\"");
            // delayedLoad reads through a cursor of its own, so the value is still taken below
            // like any other.
            if (type == "__delayedload")
                delayedLoad(name, stated);
            const uint8_t* value = in.take(stated, "a metadata value");
            if (name == "file_mem_bytes" && type == "int64") {
                int64_t claimed = 0;
                std::memcpy(&claimed, value, sizeof claimed);
                // The claim is only held against the limit, never added to `memory`; the walk
                // charges the nodes it meets itself.
                if (claimed < 0 || uint64_t(claimed) > limits.memoryBytes)
                    vdbFail("a grid claims " + std::to_string(claimed) + " bytes of memory, more than "
                        + vdbSizeText(limits.memoryBytes));
            }
        }
    }

    // The delayed-load tables (a mode byte and a 64-bit chunk size per leaf), each stored raw (size 0) or as
    // one blosc block; the entry must be read whole, as OpenVDB reads it.
    void delayedLoad(const std::string& name, uint32_t stated)
    {
        if (stated == 0)
            return;
        // take(0) yields the current address without moving the shared cursor. metadata() has
        // already made sure that `stated` bytes are left, so the inner cursor stays within the
        // file.
        VdbCursor entry(in.take(0, "a metadata value"), stated);
        const uint32_t count = entry.read<uint32_t>("delayed-load metadata");
        // Nine bytes per leaf: one for the mode and eight for the chunk size. Widening to 64 bits
        // comes first, so a large count cannot wrap.
        if (uint64_t(count) * 9 > limits.memoryBytes)
            vdbFail("metadata \"" + name + "\" claims " + std::to_string(count) + " leaves");
        charge(uint64_t(count) * 9);
        // The mode table comes first, then the chunk sizes. With both raw, 100 leaves need an
        // entry of 4 + (4 + 100) + (4 + 800) = 912 bytes.
        for (const uint64_t elementBytes : {uint64_t(1), uint64_t(8)}) {
            // A stored size of 0 is a raw table.
            const uint32_t stored = entry.read<uint32_t>("delayed-load metadata");
            const uint64_t expected = elementBytes * count;
            if (stored == 0) {
                entry.take(expected, "delayed-load metadata");
                continue;
            }
            const uint8_t* block = entry.take(stored, "delayed-load metadata");
            bloscBlock(block, stored, expected, "the tables of metadata \"" + name + "\"");
        }
        if (entry.remaining() != 0)
            vdbFail("metadata \"" + name + "\" is not read whole");
    }

    // Only the type name is examined; its fixed size is then used to step over the map's numbers.
    // A type outside the table has no known length, so the walk cannot go on.
    void transform()
    {
        const std::string type = in.string(limits.stringBytes, "the transform type");
        static const std::map<std::string, uint64_t> sizes = {{"AffineMap", 128}, {"UnitaryMap", 128},
            {"ScaleMap", 120}, {"UniformScaleMap", 120}, {"TranslationMap", 24}, {"ScaleTranslateMap", 144},
            {"UniformScaleTranslateMap", 144}};
        const auto found = sizes.find(type);
        if (found == sizes.end()) {
            if (type == "NonlinearFrustumMap")
                vdbUnsupported("Nonlinear VDB transforms are not supported");
            vdbFail("the transform type \"" + type + "\" is unknown");
        }
        in.take(found->second, "the transform");
    }

    // Counts the set bits, at most eight per byte: a 512-byte mask gives 0 to 4096.
    static uint32_t countOn(const uint8_t* mask, size_t bytes)
    {
        uint32_t on = 0;
        for (size_t i = 0; i < bytes; ++i)
            on += static_cast<uint32_t>(__builtin_popcount(mask[i]));
        return on;
    }

    // One chunk of values as OpenVDB's compressed-value reader takes it: mode, inactive values, selection mask,
    // then the values (all `count`, or the active ones under mask compression).
    void values(uint32_t count, const uint8_t* valueMask, size_t maskBytes)
    {
        const int8_t mode = in.read<int8_t>("a node's compression mode");
        // Mode 1 has no constant above but lies in the range; like mode 0 it brings neither
        // inactive values nor a selection mask.
        if (mode < kVdbNoMaskOrInactiveValues || mode > kVdbNoMaskAndAllValues)
            vdbFail("a node's compression mode " + std::to_string(mode) + " is unknown");
        // Inactive values and the background are stored at full size even in a half-float grid.
        if (mode == kVdbNoMaskAndOneInactiveValue || mode == kVdbMaskAndOneInactiveValue || mode == kVdbMaskAndTwoInactiveValues)
            in.take(mode == kVdbMaskAndTwoInactiveValues ? 8 : 4, "a node's inactive values");
        if (mode == kVdbMaskAndNoInactiveValues || mode == kVdbMaskAndOneInactiveValue || mode == kVdbMaskAndTwoInactiveValues)
            in.take(maskBytes, "a node's selection mask");
        // A leaf with 10 active values stores 10 x 4 = 40 bytes under mask compression, or 20 as
        // half floats. Without that flag, or in mode 6, all 512 are stored: 2048 bytes.
        uint64_t stored = count;
        if ((compression & kVdbCompressActiveMask) && mode != kVdbNoMaskAndAllValues)
            stored = countOn(valueMask, maskBytes);
        const uint64_t expected = stored * valueBytes;
        // Without zip or blosc the file holds no chunk size, and the values follow directly.
        if (!(compression & (kVdbCompressZip | kVdbCompressBlosc))) {
            in.take(expected, "a node's values");
            return;
        }
        // The sign tells the two forms apart: 40 is a compressed chunk of 40 bytes, -40 a raw one
        // of 40 bytes. The negation below is done unsigned, because the smallest int64_t has no
        // positive counterpart.
        const int64_t chunk = in.read<int64_t>("a node's chunk size");
        if (chunk <= 0) {
            // A raw chunk is copied into a buffer of the expected size: its length must be exactly that.
            if (uint64_t(0) - uint64_t(chunk) != expected)
                vdbFail("a node's raw chunk holds " + std::to_string(uint64_t(0) - uint64_t(chunk))
                    + " bytes where its mask asks for " + std::to_string(expected));
            in.take(expected, "a node's values");
            return;
        }
        const uint8_t* block = in.take(uint64_t(chunk), "a node's compressed values");
        if (compression & kVdbCompressBlosc)
            bloscBlock(block, uint64_t(chunk), expected, "a node's compressed values");
    }

    // blosc reads a block as far as its own header says (version, codec version, flags, type size, then
    // uncompressed, block and compressed sizes): the block must hold what it claims, and claim no more than
    // the chunk's values (OpenVDB pads what is shorter than 128 bytes to 128 before compressing it).
    static void bloscBlock(const uint8_t* block, uint64_t stored, uint64_t expected, const std::string& what)
    {
        // The header's 16 bytes must be there before the two sizes at offsets 4 and 12 are read.
        if (stored < 16)
            vdbFail(what + " are too short for their header");
        uint32_t uncompressed = 0, compressed = 0;
        std::memcpy(&uncompressed, block + 4, 4);
        std::memcpy(&compressed, block + 12, 4);
        // Where 40 bytes are expected, a claim of up to 128 passes because of the padding; where
        // 2048 are expected, the bound is 2048.
        if (uncompressed > std::max<uint64_t>(expected, kVdbBloscPadBytes) || compressed > stored)
            vdbFail(what + " claim " + std::to_string(uncompressed) + " bytes in " + std::to_string(compressed)
                + " where the chunk holds " + std::to_string(expected) + " in " + std::to_string(stored));
    }

    // Points at the 64-byte mask inside the file's bytes, which must stay in place until floatGrid
    // has compared it with the copy in the buffers.
    struct Leaf {
        const uint8_t* mask;
    };

    // An internal node's masks and tile values; the count of its children.
    uint32_t internalNode(size_t maskBytes, uint64_t nodeBytes)
    {
        // The child mask comes first in the file and is only counted. The value mask decides how
        // many tile values are stored.
        const uint8_t* childMask = in.take(maskBytes, "a node's child mask");
        const uint8_t* valueMask = in.take(maskBytes, "a node's value mask");
        charge(nodeBytes);
        // One value per mask bit: a 512-byte mask stands for 4096 slots, a 4096-byte one for
        // 32768.
        values(static_cast<uint32_t>(maskBytes * 8), valueMask, maskBytes);
        return countOn(childMask, maskBytes);
    }

    void lowerNode(std::vector<Leaf>& leaves)
    {
        const uint32_t children = internalNode(512, kVdbLowerNodeBytes);
        // In the topology a leaf is just its 64-byte mask, so three leaves need 192 bytes. Testing
        // this first keeps an impossible count from being charged or looped over.
        if (uint64_t(children) * 64 > in.remaining())
            vdbFail("a node claims more leaves than the file holds");
        charge(uint64_t(children) * kVdbLeafBytes);
        for (uint32_t i = 0; i < children; ++i)
            leaves.push_back({in.take(64, "a leaf's value mask")});
    }

    void upperNode(std::vector<Leaf>& leaves)
    {
        const uint32_t children = internalNode(4096, kVdbUpperNodeBytes);
        // 1024 is the pair of 512-byte masks that each lower node has at the least.
        if (uint64_t(children) * 1024 > in.remaining())
            vdbFail("a node claims more children than the file holds");
        for (uint32_t i = 0; i < children; ++i)
            lowerNode(leaves);
    }

    // Walks the topology first and keeps the leaf masks by child origin, then walks the buffers,
    // whose sizes depend on those masks. Both stretches must end exactly at the offsets from the
    // grid's descriptor.
    void floatGrid(uint64_t blockPosition, uint64_t endPosition)
    {
        if (in.read<int32_t>("the tree's buffer count") != 1)
            vdbFail("the tree's buffer count is not 1");
        in.take(4, "the background value");
        const uint32_t tiles = in.read<uint32_t>("the tile count");
        // Both counts are 32-bit, so the products in the test below fit easily into 64 bits.
        const uint32_t children = in.read<uint32_t>("the child count");
        // A tile takes 17 bytes and a child at least its origin and masks.
        if (uint64_t(tiles) * 17 + uint64_t(children) * (12 + 8192) > in.remaining())
            vdbFail("the root claims " + std::to_string(tiles) + " tiles and " + std::to_string(children)
                + " children, more than the file holds");
        charge((uint64_t(tiles) + children) * kVdbRootEntryBytes);
        in.take(uint64_t(tiles) * 17, "the root's tiles");
        // The buffers are stored in the order of the root's table (origins in x, y, z order), which the
        // topology need not follow; children at one origin replace each other.
        std::map<std::array<int32_t, 3>, std::vector<Leaf>> byOrigin;
        for (uint32_t i = 0; i < children; ++i) {
            // Compared as three signed integers, these sort in x, y, z order: (-4096, 0, 0) comes
            // before (0, 0, 0). An unsigned type would reverse those two and misplace their
            // buffers.
            std::array<int32_t, 3> origin;
            std::memcpy(origin.data(), in.take(12, "a child's origin"), 12);
            std::vector<Leaf> leaves;
            upperNode(leaves);
            // Assignment lets the later child win, where insert would keep the first. No buffers
            // are then read for the leaves it replaced.
            byOrigin[origin] = std::move(leaves);
        }
        // The buffer loop reads on from the current position without a seek, so a gap or an
        // overlap here would shift every mask and chunk after it.
        if (in.position() != blockPosition)
            vdbFail("the tree's topology does not end where its buffers begin");
        for (const auto& [origin, leaves] : byOrigin)
            for (const Leaf& leaf : leaves) {
                // The buffers repeat each leaf's mask. values() uses the mask to work out the
                // stored size, so the two copies have to agree.
                const uint8_t* mask = in.take(64, "a leaf's value mask");
                if (std::memcmp(mask, leaf.mask, 64) != 0)
                    vdbFail("a leaf's value mask differs from its topology");
                values(512, leaf.mask, 64);
            }
        if (in.position() != endPosition)
            vdbFail("the grid's buffers do not end where the grid ends");
    }
};

// Keeps the text before the first separator. Without one, find returns npos and substr gives the
// whole name.
std::string vdbGridName(const std::string& unique)
{
    return unique.substr(0, unique.find(kVdbGridSuffixSeparator));
}

// Reads header, file metadata and grid count in file order, then each grid's descriptor followed
// by its data. A requested channel that the file lacks is not reported here.
void vdbCheck(VdbCursor& in, const std::vector<std::string>& channels, const VdbFileLimits& limits)
{
    if (in.size() > limits.fileBytes)
        vdbFail("the file is larger than " + vdbSizeText(limits.fileBytes));
    if (in.read<int64_t>("the header") != kVdbMagic)
        vdbFail("it is not a VDB file");
    const uint32_t version = in.read<uint32_t>("the header");
    if (version < kVdbFirstVersion || version > kVdbLastVersion)
        vdbFail("VDB file format version " + std::to_string(version) + " is not supported");
    in.take(8, "the header"); // library version
    // The offsets are required because unselected grids are skipped by them.
    if (in.read<uint8_t>("the header") == 0)
        vdbFail("the file has no grid offsets");
    in.take(36, "the header"); // UUID
    VdbWalk file {in, limits};
    file.metadata("the file metadata");
    const uint32_t grids = in.read<uint32_t>("the grid count");
    if (grids > limits.grids)
        vdbFail("the file claims " + std::to_string(grids) + " grids");
    // Total over the selected grids, so the limit applies to them together; the file metadata is
    // charged to a walk of its own.
    uint64_t memory = 0;
    for (uint32_t g = 0; g < grids; ++g) {
        const std::string unique = in.string(limits.stringBytes, "a grid name");
        std::string type = in.string(limits.stringBytes, "a grid type");
        const std::string parent = in.string(limits.stringBytes, "a grid's instance parent");
        const int64_t gridPosition = in.read<int64_t>("a grid's offsets");
        const int64_t blockPosition = in.read<int64_t>("a grid's offsets");
        const int64_t endPosition = in.read<int64_t>("a grid's offsets");
        // A grid's data must follow its descriptor directly. The order of the tests matters: a
        // gridPosition equal to the cursor is not negative, so the two offsets after it are not
        // either, and the unsigned cast of endPosition keeps its value.
        if (gridPosition != int64_t(in.position()) || blockPosition < gridPosition || endPosition < blockPosition
            || uint64_t(endPosition) > in.size())
            vdbFail("grid \"" + vdbGridName(unique) + "\" has offsets outside the file");
        // Compared without the suffix, so several grids that share a name are each walked.
        const bool selected = std::find(channels.begin(), channels.end(), vdbGridName(unique)) != channels.end();
        if (selected) {
            VdbWalk grid {in, limits};
            grid.memory = memory;
            constexpr std::string_view half = "_HalfFloat";
            // Tree_float_5_4_3_HalfFloat becomes Tree_float_5_4_3 with 2-byte values, so a single
            // type test below covers both.
            if (type.size() > half.size() && type.ends_with(half)) {
                type.resize(type.size() - half.size());
                grid.valueBytes = 2;
            }
            if (type != "Tree_float_5_4_3")
                vdbUnsupported("Channel '" + vdbGridName(unique) + "' must be a scalar FloatGrid");
            grid.compression = in.read<uint32_t>("a grid's compression");
            // values() derives the layout from these three bits alone, so a grid with another bit
            // set is refused.
            if (grid.compression & ~(kVdbCompressZip | kVdbCompressActiveMask | kVdbCompressBlosc))
                vdbFail("grid \"" + vdbGridName(unique) + "\" has unknown compression flags");
            grid.metadata("a grid's metadata");
            grid.transform();
            // A grid with an instance parent shares that grid's tree and has none of its own to
            // walk.
            if (parent.empty())
                grid.floatGrid(uint64_t(blockPosition), uint64_t(endPosition));
            memory = grid.memory;
        }
        // Brings the cursor to the next descriptor for skipped grids, and for instances that were
        // read only up to their transform.
        in.seek(uint64_t(endPosition), "a grid");
    }
}

std::optional<VdbFileProblem> vdbRun(const uint8_t* data, size_t size, const std::vector<std::string>& channels,
    const VdbFileLimits& limits)
{
    try {
        VdbCursor in(data, size);
        vdbCheck(in, channels, limits);
        return std::nullopt;
    } catch (const VdbFault& fault) {
        // This handler must come before the general one, since VdbFault is itself a std::exception
        // and would lose its flag there. The other takes what the walk does not throw itself, such
        // as a failed allocation.
        return VdbFileProblem {fault.what(), fault.unsupported};
    } catch (const std::exception& e) {
        return VdbFileProblem {std::string("the file could not be walked: ") + e.what()};
    }
}

} // namespace

// An empty result means the walk found no problem. A size of 0 has no message of its own here: the
// first header read reports that the file ends.
std::optional<VdbFileProblem> VdbFileCheck::checkBytes(const uint8_t* data, size_t size,
    const std::vector<std::string>& channels, const VdbFileLimits& limits)
{
    return vdbRun(data, size, channels, limits);
}

std::optional<VdbFileProblem> VdbFileCheck::check(const std::string& path, const std::vector<std::string>& channels,
    const VdbFileLimits& limits)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return VdbFileProblem {std::string("it cannot be opened: ") + std::strerror(errno)};
    struct stat status {};
    // Directories, pipes and devices are turned away, as their st_size is not a length of content
    // that could be walked.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return VdbFileProblem {"it is not a regular file"};
    }
    const uint64_t size = static_cast<uint64_t>(status.st_size);
    // The walk tests this limit too; doing it here spares mapping an oversized file.
    if (size > limits.fileBytes) {
        ::close(fd);
        return VdbFileProblem {"the file is larger than " + vdbSizeText(limits.fileBytes)};
    }
    // mmap refuses a length of 0, so an empty file gets its own message first.
    if (size == 0) {
        ::close(fd);
        return VdbFileProblem {"the file is empty"};
    }
    // The mapping stays valid after the descriptor is closed.
    void* mapped = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        return VdbFileProblem {std::string("it cannot be mapped: ") + std::strerror(errno)};
    // The walk keeps pointers into the mapping, so unmapping has to wait until it is done.
    // Standard exceptions come back as a result, which lets the munmap below run after a failed
    // walk too.
    std::optional<VdbFileProblem> problem
        = vdbRun(static_cast<const uint8_t*>(mapped), static_cast<size_t>(size), channels, limits);
    ::munmap(mapped, static_cast<size_t>(size));
    return problem;
}

} // namespace Solvarin
