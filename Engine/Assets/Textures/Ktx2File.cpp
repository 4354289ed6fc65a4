/*
 * Reads KTX 2.0 bytes from a borrowed span and hands texture levels to a caller, or a logged
 * reason for refusing them. `open` decodes the header, and the other member functions work from
 * that header and the same span. The vkFormat picks the route: half-float and ASTC 4x4 files are
 * meant to pass `validateLayout` first and then `readResidentLevels`, while other formats end in
 * `reportBasisPayload`, which returns an error line. Offsets from the file go through
 * `rangeInFile` before the little-endian readers touch them, since those readers check nothing
 * themselves. Refusals are logged through one helper that also returns the text, so the log and
 * the caller see the same line.
 */
#include "Assets/Textures/Ktx2File.h"

#include "Core/Log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <zstd.h>

namespace Solvarin {

namespace {

// Colour models of the data format descriptor that only Basis Universal writes.
constexpr uint8_t s_ColorModelEtc1s = 163;
constexpr uint8_t s_ColorModelUastc = 166;
constexpr uint8_t s_ColorModelUastcHdr = 167;
constexpr uint8_t s_ColorModelUastcHdr6x6 = 168;

// Builds the value byte by byte, so neither the host's byte order nor the alignment of `at`
// matters. There is no bounds check: the caller must already know that `at + 4` bytes exist. Bytes
// 01 02 00 00 give 513.
uint32_t readU32(std::span<const uint8_t> b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t readU16(std::span<const uint8_t> b, size_t at)
{
    // The operands are promoted to int, so the shift cannot lose bits before the cast narrows the
    // result.
    return uint16_t(b[at] | b[at + 1] << 8);
}

uint64_t readU64(std::span<const uint8_t> b, size_t at)
{
    // The low word comes first. The high word is widened before the shift, because shifting a
    // 32-bit value by 32 is undefined.
    return uint64_t(readU32(b, at)) | uint64_t(readU32(b, at + 4)) << 32;
}

// Returns the text it logged, so a caller can log and return its error in one statement.
std::string logLine(std::string line)
{
    Log::write(LogLevel::Error, line);
    return line;
}

} // namespace

bool Ktx2File::hasIdentifier(std::span<const uint8_t> bytes)
{
    // The size test must come first: it stops `memcmp` from reading past a span shorter than the
    // identifier.
    return bytes.size() >= sizeof kKtx2Identifier && std::memcmp(bytes.data(), kKtx2Identifier, sizeof kKtx2Identifier) == 0;
}

std::optional<Ktx2File> Ktx2File::open(std::span<const uint8_t> bytes)
{
    // This one length check covers all the fixed offsets below; the last field starts at byte 72
    // and ends exactly at byte 80.
    if (bytes.size() < HeaderSize || !hasIdentifier(bytes))
        return std::nullopt;
    Ktx2File file(bytes);
    Ktx2Header& h = file.m_Header;
    // Fields start at byte 12, right behind the identifier. They are stored as found, so zero
    // sizes or offsets past the end are still possible after `open`.
    h.vkFormat = readU32(bytes, 12);
    h.typeSize = readU32(bytes, 16);
    h.pixelWidth = readU32(bytes, 20);
    h.pixelHeight = readU32(bytes, 24);
    h.pixelDepth = readU32(bytes, 28);
    h.layerCount = readU32(bytes, 32);
    h.faceCount = readU32(bytes, 36);
    h.levelCount = readU32(bytes, 40);
    h.supercompressionScheme = readU32(bytes, 44);
    h.dfdByteOffset = readU32(bytes, 48);
    h.dfdByteLength = readU32(bytes, 52);
    h.kvdByteOffset = readU32(bytes, 56);
    h.kvdByteLength = readU32(bytes, 60);
    h.sgdByteOffset = readU64(bytes, 64);
    h.sgdByteLength = readU64(bytes, 72);
    return file;
}

Ktx2PayloadKind Ktx2File::payloadKind() const
{
    // The default case collects every vkFormat not listed, including undefined and ASTC 6x6 HDR.
    // The Basis kind therefore does not prove a Basis payload; `isBasisEncoded` decides that.
    switch (m_Header.vkFormat) {
    case Ktx2VkFormat::Rgba16Sfloat:
        return Ktx2PayloadKind::Rgba16F;
    case Ktx2VkFormat::Astc4x4Unorm:
    case Ktx2VkFormat::Astc4x4Srgb:
    case Ktx2VkFormat::Astc4x4Sfloat:
        return Ktx2PayloadKind::NativeAstc;
    default:
        return Ktx2PayloadKind::Basis;
    }
}

bool Ktx2File::rangeInFile(uint64_t offset, uint64_t length) const
{
    const uint64_t size = m_Bytes.size();
    // Compares by subtraction because `offset + length` could wrap around in 64 bits. With 100
    // bytes, offset 90 and length 20, the test is 20 <= 10 and fails. An empty range at the very
    // end passes.
    return offset <= size && length <= size - offset;
}

bool Ktx2File::levelIndexFits() const
{
    // The subtraction cannot wrap, since `open` refuses anything shorter than the header. Dividing
    // avoids multiplying a count taken from the file: 152 bytes leave 72 after the header, room
    // for 3 entries.
    return (m_Bytes.size() - HeaderSize) / LevelIndexEntrySize >= m_Header.levelCount;
}

std::optional<Ktx2LevelIndexEntry> Ktx2File::levelIndexEntry(uint32_t level) const
{
    // Widened to 64 bits so that a large level cannot wrap the offset back into the file. The
    // level is tested against the file size, not against `levelCount`; callers must keep to that
    // count.
    const uint64_t at = HeaderSize + uint64_t(LevelIndexEntrySize) * level;
    if (!rangeInFile(at, LevelIndexEntrySize))
        return std::nullopt;
    Ktx2LevelIndexEntry entry;
    entry.byteOffset = readU64(m_Bytes, at);
    entry.byteLength = readU64(m_Bytes, at + 8);
    entry.uncompressedByteLength = readU64(m_Bytes, at + 16);
    return entry;
}

std::optional<Ktx2DataFormat> Ktx2File::dataFormat() const
{
    const uint64_t offset = m_Header.dfdByteOffset;
    const uint64_t length = m_Header.dfdByteLength;
    // Total size, then a basic block of at least 24 bytes.
    if (length < 28 || !rangeInFile(offset, length))
        return std::nullopt;
    // The descriptor states its own total size, which must fit the length given in the header. The
    // 28 is this 4-byte total plus the smallest block of 24 bytes.
    const uint32_t total = readU32(m_Bytes, offset);
    if (total < 28 || total > length)
        return std::nullopt;
    const size_t block = offset + 4;
    const uint32_t word0 = readU32(m_Bytes, block);
    const uint16_t blockSize = readU16(m_Bytes, block + 6);
    // The block must lie within the stated total as well. This bound keeps `total - 4` from being
    // exceeded, and the minimum of 24 covers every fixed offset read below.
    if (blockSize < 24 || blockSize > total - 4)
        return std::nullopt;
    Ktx2DataFormat dfd;
    // One word holds two fields: the low 17 bits are the vendor and the upper 15 bits the
    // descriptor type.
    dfd.vendorId = word0 & 0x1FFFFu;
    dfd.descriptorType = word0 >> 17;
    dfd.versionNumber = readU16(m_Bytes, block + 4);
    dfd.colorModel = m_Bytes[block + 8];
    dfd.colorPrimaries = m_Bytes[block + 9];
    dfd.transferFunction = m_Bytes[block + 10];
    dfd.flags = m_Bytes[block + 11];
    for (int i = 0; i < 4; ++i)
        dfd.texelBlockDimension[i] = m_Bytes[block + 12 + i];
    dfd.bytesPlane0 = m_Bytes[block + 16];
    // Samples of 16 bytes follow the 24 fixed ones, so a block of 88 bytes has (88 - 24) / 16 = 4
    // samples. The check above keeps the subtraction from wrapping.
    dfd.sampleCount = (blockSize - 24u) / 16u;
    return dfd;
}

std::optional<std::vector<std::pair<std::string, std::vector<uint8_t>>>> Ktx2File::keyValues() const
{
    const uint64_t offset = m_Header.kvdByteOffset;
    const uint64_t length = m_Header.kvdByteLength;
    if (length == 0 || !rangeInFile(offset, length))
        return std::nullopt;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> pairs;
    uint64_t at = 0;
    // `at` counts from the start of the block, not of the file. Fewer than 4 bytes left at the end
    // cannot hold a length and are ignored.
    while (at + 4 <= length) {
        const uint32_t entryLength = readU32(m_Bytes, offset + at);
        at += 4;
        // `at` is at most `length` here because of the loop condition, so the subtraction is
        // sound. One bad entry discards the pairs already read, as the position of the next entry
        // is then unknown.
        if (entryLength == 0 || entryLength > length - at)
            return std::nullopt;
        const uint8_t* entry = m_Bytes.data() + offset + at;
        // The search stops at the entry's end, so a key without a terminator cannot run into the
        // next entry.
        const void* nul = std::memchr(entry, 0, entryLength);
        if (!nul)
            return std::nullopt;
        const size_t keyLength = static_cast<const uint8_t*>(nul) - entry;
        pairs.emplace_back(std::string(reinterpret_cast<const char*>(entry), keyLength),
                           std::vector<uint8_t>(entry + keyLength + 1, entry + entryLength));
        at += entryLength;
        // An entry of 18 bytes at the start moves `at` to 22 and then to 24. After the last entry
        // the rounding may pass `length`; the loop condition then simply ends the loop.
        at = (at + 3) & ~uint64_t(3); // entries are padded to 4 bytes
    }
    return pairs;
}

std::optional<std::string> Ktx2File::keyValueText(const std::string& key) const
{
    // Each call parses the whole block again, so keep the result rather than asking repeatedly.
    const auto pairs = keyValues();
    if (!pairs)
        return std::nullopt;
    for (const auto& [k, v] : *pairs) {
        // The first match wins when a key occurs twice.
        if (k != key)
            continue;
        std::string text(v.begin(), v.end());
        // Removes a single NUL at most; an empty value stays an empty string, which differs from
        // the null of a missing key.
        if (!text.empty() && text.back() == '\0')
            text.pop_back();
        return text;
    }
    return std::nullopt;
}

bool Ktx2File::isBasisEncoded() const
{
    // BasisLZ settles the question alone, so such a file counts as Basis even when its descriptor
    // is unreadable.
    if (m_Header.supercompressionScheme == uint32_t(Ktx2Supercompression::BasisLZ))
        return true;
    const auto dfd = dataFormat();
    return dfd && (dfd->colorModel == s_ColorModelEtc1s || dfd->colorModel == s_ColorModelUastc
                   || dfd->colorModel == s_ColorModelUastcHdr || dfd->colorModel == s_ColorModelUastcHdr6x6);
}

bool Ktx2File::isBasisHdr() const
{
    // Tested before the descriptor, so this format counts as HDR even without a readable one.
    if (m_Header.vkFormat == Ktx2VkFormat::Astc6x6Sfloat)
        return true;
    const auto dfd = dataFormat();
    return dfd && (dfd->colorModel == s_ColorModelUastcHdr || dfd->colorModel == s_ColorModelUastcHdr6x6);
}

std::string Ktx2File::descriptorMismatch() const
{
    // The Basis route makes no promise about the levels that a descriptor could contradict.
    if (payloadKind() == Ktx2PayloadKind::Basis)
        return {};
    const auto dfd = dataFormat();
    // A descriptor that cannot be read is not treated as a contradiction, so `validateLayout` goes
    // on to its other checks.
    if (!dfd)
        return {};
    const char* basis = nullptr;
    switch (dfd->colorModel) {
    case s_ColorModelEtc1s:
        basis = "an ETC1S";
        break;
    case s_ColorModelUastc:
        basis = "a UASTC";
        break;
    case s_ColorModelUastcHdr:
    case s_ColorModelUastcHdr6x6:
        basis = "a UASTC HDR";
        break;
    default:
        return {};
    }
    return "vkFormat " + std::to_string(m_Header.vkFormat) + " disagrees with its descriptor, which names "
           + basis + " payload (colour model " + std::to_string(dfd->colorModel) + ")";
}

std::string Ktx2File::validateLayout(const std::string& path) const
{
    const Ktx2Header& h = m_Header;
    // Runs before the layout checks, so a Basis payload under a native vkFormat is reported as
    // that and not as a bad layout.
    if (const std::string mismatch = descriptorMismatch(); !mismatch.empty())
        return logLine("[TextureLoader] Invalid KTX2 file: " + path + " (" + mismatch + ")");
    // Accepts a single 2D image: no depth, no array layers and one face. A level count of 0 is
    // refused too.
    const bool shape = h.pixelWidth != 0 && h.pixelHeight != 0 && h.pixelDepth == 0 && h.layerCount == 0
                       && h.faceCount == 1 && h.levelCount >= 1 && h.levelCount <= MaxLevels;
    const bool common = shape && levelIndexFits();
    // An index that runs past the end is named as the Basis path names it.
    const std::string why = shape && !levelIndexFits() ? " (level index overruns the file)" : "";
    switch (payloadKind()) {
    case Ktx2PayloadKind::Rgba16F:
        // Half-float channels are 2 bytes wide, hence the type size of 2; the ASTC case below
        // expects 1. Zstandard is accepted for ASTC but not here.
        if (common && h.typeSize == 2 && h.supercompressionScheme == 0)
            return {};
        return logLine("[TextureLoader] Invalid RGBA16F lightmap KTX2 layout: " + path + why);
    case Ktx2PayloadKind::NativeAstc:
        if (common && h.typeSize == 1
            && (h.supercompressionScheme == uint32_t(Ktx2Supercompression::None)
                || h.supercompressionScheme == uint32_t(Ktx2Supercompression::Zstandard)))
            return {};
        return logLine("[TextureLoader] Invalid native ASTC KTX2 layout: " + path + why);
    case Ktx2PayloadKind::Basis:
        break;
    }
    // This returns a non-empty line whatever the payload is, so a file of the Basis kind does not
    // pass validation.
    return reportBasisPayload(m_Bytes, path);
}

Ktx2ResidentLevels Ktx2File::readResidentLevels(uint32_t firstMip, const std::string& path) const
{
    Ktx2ResidentLevels result;
    const Ktx2Header& h = m_Header;
    const bool astc = payloadKind() == Ktx2PayloadKind::NativeAstc;
    const bool zstd = h.supercompressionScheme == uint32_t(Ktx2Supercompression::Zstandard);
    // The line names the file, then the level and the reason in the Basis path's words.
    auto fail = [&](const char* message, const std::string& reason) {
        // Drops levels already read, so a refusal does not leave a partial chain behind.
        result.levels.clear();
        result.totalBytes = 0;
        result.error = logLine(std::string("[TextureLoader] ") + message + path + " (" + reason + ")");
        // `result` is captured by reference, so a plain return would copy it; the move hands it
        // over instead. `fail` must therefore be the last use of `result`.
        return std::move(result);
    };
    const char* rangeMessage = astc ? "Invalid native ASTC mip range: " : "Invalid RGBA16F lightmap mip: ";
    if (payloadKind() == Ktx2PayloadKind::Basis)
        return fail(rangeMessage, "the payload is Basis Universal");
    // Also guards the subtraction in the reserve below, which would wrap if `firstMip` were larger
    // than the count.
    if (firstMip >= h.levelCount)
        return fail(rangeMessage, "first resident level " + std::to_string(firstMip) + " is not below the level count "
                                      + std::to_string(h.levelCount));

    result.levels.reserve(h.levelCount - firstMip);
    for (uint32_t level = firstMip; level < h.levelCount; ++level) {
        const std::string named = "level " + std::to_string(level);
        // Sizes are derived from the header and the level number. The index entry is then held
        // against them, so its own lengths are not trusted.
        const Ktx2Extent size = levelExtent(h.pixelWidth, h.pixelHeight, level);
        const auto entry = levelIndexEntry(level);
        if (!entry || !rangeInFile(entry->byteOffset, entry->byteLength))
            return fail(rangeMessage, named + " overruns the file");
        const auto expected = astc ? astc4x4LevelBytes(size.width, size.height)
                                   : rgba16fLevelBytes(size.width, size.height);
        // A level too large to address cannot match any byte length in a file.
        if (!expected) {
            const std::string reason = named + " of " + std::to_string(size.width) + "x" + std::to_string(size.height)
                                       + " is too large to address";
            if (!astc)
                return fail("Invalid RGBA16F lightmap mip: ", reason);
            return fail(zstd ? "Invalid native ASTC Zstd mip size: " : "Native ASTC mip payload size mismatch: ",
                        reason);
        }
        // Names the index field that is wrong.
        const auto wrong = [&](const char* field, uint64_t value) {
            return named + " " + field + " is " + std::to_string(value) + " bytes where its size asks for "
                   + std::to_string(*expected);
        };

        Ktx2LevelData data;
        data.fileLevel = level;
        data.width = size.width;
        data.height = size.height;
        // ASTC rows are counted in blocks of 16 bytes: a width of 10 needs 3 blocks, or 48 bytes.
        // Half-float RGBA takes 8 bytes a texel, so the same width needs 80.
        data.bytesPerRow = astc ? ((size.width + 3) / 4) * 16 : size.width * 8;
        // Borrows the file's bytes without copying; the range was checked above.
        data.view = m_Bytes.subspan(entry->byteOffset, entry->byteLength);
        if (!astc) {
            // Without supercompression the stored and the uncompressed length must both equal the
            // computed size.
            if (entry->byteLength != *expected)
                return fail("Invalid RGBA16F lightmap mip: ", wrong("byteLength", entry->byteLength));
            if (entry->uncompressedByteLength != *expected)
                return fail("Invalid RGBA16F lightmap mip: ",
                            wrong("uncompressedByteLength", entry->uncompressedByteLength));
        } else if (zstd) {
            if (entry->uncompressedByteLength != *expected)
                return fail("Invalid native ASTC Zstd mip size: ",
                            wrong("uncompressedByteLength", entry->uncompressedByteLength));
            const std::string notHeld = named + ": Zstandard data does not hold the " + std::to_string(*expected)
                                        + " bytes its size asks for";
            // Refuse sizes the compressed bytes cannot produce before allocating.
            const unsigned long long declared = ZSTD_getFrameContentSize(data.view.data(), data.view.size());
            // A level of 1048576 bytes needs at least 1048576 / 32768 = 32 stored bytes, so 20 are
            // refused here. A frame that does not declare its content size may go on; the
            // decoder's result is checked instead.
            const bool impossible = *expected / Ktx2MaxZstdExpansion > entry->byteLength
                                    || declared == ZSTD_CONTENTSIZE_ERROR
                                    || (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != *expected);
            if (impossible)
                return fail("Native ASTC Zstd decode failed: ", notHeld);
            try {
                data.decoded.resize(static_cast<size_t>(*expected));
            } catch (const std::bad_alloc&) {
                return fail("Native ASTC Zstd decode failed: ",
                            named + ": no memory for its " + std::to_string(*expected) + " bytes");
            }
            // The buffer holds exactly the expected bytes, so longer content makes the decoder
            // report an error. Shorter content is caught by comparing `got`.
            const size_t got = ZSTD_decompress(data.decoded.data(), data.decoded.size(), data.view.data(),
                                               data.view.size());
            if (ZSTD_isError(got) || got != *expected)
                return fail("Native ASTC Zstd decode failed: ", notHeld);
            // The compressed bytes are no longer needed. `data()` and `size()` use `decoded` from
            // here on, which is not empty because a level has at least one 16-byte block.
            data.view = {};
        }
        // This is the size check for ASTC stored without Zstandard; a decoded level already has
        // the expected size.
        if (astc && data.size() != *expected)
            return fail("Native ASTC mip payload size mismatch: ", wrong("byteLength", data.size()));
        result.totalBytes += data.size();
        result.levels.push_back(std::move(data));
    }
    return result;
}

Ktx2Extent Ktx2File::levelExtent(uint32_t width, uint32_t height, uint32_t level)
{
    // Shifting a 32-bit value by 32 or more is undefined, and any size would have reached 1 by
    // then. Below that, 300 x 5 at level 3 gives 37 x 1, as 5 >> 3 is 0 and is raised to 1.
    if (level >= 32)
        return {1, 1};
    return {std::max(width >> level, 1u), std::max(height >> level, 1u)};
}

uint32_t Ktx2File::fullMipCount(uint32_t width, uint32_t height)
{
    uint32_t largest = std::max(width, height);
    if (largest <= 1)
        return 1;
    uint32_t levels = 0;
    // Counts the bits of the larger side: 1000 needs 10 bits, so its chain has 10 levels.
    while (largest) {
        ++levels;
        largest >>= 1;
    }
    return levels;
}

std::optional<uint64_t> Ktx2File::astc4x4LevelBytes(uint32_t width, uint32_t height)
{
    // Widened before adding 3, so a width near the 32-bit limit does not wrap. 10 x 6 texels
    // become 3 x 2 blocks, or 96 bytes. Two sides at the 32-bit maximum give 2^60 blocks, whose
    // byte count no longer fits.
    const uint64_t bx = (uint64_t(width) + 3) / 4;
    const uint64_t by = (uint64_t(height) + 3) / 4;
    uint64_t blocks = 0;
    uint64_t bytes = 0;
    if (__builtin_mul_overflow(bx, by, &blocks) || __builtin_mul_overflow(blocks, uint64_t(16), &bytes))
        return std::nullopt;
    return bytes;
}

std::optional<uint64_t> Ktx2File::rgba16fLevelBytes(uint32_t width, uint32_t height)
{
    uint64_t texels = 0;
    uint64_t bytes = 0;
    // 10 x 6 texels take 480 bytes. The product of two 32-bit sides fits in 64 bits; it is the
    // factor 8 that can overflow.
    if (__builtin_mul_overflow(uint64_t(width), uint64_t(height), &texels)
        || __builtin_mul_overflow(texels, uint64_t(8), &bytes))
        return std::nullopt;
    return bytes;
}

uint32_t Ktx2File::metalPixelFormat(bool srgb) const
{
    switch (m_Header.vkFormat) {
    case Ktx2VkFormat::Rgba16Sfloat:
        return 115;
    case Ktx2VkFormat::Astc4x4Unorm:
        return 204;
    case Ktx2VkFormat::Astc4x4Srgb:
        return 186;
    case Ktx2VkFormat::Astc4x4Sfloat:
        return 222;
    default:
        // `srgb` matters only here. The formats above state their own encoding, so the caller's
        // wish is ignored for them.
        return srgb ? 186 : 204;
    }
}

const char* Ktx2File::memoryLabel() const
{
    switch (payloadKind()) {
    case Ktx2PayloadKind::Rgba16F:
        return "KTX2/RGBA16F";
    case Ktx2PayloadKind::NativeAstc:
        // The LDR label covers both the linear and the sRGB format.
        return isAstcHdr() ? "KTX2/NativeASTC-HDR4x4" : "KTX2/NativeASTC-LDR4x4";
    case Ktx2PayloadKind::Basis:
        break;
    }
    return "KTX2/ASTC4x4";
}

std::string Ktx2File::basisRefusal(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return "the file is empty";
    // Compares no more bytes than exist. A file cut off after 5 correct bytes is thus reported as
    // a short header, not as lacking the identifier.
    const size_t compared = std::min(bytes.size(), sizeof kKtx2Identifier);
    if (std::memcmp(bytes.data(), kKtx2Identifier, compared) != 0)
        return "no KTX2 identifier";
    if (bytes.size() < HeaderSize)
        return "the header ends after " + std::to_string(bytes.size()) + " of its " + std::to_string(HeaderSize)
               + " bytes";
    const std::optional<Ktx2File> opened = open(bytes);
    if (!opened)
        return "not a KTX2 file";
    // Must come before the descriptor check, because a BasisLZ file is accepted without a readable
    // descriptor.
    if (opened->isBasisEncoded())
        return {};
    const std::optional<Ktx2DataFormat> dfd = opened->dataFormat();
    if (!dfd)
        return "data format descriptor is missing or outside the file";
    const std::string model = "(colour model " + std::to_string(dfd->colorModel) + ")";
    if (const uint32_t vkFormat = opened->header().vkFormat; vkFormat != Ktx2VkFormat::Undefined)
        return "vkFormat " + std::to_string(vkFormat) + " is neither RGBA16F, native ASTC nor a Basis Universal payload "
               + model;
    return "data format descriptor names neither ETC1S nor UASTC " + model;
}

std::string Ktx2File::reportBasisPayload(std::span<const uint8_t> bytes, const std::string& path)
{
    // No Basis transcoder is built in: a real Basis payload fails where the
    // transcoder would start, anything else where it would open the file.
    const std::string refusal = basisRefusal(bytes);
    // An empty refusal means the bytes are a real Basis payload. Both branches return text, so
    // callers can treat the result as an error.
    if (refusal.empty())
        return logLine("[TextureLoader] KTX2 transcoder init failed: " + path);
    return logLine("[TextureLoader] Invalid KTX2 file: " + path + " (" + refusal + ")");
}

} // namespace Solvarin
