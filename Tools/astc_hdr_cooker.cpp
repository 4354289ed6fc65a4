// astc_hdr_cooker: rewrites one RGBA16F KTX2 lightmap (the lightmap cook's
// output) level for level as a native ASTC HDR 4x4 KTX2 file.
//
//   astc_hdr_cooker <rgba16f.ktx2> <astc_hdr.ktx2> [threads] [quality]

#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Core/Files/AtomicFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

/// One level of the input, read in place from the input buffer.
struct SourceMip {
    uint32_t width = 0;
    uint32_t height = 0;
    // Both fields count bytes in the whole file. checkInput stores an entry only after proving
    // that offset + length lies inside the buffer, and cook relies on that when it slices.
    uint64_t offset = 0;
    uint64_t length = 0;
};

// Its message becomes the tail of the single line main prints, so it needs neither a prefix nor a
// newline.
struct CookFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Does no bounds check: checkInput must first prove that the buffer holds a whole header. Reading
// from the highest byte down makes the value little-endian on every host, so the bytes 02 00 00 00
// give 2.
uint32_t cookerReadU32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | bytes[offset + i];
    return v;
}

uint64_t ReadU64(const std::vector<uint8_t>& bytes, uint64_t offset)
{
    // Testing the offset first keeps the unsigned subtraction from wrapping. In a 100-byte buffer,
    // offset 95 leaves 5 bytes and throws, while offset 92 is the last one accepted.
    if (offset > bytes.size() || bytes.size() - offset < 8)
        throw CookFailure("truncated u64");
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | bytes[offset + i];
    return v;
}

std::vector<uint8_t> readInput(const std::string& path)
{
    std::error_code ec;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // A folder opens as a stream too, with a size of nothing it holds.
    if (!in || !std::filesystem::is_regular_file(path, ec))
        throw CookFailure("cannot open input " + path + (std::filesystem::is_directory(path, ec) ? " (a folder)" : ""));
    // The stream was opened at its end, so its position is the file's size; the seek below must
    // come before the read. An empty file skips the read and comes back as an empty vector, which
    // checkInput refuses by its size.
    const std::streamoff size = in.tellg();
    if (size < 0)
        throw CookFailure("invalid input length");
    std::vector<uint8_t> bytes;
    try {
        // The size comes from the file system, so a failed allocation is reported as a read
        // failure like any other.
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        throw CookFailure("cannot read input");
    }
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw CookFailure("cannot read input");
    return bytes;
}

std::vector<SourceMip> checkInput(const std::vector<uint8_t>& bytes)
{
    // The size test has to come first: the fixed header offsets read below depend on it.
    if (bytes.size() < Ktx2File::HeaderSize || !Ktx2File::hasIdentifier(bytes))
        throw CookFailure("input is not KTX2");
    if (cookerReadU32(bytes, 12) != Ktx2VkFormat::Rgba16Sfloat || cookerReadU32(bytes, 16) != 2)
        throw CookFailure("input is not linear RGBA16F");
    const uint32_t width = cookerReadU32(bytes, 20);
    const uint32_t height = cookerReadU32(bytes, 24);
    const uint32_t levels = cookerReadU32(bytes, 40);
    // Accepts only a plain 2D image: depth 0, no array layers, one face, at least one level and no
    // supercompression. The last term proves that the whole level index fits, and its subtraction
    // cannot wrap because the size was checked against the header above.
    const bool layout = width != 0 && height != 0 && cookerReadU32(bytes, 28) == 0 && cookerReadU32(bytes, 32) == 0
                        && cookerReadU32(bytes, 36) == 1 && levels >= 1 && levels <= Ktx2File::MaxLevels
                        && cookerReadU32(bytes, 44) == 0
                        && uint64_t(levels) * Ktx2File::LevelIndexEntrySize <= bytes.size() - Ktx2File::HeaderSize;
    if (!layout)
        throw CookFailure("unsupported RGBA16F KTX2 layout");
    std::vector<SourceMip> mips;
    for (uint32_t i = 0; i < levels; ++i) {
        // Index entries follow the header directly, each holding offset, length and uncompressed
        // length as 64-bit values. With KTX2's 80-byte header and 24-byte entries, level 2 is read
        // at 80 + 48 = 128.
        const uint64_t at = Ktx2File::HeaderSize + uint64_t(Ktx2File::LevelIndexEntrySize) * i;
        SourceMip mip;
        mip.offset = ReadU64(bytes, at);
        mip.length = ReadU64(bytes, at + 8);
        const uint64_t uncompressed = ReadU64(bytes, at + 16);
        const Ktx2Extent extent = Ktx2File::levelExtent(width, height, i);
        mip.width = extent.width;
        mip.height = extent.height;
        const auto expected = Ktx2File::rgba16fLevelBytes(extent.width, extent.height);
        // Both lengths must equal the exact size for the extent, so padded or compressed levels
        // are refused. The offset must be even because texels are made of 16-bit values, and it is
        // compared with the file size before being subtracted from it.
        const bool ok = expected && mip.length == *expected && uncompressed == *expected && mip.offset % 2 == 0
                        && mip.offset <= bytes.size() && bytes.size() - mip.offset >= mip.length;
        if (!ok)
            throw CookFailure("invalid RGBA16F mip payload");
        mips.push_back(mip);
    }
    return mips;
}

// Strings as the standard conversions read them; their own error text is the message.
uint32_t parseThreads(const std::string& text)
{
    // Text that is no number or is out of range throws from the library; rethrowing it as
    // CookFailure keeps only the message.
    try {
        return static_cast<uint32_t>(std::stoul(text));
    } catch (const std::exception& e) {
        throw CookFailure(e.what());
    }
}

float parseQuality(const std::string& text)
{
    try {
        return std::stof(text);
    } catch (const std::exception& e) {
        throw CookFailure(e.what());
    }
}

int cook(int argc, char** argv)
{
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. On 16
    // hardware threads the default is 8, a request for 12 gives 12, 64 gives 16 and 0 gives 1.
    const unsigned hardware = std::max(std::thread::hardware_concurrency(), 1u);
    unsigned threads = std::min(hardware, 8u);
    if (argc >= 4) {
        const uint32_t asked = parseThreads(argv[3]);
        threads = asked == 0 ? 1u : std::min<unsigned>(asked, hardware);
    }
    const float quality = argc >= 5 ? parseQuality(argv[4]) : 98.0f;
    // Reading argv[1] and argv[2] unchecked relies on main having refused argc below 3.
    const std::string output = argv[2];

    const std::vector<uint8_t> input = readInput(argv[1]);
    // The entries hold offsets and no data, so input has to stay alive and unchanged until the
    // last level is compressed.
    const std::vector<SourceMip> mips = checkInput(input);

    auto encoder = AstcHdrLightmapEncoder::create(quality, threads);
    if (!encoder)
        throw CookFailure(encoder.error());
    std::vector<std::vector<uint8_t>> levels;
    // Levels are encoded in index order and must stay in that order, since mips[0] supplies the
    // size of the whole texture below. One failing level ends the run before the output is
    // touched.
    for (const SourceMip& mip : mips) {
        auto blocks = encoder->compress(std::span(input).subspan(mip.offset, mip.length), mip.width, mip.height);
        if (!blocks)
            throw CookFailure(blocks.error());
        levels.push_back(std::move(*blocks));
    }

    Ktx2WriteDescription description;
    description.vkFormat = Ktx2VkFormat::Astc4x4Sfloat;
    description.width = mips[0].width;
    description.height = mips[0].height;
    description.layout = Ktx2Layout::NativeAstc;
    std::string error;
    const auto file = Ktx2Writer::build(description, levels, &error);
    if (!file)
        throw CookFailure(error);

    // Renamed over the output once: any failure keeps the old output and removes the temporary.
    AtomicFile::Options options;
    // The temporary sits beside the output, so the rename stays within one directory.
    options.temporary = output + ".tmp";
    options.reuseTemporary = true;
    AtomicFile::Failure failure;
    if (!AtomicFile::write(output, *file, options, &failure)) {
        if (failure.step == AtomicFile::Step::Rename)
            throw CookFailure("cannot commit output: " + failure.code.message());
        throw CookFailure("cannot write output");
    }

    // Reached only once the output is in place. The thread count shown is the one after limiting,
    // not the one asked for.
    std::ostringstream line;
    line << mips[0].width << "x" << mips[0].height << " mips=" << mips.size() << " threads=" << threads
         << " quality=" << quality << "\n";
    std::cout << line.str() << std::flush;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means a wrong argument count, 1 a failed cook and 0 success. argv[0] is used
    // only if argc says it exists.
    if (argc < 3 || argc > 5) {
        std::cerr << "Usage: " << (argc > 0 ? argv[0] : "astc_hdr_cooker") << " <rgba16f.ktx2> <astc_hdr.ktx2> [threads] [quality]\n";
        return 2;
    }
    // Catches library exceptions as well as CookFailure, so each of them ends in one line on
    // stderr and exit code 1.
    try {
        return cook(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "ASTC HDR cook failed: " << e.what() << "\n";
        return 1;
    }
}
