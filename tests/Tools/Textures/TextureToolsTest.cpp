// The texture tools as build scripts run them: the programs from build/bin on
// copies of the fixtures in tests/fixtures/tools, and the native ASTC layout
// of the KTX2 writer that both ASTC tools write through.

#include "Assets/Textures/AstcCodec.h"
#include "Assets/Textures/BasisTranscoder.h"
#include "Assets/Textures/Ktx2File.h"
#include "Assets/Textures/Ktx2Writer.h"
#include "Assets/Images/Rgba8Image.h"
#include "Core/Base64.h"
#include "Core/Process.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <zstd.h>

namespace fs = std::filesystem;
using namespace Solvarin;

namespace {

// The two folders are sources only: a test copies a file into its TempFolder or reads it into
// memory, and the tools are run on those copies. RewritesAnInputInPlaceAndKeepsOutputsOnFailure
// overwrites its input, so running a tool directly on a fixture would change what later tests
// read.
const fs::path s_Fixtures = fs::path(SOLVARIN_FIXTURES_DIR) / "tools";
const fs::path s_Textures = fs::path(SOLVARIN_FIXTURES_DIR) / "textures";

// Runs one tool to its end and returns its exit code with both streams captured apart, so a test
// can demand exact text on one and nothing on the other. Tests that check messages with relative
// file names pass the temp folder as workingDirectory; the others pass full paths and leave it
// empty.
ProcessResult runTool(const std::string& program, const std::vector<std::string>& arguments,
                      const fs::path& workingDirectory = {})
{
    ProcessOptions options;
    options.standardOutput = ProcessStream::Capture;
    options.standardError = ProcessStream::Capture;
    options.workingDirectory = workingDirectory;
    return Process::run(fs::path(SOLVARIN_BINARY_DIR) / "bin" / program, arguments, options);
}

// A file that cannot be opened reads as an empty vector, not as an error. Tests that index into
// the result therefore assert a minimum size first, which also catches an output written under a
// wrong name.
std::vector<uint8_t> bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces whatever the file held: trunc drops the old bytes, so a shorter case saved over a
// longer one leaves no tail behind. The stream closes on return, before a tool is started on the
// file.
void saveBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Reads a header field in the machine's own byte order, which matches KTX2's little-endian fields
// on a little-endian host. memcpy avoids an unaligned access. Nothing checks the range, so the
// caller must know that at + 4 lies within b.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

uint64_t u64At(const std::vector<uint8_t>& b, size_t at)
{
    uint64_t v = 0;
    std::memcpy(&v, b.data() + at, 8);
    return v;
}

// Overwrites a field in place without growing the vector, so at + 4 (or at + 8 below) must already
// lie inside b. The bad-input tests use these to change one header value and leave the other bytes
// as they were.
void putU32At(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putU64At(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }

// The level index follows the 80-byte header with 24 bytes per level: offset, stored length and
// uncompressed length, 8 bytes each. Entries are ordered by level number even though the data is
// stored smallest first, so level 2's offset is at 80 + 48 = 128.
uint64_t levelOffset(const std::vector<uint8_t>& b, uint32_t level) { return u64At(b, 80 + 24 * level); }

// The native layout written out independently: smallest level first at 128 + 24 L, each further level at the
// next multiple of 8, zeros in every gap, and the file's end (HDR padded to 8, LDR right after level 0).
void expectNativeLayout(const std::vector<uint8_t>& file, bool hdr)
{
    // Covers the fixed header fields read below. As a fatal assertion in a helper it returns from
    // this function only, so the calling test carries on with its own checks.
    ASSERT_GE(file.size(), 128u);
    const uint32_t levels = u32At(file, 40);
    // The data format descriptor starts right after the level index and is 44 bytes long. The four
    // checks after it require the offsets and lengths of key/value data and of global data to be
    // zero, since the native layout carries neither.
    EXPECT_EQ(u32At(file, 48), 80 + 24 * levels);
    EXPECT_EQ(u32At(file, 52), 44u);
    EXPECT_EQ(u32At(file, 56), 0u);
    EXPECT_EQ(u32At(file, 60), 0u);
    EXPECT_EQ(u64At(file, 64), 0u);
    EXPECT_EQ(u64At(file, 72), 0u);
    // p is where the next level must start and end is where the previous content stopped. With one
    // level the descriptor ends at 80 + 24 + 44 = 148 and the level starts at 152, so bytes 148 to
    // 151 are the first gap.
    uint64_t p = 128 + 24 * levels;
    uint64_t end = 80 + 24 * levels + 44;
    // Walks from the smallest level to level 0, the order of the data in the file. The
    // test-then-decrement form lets the unsigned index reach 0 without wrapping.
    for (uint32_t i = levels; i-- > 0;) {
        EXPECT_EQ(levelOffset(file, i), p) << "level " << i;
        // The second bound keeps a file that is too short from being read past its end; its wrong
        // size is then reported by the last check.
        for (uint64_t z = end; z < p && z < file.size(); ++z)
            EXPECT_EQ(file[z], 0) << "gap byte " << z;
        // The stored length comes from the file, so the same walk serves raw HDR blocks and
        // Zstandard frames of unpredictable size. A 13-byte frame at 152 would end at 165, and the
        // next level would have to start at 168.
        end = p + u64At(file, 80 + 24 * i + 8);
        p = (end + 7) / 8 * 8;
    }
    // After the loop p is the end of level 0 rounded up to 8 and end is the exact end. Raw ASTC
    // levels are multiples of 16 bytes, so for HDR files the two agree; a compressed level 0
    // usually ends off the grid, and there the exact end is required.
    EXPECT_EQ(file.size(), hdr ? p : end);
}

// Level bytes as the engine's reader hands them to the GPU.
std::vector<std::vector<uint8_t>> residentLevels(const std::vector<uint8_t>& bytes)
{
    // An empty result stands for a file that the reader refuses or whose layout it finds at fault.
    // Callers must therefore check the count or the contents, as a loop over the result alone
    // would pass.
    std::vector<std::vector<uint8_t>> out;
    const auto file = Ktx2File::open(bytes);
    if (!file || !file->validateLayout("t").empty())
        return out;
    const Ktx2ResidentLevels read = file->readResidentLevels(0, "t");
    // Copies the bytes out, so the result does not depend on the reader, which is destroyed on
    // return.
    for (const Ktx2LevelData& level : read.levels)
        out.emplace_back(level.data(), level.data() + level.size());
    return out;
}

uint16_t toHalf(float f)
{
    uint32_t x = 0;
    std::memcpy(&x, &f, 4);
    // Exact for the small values used here (normal range, 10-bit mantissas).
    const uint32_t sign = (x >> 16) & 0x8000u;
    const int exponent = int((x >> 23) & 0xFF) - 127 + 15;
    return uint16_t(sign | uint32_t(exponent) << 10 | ((x >> 13) & 0x3FFu));
}

// An RGBA16F lightmap in the lightmap cook's layout, every texel `rgba`.
std::vector<uint8_t> lightmap(uint32_t width, uint32_t height, uint32_t levelCount, const float rgba[4])
{
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t l = 0; l < levelCount; ++l) {
        const Ktx2Extent e = Ktx2File::levelExtent(width, height, l);
        // Eight bytes a texel: four halves in the order r, g, b, a, with channel c at t * 8 + c *
        // 2.
        std::vector<uint8_t> level(size_t(e.width) * e.height * 8);
        for (size_t t = 0; t < size_t(e.width) * e.height; ++t)
            for (int c = 0; c < 4; ++c) {
                const uint16_t h = toHalf(rgba[c]);
                std::memcpy(level.data() + t * 8 + c * 2, &h, 2);
            }
        levels.push_back(std::move(level));
    }
    // Leaves layout and supercompression at their defaults, so the result is the writer's standard
    // layout and not the native ASTC one. The cooker's bad-input cases patch header fields of
    // files built here.
    Ktx2WriteDescription description;
    description.vkFormat = Ktx2VkFormat::Rgba16Sfloat;
    description.width = width;
    description.height = height;
    return *Ktx2Writer::build(description, levels);
}

// The smallest valid cooker input: one level of a single 8-byte texel. It cooks to one 16-byte
// ASTC block, hence the 168-byte outputs the tests expect.
std::vector<uint8_t> oneByOneLightmap()
{
    const float rgba[4] = {0.5f, 1.0f, 2.0f, 1.0f};
    return lightmap(1, 1, 1, rgba);
}

// Placeholder block data with the right sizes: level l is filled with the byte l + 1, so levels
// that were swapped or misplaced would not compare equal. A 5 x 3 image gives 32, 16 and 16 bytes,
// as its level 0 needs two blocks across. The bytes are for container tests and are not meant to
// decode to a picture.
std::vector<std::vector<uint8_t>> blockLevels(uint32_t width, uint32_t height, uint32_t count)
{
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t l = 0; l < count; ++l) {
        const Ktx2Extent e = Ktx2File::levelExtent(width, height, l);
        levels.emplace_back(size_t(*Ktx2File::astc4x4LevelBytes(e.width, e.height)), uint8_t(l + 1));
    }
    return levels;
}

// Pairs the format with the one scheme the native layout accepts for it: none for the HDR format,
// Zstandard for the two LDR ones. Any other format also gets Zstandard, so a test that wants to
// vary a single property has to set the scheme itself.
Ktx2WriteDescription nativeDescription(uint32_t vkFormat, uint32_t width, uint32_t height)
{
    Ktx2WriteDescription d;
    d.vkFormat = vkFormat;
    d.width = width;
    d.height = height;
    d.layout = Ktx2Layout::NativeAstc;
    d.supercompression
        = vkFormat == Ktx2VkFormat::Astc4x4Sfloat ? Ktx2Supercompression::None : Ktx2Supercompression::Zstandard;
    return d;
}

// 64-bit FNV-1a: XOR first, then multiply, with the product wrapping modulo 2^64. The unsigned
// char loop variable matters, since a sign-extended byte of 0x80 or more would change the high
// bits and so the hash. It is computed here apart from the dumper, so a change to the tool's
// naming shows up as a missing file.
uint64_t fnv1a(const std::string& text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// The name the dumper must give a texture: the hash of the key as 16 lower-case hex digits with
// leading zeros, then the extension of the file written. The text takes 9 + 16 characters and the
// terminator, well within the buffer. The extension need not match the hint inside the key:
// \"0.jpeg\" is stored as .jpg.
std::string embeddedName(const std::string& key, const std::string& extension)
{
    char name[40];
    std::snprintf(name, sizeof name, "embedded_%016llx", static_cast<unsigned long long>(fnv1a(key)));
    return name + extension;
}

// The texel pattern the fixture writer fills images with.
std::vector<uint8_t> fixturePattern(size_t texels, uint8_t seed)
{
    // Byte i is seed + 37 i modulo 256, so the four bytes of a texel differ and a swapped channel
    // shows. Seed 5 starts 5, 42, 79, 116.
    std::vector<uint8_t> out(texels * 4);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint8_t(seed + i * 37);
    return out;
}

// Counts direct entries, files and folders alike, without descending. Tests use the total to
// notice leftover temporary files whose names they do not know.
size_t entriesIn(const fs::path& folder)
{
    return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

} // namespace

// ---------------------------------------------------------------- the native ASTC container

TEST(NativeAstcContainer, OneByOneFilesPlaceTheirLevelAt152)
{
    // What the descriptor must say for each format: the transfer function byte (1 for the linear
    // formats, 2 for sRGB) and the sample's channel type byte, which differs between the float and
    // the normalised formats.
    struct Case {
        uint32_t vkFormat;
        uint8_t transfer;
        uint8_t channelType;
    };
    for (const Case& c : {Case{Ktx2VkFormat::Astc4x4Sfloat, 1, 0xC0}, Case{Ktx2VkFormat::Astc4x4Srgb, 2, 0},
                          Case{Ktx2VkFormat::Astc4x4Unorm, 1, 0}}) {
        SCOPED_TRACE(c.vkFormat);
        std::string error;
        const auto file = Ktx2Writer::build(nativeDescription(c.vkFormat, 1, 1), blockLevels(1, 1, 1), &error);
        ASSERT_TRUE(file) << error;
        const bool hdr = c.vkFormat == Ktx2VkFormat::Astc4x4Sfloat;
        // One level puts the first data at 128 + 24 = 152. The HDR file adds one raw 16-byte block
        // and ends at 168; the LDR size depends on the compressor, so it is taken from the stored
        // length at 80 + 8 = 88.
        EXPECT_EQ(levelOffset(*file, 0), 152u);
        if (hdr)
            EXPECT_EQ(file->size(), 168u);
        else
            EXPECT_EQ(file->size(), 152u + u64At(*file, 88)); // one Zstandard frame and nothing after it
        EXPECT_EQ(u32At(*file, 12), c.vkFormat);
        EXPECT_EQ(u32At(*file, 44), hdr ? 0u : 2u);
        // With a single level the descriptor starts at 80 + 24 = 104. Its transfer function is
        // byte 14, and its only sample begins at byte 28, with the channel type at 31 and the
        // lower and upper bounds at 36 and 40.
        EXPECT_EQ((*file)[104 + 14], c.transfer);
        EXPECT_EQ((*file)[104 + 31], c.channelType);
        // The bounds are stored as raw bits: for the float format they are the patterns of -1.0f
        // and 1.0f, for the others the full unsigned 32-bit range.
        EXPECT_EQ(u32At(*file, 104 + 36), hdr ? 0xBF800000u : 0u);
        EXPECT_EQ(u32At(*file, 104 + 40), hdr ? 0x3F800000u : 0xFFFFFFFFu);
        expectNativeLayout(*file, hdr);
        // Reads the file back through the engine's reader, so the LDR cases also prove that the
        // stored frame decompresses to the blocks that went in.
        EXPECT_EQ(residentLevels(*file), blockLevels(1, 1, 1));
    }
}

TEST(NativeAstcContainer, FiveByThreeStoresLevelTwoFirstAt200)
{
    const auto file = Ktx2Writer::build(nativeDescription(Ktx2VkFormat::Astc4x4Sfloat, 5, 3), blockLevels(5, 3, 3));
    ASSERT_TRUE(file);
    // Three levels move the first data to 128 + 72 = 200. Levels 2 and 1 hold one block each, 200
    // + 16 = 216 and 216 + 16 = 232, and level 0 holds two blocks, 232 + 32 = 264, which is the
    // file's end. No padding is needed because the sizes are multiples of 8.
    EXPECT_EQ(levelOffset(*file, 2), 200u);
    EXPECT_EQ(levelOffset(*file, 1), 216u);
    EXPECT_EQ(levelOffset(*file, 0), 232u);
    EXPECT_EQ(u64At(*file, 80 + 8), 32u);
    EXPECT_EQ(file->size(), 264u);
    expectNativeLayout(*file, true);
}

TEST(NativeAstcContainer, RefusesKeyValuesAndOtherSchemes)
{
    // Each of the four descriptions breaks one rule of the native layout: key/value data present,
    // HDR compressed, LDR left raw, and a format that is not ASTC. For the last one the scheme is
    // set to none, so that Zstandard is not a second reason to refuse it.
    auto withKeys = nativeDescription(Ktx2VkFormat::Astc4x4Unorm, 4, 4);
    withKeys.keyValues = {{"KTXwriter", "x"}};
    auto hdrZstd = nativeDescription(Ktx2VkFormat::Astc4x4Sfloat, 4, 4);
    hdrZstd.supercompression = Ktx2Supercompression::Zstandard;
    auto ldrRaw = nativeDescription(Ktx2VkFormat::Astc4x4Srgb, 4, 4);
    ldrRaw.supercompression = Ktx2Supercompression::None;
    auto rgba16f = nativeDescription(Ktx2VkFormat::Rgba16Sfloat, 4, 4);
    rgba16f.supercompression = Ktx2Supercompression::None;
    for (const auto& d : {withKeys, hdrZstd, ldrRaw, rgba16f}) {
        std::string error;
        // A refusal has to come back as an empty result together with a message, so that a tool
        // has something to print.
        EXPECT_FALSE(Ktx2Writer::build(d, blockLevels(4, 4, 1), &error));
        EXPECT_FALSE(error.empty());
    }
    // The encoder's and the lightmap cook's layout stays: uncompressed ASTC at 16, key/value data kept.
    Ktx2WriteDescription standard;
    standard.vkFormat = Ktx2VkFormat::Astc4x4Sfloat;
    standard.width = 1;
    standard.height = 1;
    const auto file = Ktx2Writer::build(standard, blockLevels(1, 1, 1));
    ASSERT_TRUE(file);
    EXPECT_EQ(levelOffset(*file, 0), 160u); // 148 up to 16
    EXPECT_EQ(file->size(), 176u);
}

// Both tools write through one layout: each output follows the rule for its own level sizes.
TEST(NativeAstcContainer, TranscoderAndCookerLayoutsAgree)
{
    TempFolder dir;
    fs::copy_file(s_Fixtures / "lm.ktx2", dir / "lm.ktx2");
    fs::copy_file(s_Textures / "etc1s_mips.ktx2", dir / "a.ktx2");
    // Both programs must succeed before their files are read, hence fatal assertions: bytesOf
    // would turn a missing output into an empty vector, and the offsets below are read without a
    // range check.
    ASSERT_EQ(runTool("astc_hdr_cooker", {dir / "lm.ktx2", dir / "hdr.ktx2", "1"}).exitCode, 0);
    ASSERT_EQ(runTool("astc_native_transcoder", {"--jobs", "1", dir / "a.ktx2", dir / "ldr.ktx2"}).exitCode, 0);
    const auto hdr = bytesOf(dir / "hdr.ktx2");
    const auto ldr = bytesOf(dir / "ldr.ktx2");
    {
        SCOPED_TRACE("cooker");
        expectNativeLayout(hdr, true);
    }
    {
        SCOPED_TRACE("transcoder");
        expectNativeLayout(ldr, false);
    }
    // The same level sizes give the same offsets whichever tool wrote them.
    const auto hdrFile = Ktx2Writer::build(nativeDescription(Ktx2VkFormat::Astc4x4Sfloat, 5, 3), blockLevels(5, 3, 3));
    ASSERT_TRUE(hdrFile);
    for (uint32_t l = 0; l < 3; ++l)
        EXPECT_EQ(levelOffset(hdr, l), levelOffset(*hdrFile, l));
}

// ---------------------------------------------------------------- astc_hdr_cooker

TEST(AstcHdrCooker, CooksTheLightmapFixture)
{
    TempFolder dir;
    fs::copy_file(s_Fixtures / "lm.ktx2", dir / "lm.ktx2");
    // Puts a short file where the output goes, so the run has to replace it. The size check
    // further down would fail if these three bytes survived.
    saveBytes(dir / "lm_astc.ktx2", {1, 2, 3}); // replaced
    const auto first = runTool("astc_hdr_cooker", {"lm.ktx2", "lm_astc.ktx2", "2"}, dir.path());
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    // The summary line goes to standard output and is compared whole, including the newline. It
    // reports the threads in use and the quality, which is 98 when no argument gives one.
    EXPECT_EQ(first.output, "5x3 mips=3 threads=2 quality=98\n");
    EXPECT_EQ(first.errors, "");
    const auto bytes = bytesOf(dir / "lm_astc.ktx2");
    ASSERT_GE(bytes.size(), 264u);
    EXPECT_EQ(u32At(bytes, 12), Ktx2VkFormat::Astc4x4Sfloat);
    EXPECT_EQ(levelOffset(bytes, 2), 200u);
    EXPECT_EQ(residentLevels(bytes).size(), 3u);
    EXPECT_FALSE(fs::exists(dir / "lm_astc.ktx2.tmp"));
    // Cooks the same input again with two threads and demands identical bytes, so the output must
    // not depend on how the work was divided or on the output's name.
    const auto second = runTool("astc_hdr_cooker", {"lm.ktx2", "again.ktx2", "2"}, dir.path());
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(bytesOf(dir / "again.ktx2"), bytes);
}

// HDR colour kept, alpha read as 1 whatever the source holds.
TEST(AstcHdrCooker, KeepsHdrColourAndWritesOpaqueAlpha)
{
    TempFolder dir;
    // The source alpha of 0.25 would show up in the decoded block if the cooker kept it. Red lies
    // above 1 to prove that the colour is not clamped to the LDR range.
    const float rgba[4] = {4.0f, 0.5f, 0.25f, 0.25f};
    saveBytes(dir / "in.ktx2", lightmap(4, 4, 1, rgba));
    ASSERT_EQ(runTool("astc_hdr_cooker", {dir / "in.ktx2", dir / "out.ktx2", "1"}).exitCode, 0);
    const auto levels = residentLevels(bytesOf(dir / "out.ktx2"));
    ASSERT_EQ(levels.size(), 1u);
    const auto texels = AstcCodec::decodeToRgbaFloat(levels[0], 4, 4);
    ASSERT_TRUE(texels);
    for (size_t t = 0; t < 16; ++t) {
        // ASTC is lossy, so colour is compared with a tolerance that grows with the value: 0.1 at
        // 4.0, 0.02 at 0.5. Alpha is held much tighter because it must come out as 1.
        EXPECT_NEAR((*texels)[t * 4 + 0], 4.0f, 0.1f);
        EXPECT_NEAR((*texels)[t * 4 + 1], 0.5f, 0.02f);
        EXPECT_NEAR((*texels)[t * 4 + 3], 1.0f, 0.001f);
    }
}

TEST(AstcHdrCooker, ThreadArgumentRules)
{
    // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the
    // expected values usable then.
    const unsigned h = std::max(std::thread::hardware_concurrency(), 1u);
    struct Case {
        std::vector<std::string> extra;
        unsigned threads;
    };
    // The rules under test: without an argument the hardware count capped at 8, 0 raised to 1, and
    // larger requests capped at the hardware count. 4294967297 is 2^32 + 1, so it becomes 1 after
    // the reduction. On a machine with 16 hardware threads the default is 8, while an explicit 16
    // stays 16 and 17 becomes 16.
    const std::vector<Case> cases = {
        {{}, std::min(h, 8u)},
        {{"0"}, 1},
        {{"1"}, 1},
        {{"4294967297"}, 1}, // taken modulo 2^32
        {{std::to_string(h)}, h},
        {{std::to_string(h + 1)}, h},
        {{"2", "98"}, std::min(h, 2u)},
    };
    TempFolder dir;
    saveBytes(dir / "in.ktx2", oneByOneLightmap());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.empty() ? "none" : c.extra[0]);
        std::vector<std::string> args = {dir / "in.ktx2", dir / "out.ktx2"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto run = runTool("astc_hdr_cooker", args);
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "1x1 mips=1 threads=" + std::to_string(c.threads) + " quality=98\n");
        // The thread count must not affect the result's size: one block after the 152 bytes before
        // it.
        EXPECT_EQ(fs::file_size(dir / "out.ktx2"), 168u);
    }
}

TEST(AstcHdrCooker, UsageAndArgumentFailures)
{
    TempFolder dir;
    saveBytes(dir / "in.ktx2", oneByOneLightmap());
    const std::string usage = " <rgba16f.ktx2> <astc_hdr.ktx2> [threads] [quality]\n";
    // The usage line starts with the path under which the program was run, so the expected text
    // builds the same path as runTool does. Changing one without the other breaks this comparison.
    const std::string program = (fs::path(SOLVARIN_BINARY_DIR) / "bin" / "astc_hdr_cooker").string();
    // Two to four arguments are accepted, so none, one and five are the counts tried here. A wrong
    // count exits with 2, while a cook that fails exits with 1.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"a"}, {"a", "b", "1", "2", "3"}}) {
        const auto run = runTool("astc_hdr_cooker", args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.errors, "Usage: " + program + usage);
    }
    struct Case {
        std::string threads;
        std::string quality;
        std::string message;
    };
    // The reported text is that of the failing step itself: the name of the encoder's error code
    // for a quality out of range, and for text that is no number the exception's message, which in
    // libstdc++ is just the function's name. A different standard library would word the last two
    // differently.
    for (const Case& c : {Case{"1", "150", "ASTCENC_ERR_BAD_QUALITY"}, Case{"1", "fine", "stof"},
                          Case{"many", "98", "stoul"}}) {
        SCOPED_TRACE(c.message);
        const auto run = runTool("astc_hdr_cooker", {dir / "in.ktx2", dir / "out.ktx2", c.threads, c.quality});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "ASTC HDR cook failed: " + c.message + "\n");
        // The output did not exist before, so a bad argument must be found before anything is put
        // under its name.
        EXPECT_FALSE(fs::exists(dir / "out.ktx2"));
    }
}

// Every refused input: its message, exit 1, and an existing output left as it was.
TEST(AstcHdrCooker, RefusesBadInputsAndKeepsTheOldOutput)
{
    const std::vector<uint8_t> good = oneByOneLightmap();
    const float rgba[4] = {1, 1, 1, 1};
    const std::vector<uint8_t> twoLevels = lightmap(2, 2, 2, rgba);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    // Takes the vector by value, so the edit changes a copy and the good file can serve the next
    // case.
    auto edit = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        putU32At(b, at, v);
        return b;
    };
    auto edit64 = [](std::vector<uint8_t> b, size_t at, uint64_t v) {
        putU64At(b, at, v);
        return b;
    };
    std::vector<uint8_t> wrongId = good;
    // Spoils the last of the 12 identifier bytes, so a check that compared just the first few
    // would let the file through.
    wrongId[11] = 0;
    // Most cases change one field of a file that would otherwise cook, so the message points at
    // that field. The two cuts sit one byte short of a boundary: 79 of the 80 header bytes, and
    // 103 of the 104 bytes that header and one index entry take. An 8-byte level at size - 7 would
    // end one byte past the file, and a length of 16 is twice what one RGBA16F texel needs.
    const std::vector<Case> cases = {
        {"79 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 79), "input is not KTX2"},
        {"identifier", wrongId, "input is not KTX2"},
        {"vkFormat", edit(good, 12, 98), "input is not linear RGBA16F"},
        {"typeSize", edit(good, 16, 1), "input is not linear RGBA16F"},
        {"cube map", edit(good, 36, 6), "unsupported RGBA16F KTX2 layout"},
        {"array", edit(good, 32, 1), "unsupported RGBA16F KTX2 layout"},
        {"zstd", edit(good, 44, 2), "unsupported RGBA16F KTX2 layout"},
        {"33 levels", edit(good, 40, 33), "unsupported RGBA16F KTX2 layout"},
        {"index past the end", edit(std::vector<uint8_t>(good.begin(), good.begin() + 103), 40, 1),
         "unsupported RGBA16F KTX2 layout"},
        {"odd level offset", edit64(twoLevels, 80 + 24 + 0, levelOffset(twoLevels, 1) + 1),
         "invalid RGBA16F mip payload"},
        {"level past the end", edit64(good, 80, good.size() - 7), "invalid RGBA16F mip payload"},
        {"wrong length", edit64(good, 88, 16), "invalid RGBA16F mip payload"},
    };
    TempFolder dir;
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    saveBytes(dir / "out.ktx2", old);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saveBytes(dir / "in.ktx2", c.bytes);
        // No thread argument is passed; the refusal must come whatever the default is. The output
        // is compared with the old bytes after each case, since the same file is offered again to
        // the next one.
        const auto run = runTool("astc_hdr_cooker", {dir / "in.ktx2", dir / "out.ktx2"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, std::string("ASTC HDR cook failed: ") + c.message + "\n");
        EXPECT_EQ(bytesOf(dir / "out.ktx2"), old);
    }
    const auto missing = runTool("astc_hdr_cooker", {dir / "missing.ktx2", dir / "out.ktx2"});
    EXPECT_EQ(missing.errors, "ASTC HDR cook failed: cannot open input " + std::string(dir / "missing.ktx2") + "\n");
    // A folder gets its own wording, with a note after the path.
    const auto folder = runTool("astc_hdr_cooker", {dir.path().string(), dir / "out.ktx2"});
    EXPECT_EQ(folder.errors, "ASTC HDR cook failed: cannot open input " + dir.path().string() + " (a folder)\n");
    // Just in.ktx2 and out.ktx2 remain after all the refusals, so none left a temporary file.
    EXPECT_EQ(entriesIn(dir.path()), 2u);
}

// A failed publication keeps the old output and leaves no temporary file.
TEST(AstcHdrCooker, FailedWriteKeepsTheOldOutput)
{
    TempFolder dir;
    saveBytes(dir / "in.ktx2", oneByOneLightmap());
    saveBytes(dir / "out.ktx2", {'o', 'l', 'd'});
    // The cooker writes to the output's name plus .tmp and then renames it. A folder of that name
    // makes opening the temporary file fail, which is the first way a publication can go wrong.
    fs::create_directory(dir / "out.ktx2.tmp");
    const auto blocked = runTool("astc_hdr_cooker", {dir / "in.ktx2", dir / "out.ktx2"});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_EQ(blocked.errors, "ASTC HDR cook failed: cannot write output\n");
    EXPECT_EQ(bytesOf(dir / "out.ktx2"), (std::vector<uint8_t>{'o', 'l', 'd'}));

    // The second way: the temporary file can be written, but a file cannot be renamed onto a
    // folder. The subfolder makes the target non-empty, and it must still be there afterwards.
    fs::create_directories(dir / "folder.ktx2/inside");
    const auto rename = runTool("astc_hdr_cooker", {dir / "in.ktx2", dir / "folder.ktx2"});
    EXPECT_EQ(rename.exitCode, 1);
    // Compared as a prefix, because the reason that follows the colon comes from the system. rfind
    // with position 0 matches at the start of the text or not at all.
    EXPECT_EQ(rename.errors.rfind("ASTC HDR cook failed: cannot commit output: ", 0), 0u) << rename.errors;
    EXPECT_TRUE(fs::is_directory(dir / "folder.ktx2/inside"));
    EXPECT_FALSE(fs::exists(dir / "folder.ktx2.tmp"));

    // The cooker does not create a missing parent folder, in contrast to the transcoder, which
    // makes sub for sub/new.ktx2.
    const auto noFolder = runTool("astc_hdr_cooker", {dir / "in.ktx2", dir / "none/out.ktx2"});
    EXPECT_EQ(noFolder.errors, "ASTC HDR cook failed: cannot write output\n");
    EXPECT_FALSE(fs::exists(dir / "none"));
}

// ---------------------------------------------------------------- astc_native_transcoder

// A source whose levels are already native ASTC (as the texture encoder writes them) has nothing to
// transcode, and one whose descriptor names a Basis payload under a native vkFormat holds no ASTC: both are
// refused as unsupported and nothing is written.
TEST(AstcNativeTranscoder, RefusesSourcesThatAreAlreadyNativeOrDisagreeWithTheirDescriptor)
{
    TempFolder dir;
    fs::copy_file(s_Fixtures / "a.ktx2", dir / "a.ktx2");
    fs::copy_file(s_Fixtures / "b.ktx2", dir / "b.ktx2");
    // A UASTC file relabelled with a native ASTC format. Just vkFormat changes, so the descriptor
    // still names the Basis payload and the two disagree.
    auto uastc157 = bytesOf(s_Textures / "uastc_raw.ktx2");
    putU32At(uastc157, 12, Ktx2VkFormat::Astc4x4Unorm);
    saveBytes(dir / "c.ktx2", uastc157);
    const auto run = runTool("astc_native_transcoder",
                             {"--jobs", "2", "a.ktx2", "a_out.ktx2", "b.ktx2", "b_out.ktx2", "c.ktx2", "c_out.ktx2"},
                             dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    std::vector<std::string> lines;
    std::istringstream in(run.errors);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Two workers may finish in either order, so the lines are sorted and the test checks which
    // messages appear, not their sequence. The order is checked in ReportsEveryFailedPairInOrder.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "unsupported source a.ktx2: vkFormat 158 is already native",
                         "unsupported source b.ktx2: vkFormat 157 is already native",
                         "unsupported source c.ktx2: vkFormat 157 disagrees with its descriptor, which names a UASTC "
                         "payload (colour model 166)"}))
        << run.errors;
    for (const char* out : {"a_out.ktx2", "b_out.ktx2", "c_out.ktx2"})
        EXPECT_FALSE(fs::exists(dir / out)) << out;
}

// Each stored level is its blocks compressed at Zstandard level 6, the level the format fixes. Small levels
// compress alike at every level, so the source holds 64 KB of repeated, varied blocks where levels 5, 6 and 7
// give different frames.
TEST(AstcNativeTranscoder, StoresEachLevelAsOneFrameAtZstandardLevelSix)
{
    TempFolder dir;
    // The one-level raw UASTC reference file grown to 256 x 256, its level tiled from its own 64 blocks in
    // a varied order.
    std::vector<uint8_t> source = bytesOf(s_Textures / "uastc_raw.ktx2");
    // The edits below rely on both facts: one level, so nothing follows its data that would be
    // lost in the cut, and no supercompression, so blocks can be copied as plain 16-byte units.
    ASSERT_EQ(u32At(source, 40), 1u);
    ASSERT_EQ(u32At(source, 44), 0u);
    const size_t levelAt = size_t(u64At(source, 80));
    // Taken as a separate copy before the level is cut off, since the source vector is shortened
    // and then grows, which may move its storage.
    const std::vector<uint8_t> palette(source.begin() + long(levelAt), source.begin() + long(levelAt + 64 * 16));
    source.resize(levelAt);
    // A fixed start makes the block order the same in every run. The step is a linear congruential
    // generator that wraps modulo 2^32.
    uint32_t state = 1;
    const auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (size_t block = 0; block < 64 * 64; ++block) {
        // The top 6 bits choose one of the 64 blocks; low bits of such a generator repeat with
        // short periods. The first step gives 1015568748, which shifted right by 26 is 15, so the
        // first block copied starts at byte 240 of the palette.
        const size_t pick = size_t(next() >> 26) * 16;
        source.insert(source.end(), palette.begin() + long(pick), palette.begin() + long(pick + 16));
    }
    // The header must follow the new data: 256 x 256 texels are 64 x 64 blocks of 16 bytes, 65536
    // in all. Stored and uncompressed length are equal because the level is raw.
    putU32At(source, 20, 256);
    putU32At(source, 24, 256);
    putU64At(source, 80 + 8, 64 * 64 * 16);
    putU64At(source, 80 + 16, 64 * 64 * 16);
    saveBytes(dir / "in.ktx2", source);
    const auto basis = BasisTranscoder::open(source);
    ASSERT_TRUE(basis) << basis.error();
    // The expected blocks come from the engine's transcoder run here on the same source, so the
    // comparison below concerns the compression alone.
    const auto blocks = basis->transcodeAstc4x4(0);
    ASSERT_TRUE(blocks) << blocks.error();

    const auto run = runTool("astc_native_transcoder", {"--jobs", "1", "in.ktx2", "out.ktx2"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    const auto out = bytesOf(dir / "out.ktx2");
    ASSERT_EQ(u32At(out, 40), 1u);
    const uint64_t at = levelOffset(out, 0), length = u64At(out, 80 + 8);
    ASSERT_LE(at + length, out.size());
    // Compresses the expected blocks into a buffer of the worst-case size and cuts it to the
    // length that ZSTD_compress returns. Zstandard does not promise equal bytes across library
    // versions, so the comparison assumes that tool and test use the same one.
    const auto frame = [&](int level) {
        std::vector<uint8_t> bytes(ZSTD_compressBound(blocks->size()));
        bytes.resize(ZSTD_compress(bytes.data(), bytes.size(), blocks->data(), blocks->size(), level));
        return bytes;
    };
    // The levels either side give other frames, so the comparison tells them apart.
    ASSERT_NE(frame(5), frame(6));
    ASSERT_NE(frame(7), frame(6));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + long(at), out.begin() + long(at + length)), frame(6));
}

// The Basis Universal reference files: every level transcoded, sRGB or linear kept.
TEST(AstcNativeTranscoder, TranscodesTheBasisReferenceFiles)
{
    const fs::path textures = fs::path(SOLVARIN_FIXTURES_DIR) / "textures";
    TempFolder dir;
    // Covers both Basis payloads, ETC1S and UASTC, with and without mip levels, alpha and odd
    // sizes, and UASTC both raw and under Zstandard.
    for (const std::string name : {"etc1s_opaque", "etc1s_alpha", "etc1s_mips", "etc1s_odd", "uastc_raw", "uastc_zstd",
                                   "uastc_mips", "uastc_odd", "uastc_modes"}) {
        SCOPED_TRACE(name);
        fs::copy_file(textures / (name + ".ktx2"), dir / (name + ".ktx2"));
        const auto run = runTool("astc_native_transcoder", {"--jobs", "2", name + ".ktx2", name + "_out.ktx2"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "Transcoded 1 legacy KTX2 texture(s) to native ASTC.\n");
        const auto source = bytesOf(dir / (name + ".ktx2"));
        const auto basis = BasisTranscoder::open(source);
        const auto out = bytesOf(dir / (name + "_out.ktx2"));
        expectNativeLayout(out, false);
        EXPECT_EQ(u32At(out, 12), basis->srgb() ? Ktx2VkFormat::Astc4x4Srgb : Ktx2VkFormat::Astc4x4Unorm);
        // The descriptor moves with the level count, as it follows the index: with three levels it
        // starts at 80 + 72 = 152 and its transfer function is at 166. It has to agree with the
        // sRGB or linear format checked in the line before.
        EXPECT_EQ(out[80 + 24 * u32At(out, 40) + 14], basis->srgb() ? 2 : 1);
        EXPECT_EQ(u32At(out, 20), basis->header().pixelWidth);
        EXPECT_EQ(u32At(out, 24), basis->header().pixelHeight);
        const auto levels = residentLevels(out);
        // Fatal, because the loop below indexes levels by the source's count.
        ASSERT_EQ(levels.size(), basis->levelCount());
        // The reader has undone the Zstandard step, so the levels are compared as ASTC blocks with
        // what the engine makes of the source directly.
        for (uint32_t level = 0; level < basis->levelCount(); ++level)
            EXPECT_EQ(levels[level], basis->transcodeAstc4x4(level).value()) << "level " << level;
    }
}

// A bad Basis source is one message naming the file and the fault; the other pairs are converted.
TEST(AstcNativeTranscoder, BadBasisSourcesNameTheirFault)
{
    const fs::path textures = fs::path(SOLVARIN_FIXTURES_DIR) / "textures";
    const auto good = bytesOf(textures / "etc1s_mips.ktx2");
    // Header field 64 is the offset of the supercompression global data, which holds the ETC1S
    // codebooks and one description per image.
    const size_t sgd = size_t(u64At(good, 64));
    auto edit = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        putU32At(b, at, v);
        return b;
    };
    // Level 0 is stored last in the file, so dropping three bytes from the end cuts into it and no
    // other level.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + long(good.size() - 3));
    // The global data opens with a 20-byte header, followed by the image descriptions. The byte
    // length of the first image's colour slice lies 8 bytes into its description; claiming 2 bytes
    // leaves a slice too short to decode.
    std::vector<uint8_t> shortSlice = edit(good, sgd + 20 + 8, 2);
    const auto cube = bytesOf(textures / "etc1s_cube.ktx2");
    // A UASTC block of the reserved mode code, and a Zstandard level cut short.
    auto reserved = bytesOf(textures / "uastc_raw.ktx2");
    // Changes the first byte of block 3, 3 * 16 bytes into the level, so the message must give
    // that block's number. The other blocks stay valid.
    reserved[size_t(u64At(reserved, 80)) + 3 * 16] = 0x45;
    auto cutFrame = bytesOf(textures / "uastc_zstd.ktx2");
    // Shortens the stored length by 8 without removing bytes, so the frame ends early while the
    // file stays whole. Writing the low 32 bits is enough for a length this small.
    putU32At(cutFrame, 80 + 8, uint32_t(u64At(cutFrame, 80 + 8) - 8));
    struct Case {
        std::vector<uint8_t> bytes;
        std::string message;
    };
    // The position in this list sets the file names bad0, bad1 and so on, and the messages have
    // them written in. A new case belongs at the end, or the later names must be changed.
    // \"unsupported source\" is said of files refused by their headers, \"ASTC transcode failed\"
    // of data that breaks while being decoded.
    const std::vector<Case> cases = {
        {truncated, "unsupported source bad0.ktx2: level 0 overruns the file"},
        {edit(good, 40, 9), "unsupported source bad1.ktx2: level count 9 does not match the size 32x32"},
        {shortSlice, "ASTC transcode failed bad2.ktx2: level 0: colour slice: slice is truncated"},
        {cube, "unsupported source bad3.ktx2: cube maps are not supported"},
        {reserved, "ASTC transcode failed bad4.ktx2: level 0: block 3 is not a valid UASTC block"},
        {cutFrame, "ASTC transcode failed bad5.ktx2: level 0: Zstandard data does not decode to the level's size"},
    };
    TempFolder dir;
    saveBytes(dir / "good.ktx2", good);
    std::vector<std::string> args = {"--jobs", "1"};
    for (size_t i = 0; i < cases.size(); ++i) {
        saveBytes(dir / ("bad" + std::to_string(i) + ".ktx2"), cases[i].bytes);
        args.insert(args.end(), {"bad" + std::to_string(i) + ".ktx2", "out" + std::to_string(i) + ".ktx2"});
    }
    // The good pair comes after the bad ones, so its output proves that earlier failures do not
    // stop the run.
    args.insert(args.end(), {"good.ktx2", "good_out.ktx2"});
    const auto run = runTool("astc_native_transcoder", args, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    std::istringstream lines(run.errors);
    std::string line;
    for (size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << run.errors;
        // A prefix match, so a message may go on with more detail.
        EXPECT_EQ(line.rfind(cases[i].message, 0), 0u) << line;
        EXPECT_FALSE(fs::exists(dir / ("out" + std::to_string(i) + ".ktx2")));
        EXPECT_FALSE(fs::exists(dir / ("out" + std::to_string(i) + ".ktx2.tmp")));
    }
    // One line per bad source: anything more, such as a second message for the same file or one
    // for the good pair, fails here.
    EXPECT_FALSE(std::getline(lines, line)) << line;
    EXPECT_FALSE(residentLevels(bytesOf(dir / "good_out.ktx2")).empty());
}

// An array of two layers or more is refused as a source; a header that counts one layer is a plain texture.
TEST(AstcNativeTranscoder, BasisArraysOfTwoLayersOrMoreAreUnsupported)
{
    const auto single = bytesOf(s_Textures / "uastc_raw.ktx2");
    ASSERT_EQ(u32At(single, 40), 1u);
    const uint64_t offset = u64At(single, 80), length = u64At(single, 88);
    // The layered copies are made by appending to the file, which extends the level only because
    // its data comes last.
    ASSERT_EQ(offset + length, single.size()) << "the one level ends the file";
    // Every layer of the level repeats the first one's blocks.
    auto layered = [&](uint32_t layers) {
        std::vector<uint8_t> b = single;
        for (uint32_t layer = 1; layer < layers; ++layer)
            b.insert(b.end(), single.begin() + long(offset), single.end());
        putU32At(b, 32, layers);
        putU64At(b, 88, length * std::max(layers, 1u));
        putU64At(b, 96, length * std::max(layers, 1u));
        return b;
    };
    struct Case {
        uint32_t layers;
        const char* error;
    };
    const Case cases[] = {{1, ""}, {2, "unsupported source in.ktx2: texture arrays are not supported\n"},
        {3, "unsupported source in.ktx2: texture arrays are not supported\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers);
        // A fresh folder for each case, so an output seen below cannot stem from the case before.
        TempFolder dir;
        saveBytes(dir / "in.ktx2", layered(c.layers));
        const auto run = runTool("astc_native_transcoder", {"--jobs", "1", "in.ktx2", "out.ktx2"}, dir.path());
        EXPECT_EQ(run.errors, c.error);
        // The expected message decides the rest: a case that has one must exit with 1 and write
        // nothing.
        EXPECT_EQ(run.exitCode, *c.error ? 1 : 0);
        EXPECT_EQ(fs::exists(dir / "out.ktx2"), !*c.error);
    }
}

TEST(AstcNativeTranscoder, UsageAndDuplicateOutputs)
{
    TempFolder dir;
    // Already native, so this file would be refused with exit code 1 if it were opened. Exit code
    // 2 below therefore shows that the arguments are judged before the work starts.
    fs::copy_file(s_Fixtures / "b.ktx2", dir / "b.ktx2");
    const std::string usage = "usage: astc_native_transcoder --jobs N input output [input output ...]\n";
    struct Case {
        std::vector<std::string> args;
        std::string errors;
    };
    // The last case names one output as o.ktx2 and as ./o.ktx2: the two are recognised as the same
    // file, and the message repeats the second spelling as given. Two pairs writing one file would
    // otherwise race.
    const std::vector<Case> cases = {
        {{}, usage},
        {{"--jobs", "2"}, usage},
        {{"--job", "2", "b.ktx2", "o.ktx2"}, usage},
        {{"--jobs", "2", "b.ktx2"}, ""},
        {{"--jobs", "2", "b.ktx2", "o.ktx2", "b.ktx2"}, ""},
        {{"--jobs", "2", "b.ktx2", "o.ktx2", "b.ktx2", "./o.ktx2"}, "duplicate output ./o.ktx2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        const auto run = runTool("astc_native_transcoder", c.args, dir.path());
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, c.errors);
        // Just the input is left, so a rejected command line wrote no output, not even for the
        // complete pairs it contained.
        EXPECT_EQ(entriesIn(dir.path()), 1u);
    }
}

TEST(AstcNativeTranscoder, JobCountsBelowOneRunOneWorker)
{
    TempFolder dir;
    fs::copy_file(s_Textures / "etc1s_mips.ktx2", dir / "b.ktx2");
    // Zero, a negative number and text that is no number must still run the pairs; 16 is more
    // workers than there are pairs. The worker count itself is not visible from outside, so the
    // test checks that the work was finished.
    for (const char* jobs : {"0", "-3", "many", "16"}) {
        SCOPED_TRACE(jobs);
        const auto run = runTool("astc_native_transcoder",
                                 {"--jobs", jobs, "b.ktx2", "x.ktx2", "b.ktx2", "y.ktx2", "b.ktx2", "z.ktx2"}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "Transcoded 3 legacy KTX2 texture(s) to native ASTC.\n");
        // Every pair converted, not only counted.
        for (const char* output : {"x.ktx2", "y.ktx2", "z.ktx2"}) {
            ASSERT_TRUE(fs::exists(dir / output)) << output;
            EXPECT_FALSE(residentLevels(bytesOf(dir / output)).empty()) << output;
            // Removes the outputs so the next job count has to write its own.
            fs::remove(dir / output);
        }
    }
}

// Every failed pair is reported, in order; the others are still written; no success line.
TEST(AstcNativeTranscoder, ReportsEveryFailedPairInOrder)
{
    const auto good = bytesOf(s_Textures / "etc1s_mips.ktx2");
    const auto native = bytesOf(s_Fixtures / "b.ktx2");
    const auto hdr = *Ktx2Writer::build(nativeDescription(Ktx2VkFormat::Astc4x4Sfloat, 1, 1), blockLevels(1, 1, 1));
    // Spoils the first byte of the identifier; the cooker's test spoils the last one.
    std::vector<uint8_t> wrongId = good;
    wrongId[0] = 0;
    // With vkFormat 0 the file no longer counts as native, so the check moves on to the
    // descriptor, which still names ASTC, colour model 162.
    std::vector<uint8_t> notBasis = native; // vkFormat 0 over an ASTC descriptor, BasisLZ
    putU32At(notBasis, 12, 0);
    putU32At(notBasis, 44, 1);
    std::vector<uint8_t> uastcHdr = bytesOf(s_Textures / "uastc_raw.ktx2");
    // Header field 48 is the descriptor's offset; the colour model follows the 4-byte total size
    // and the first 8 bytes of the basic block. The same byte is set to 0 for the case after this
    // one.
    uastcHdr[size_t(u32At(uastcHdr, 48)) + 4 + 8] = 167;
    std::vector<uint8_t> noModel = bytesOf(s_Textures / "uastc_raw.ktx2");
    noModel[size_t(u32At(noModel, 48)) + 4 + 8] = 0;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message;
        const char* reason = "";
    };
    const std::vector<Case> cases = {
        {"empty", {}, "unsupported source ", ": the file is empty"},
        {"79 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 79), "unsupported source ",
            ": the header ends after 79 of its 80 bytes"},
        {"identifier", wrongId, "unsupported source ", ": no KTX2 identifier"},
        {"basis", notBasis, "unsupported source ", ": data format descriptor names neither ETC1S nor UASTC (colour model 162)"},
        {"native", native, "unsupported source ", ": vkFormat 157 is already native"},
        {"hdr", hdr, "unsupported source ", ": vkFormat 1000066000 is already native"},
        {"rgba16f", oneByOneLightmap(), "unsupported source ", ": vkFormat 97 is already native"},
        {"uastc hdr", uastcHdr, "unsupported source ", ": HDR payloads are not supported"},
        {"no colour model", noModel, "unsupported source ",
            ": data format descriptor names neither ETC1S nor UASTC (colour model 0)"},
    };
    TempFolder dir;
    saveBytes(dir / "good.ktx2", good);
    std::vector<std::string> args = {"--jobs", "1"};
    std::string expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string in = "bad" + std::to_string(i) + ".ktx2";
        saveBytes(dir / in, cases[i].bytes);
        args.insert(args.end(), {in, "out" + std::to_string(i) + ".ktx2"});
        // The expected text grows in the order in which the pairs are passed, and with one job it
        // must match exactly. The file name stands between the two parts of the message, so they
        // are kept apart in Case.
        expected += cases[i].message + in + cases[i].reason + "\n";
        // Places the good pair in the middle, between bad3 and bad4, so it has failures on both
        // sides.
        if (i == 3)
            args.insert(args.end(), {"good.ktx2", "good_out.ktx2"});
    }
    // A file that cannot be read has its own message, without the words used for refused sources.
    args.insert(args.end(), {"missing.ktx2", "never.ktx2"});
    expected += "cannot read missing.ktx2\n";
    const auto run = runTool("astc_native_transcoder", args, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, expected);
    EXPECT_TRUE(fs::exists(dir / "good_out.ktx2"));
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_FALSE(fs::exists(dir / ("out" + std::to_string(i) + ".ktx2"))) << cases[i].name;
}

TEST(AstcNativeTranscoder, RewritesAnInputInPlaceAndKeepsOutputsOnFailure)
{
    TempFolder dir;
    const auto source = bytesOf(s_Textures / "etc1s_mips.ktx2");
    saveBytes(dir / "a.ktx2", source);
    // Input and output are the same file, so the tool must have read the source before it replaces
    // it. The single entry counted at the end of this part shows that the temporary file is gone.
    const auto inPlace = runTool("astc_native_transcoder", {"--jobs", "1", "a.ktx2", "a.ktx2"}, dir.path());
    EXPECT_EQ(inPlace.exitCode, 0) << inPlace.errors;
    const auto rewritten = bytesOf(dir / "a.ktx2");
    expectNativeLayout(rewritten, false);
    const auto basis = BasisTranscoder::open(source);
    ASSERT_TRUE(basis) << basis.error();
    const auto levels = residentLevels(rewritten);
    ASSERT_EQ(levels.size(), basis->levelCount());
    EXPECT_EQ(levels.front(), basis->transcodeAstc4x4(0).value());
    EXPECT_EQ(entriesIn(dir.path()), 1u);

    // Restores the Basis source: after the first run a.ktx2 is native ASTC and would be refused in
    // each pair below.
    saveBytes(dir / "a.ktx2", source);
    saveBytes(dir / "old.ktx2", {'o', 'l', 'd'});
    // Blocks the temporary name of the first pair, while the non-empty folder made next defeats
    // the rename of the second. The third pair has nothing in its way and must succeed.
    fs::create_directory(dir / "old.ktx2.tmp");
    fs::create_directories(dir / "folder.ktx2/inside");
    const auto run = runTool("astc_native_transcoder",
                             {"--jobs", "2", "a.ktx2", "old.ktx2", "a.ktx2", "folder.ktx2", "a.ktx2", "sub/new.ktx2"},
                             dir.path());
    EXPECT_EQ(run.exitCode, 1);
    // Searches for the message instead of comparing the whole text, as two jobs may report in
    // either order.
    EXPECT_EQ(run.errors.find("cannot write old.ktx2.tmp\n") != std::string::npos, true) << run.errors;
    EXPECT_EQ(run.errors.find("rename failed folder.ktx2\n") != std::string::npos, true) << run.errors;
    EXPECT_EQ(bytesOf(dir / "old.ktx2"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_TRUE(fs::is_directory(dir / "folder.ktx2/inside"));
    EXPECT_FALSE(fs::exists(dir / "folder.ktx2.tmp"));
    EXPECT_TRUE(fs::exists(dir / "sub/new.ktx2")); // parent folders are made
}

// ---------------------------------------------------------------- embedded_texture_dumper

TEST(EmbeddedTextureDumper, DumpsTheGltfImagesUnderTheirCacheNames)
{
    TempFolder dir;
    fs::copy_file(s_Fixtures / "model.gltf", dir / "model.gltf");
    fs::create_directory(dir / "root");
    // Canonical, because the temp folder may be reached through a symbolic link, and the key
    // hashes the path as text: another spelling of the same place would give another name.
    const std::string absolute = fs::weakly_canonical(dir.path() / "model.gltf").string();
    struct Case {
        std::string root;
        std::string part;
    };
    // The key holds the model's path relative to the asset root, which may climb out of the root
    // with \"..\". Without a root it holds the absolute path. The three roots thus give the same
    // images three different sets of names.
    for (const Case& c : {Case{".", "model.gltf"}, Case{"", absolute}, Case{"root", "../model.gltf"}}) {
        SCOPED_TRACE(c.root);
        // Clears the files of the previous root, which have other names and would spoil the count
        // at the end.
        fs::remove_all(dir / "out");
        const auto run = runTool("embedded_texture_dumper", {"model.gltf", "out", c.root}, dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "Extracted 2 embedded texture(s).\n");
        const auto png = bytesOf(dir.path() / "out" / embeddedName(c.part + "#embedded:0.png", ".png"));
        const auto jpg = bytesOf(dir.path() / "out" / embeddedName(c.part + "#embedded:1.jpg", ".jpg"));
        // A wrong name reads as an empty vector and stops the test here, before the signature
        // bytes are indexed.
        ASSERT_GE(png.size(), 8u);
        ASSERT_GE(jpg.size(), 2u);
        EXPECT_EQ(png[1], 'P');
        EXPECT_EQ(jpg[0], 0xFF);
        EXPECT_EQ(jpg[1], 0xD8);
        // Both are the embedded bytes unchanged: their base64 is the model's data URI.
        const std::string model = readFile(dir / "model.gltf");
        // The closing quote is part of the search, so the dumped bytes must match the data URI to
        // its end; a truncated file could otherwise match as a prefix.
        EXPECT_NE(model.find("image/png;base64," + base64(std::string(png.begin(), png.end())) + "\""), std::string::npos);
        EXPECT_NE(model.find("image/jpeg;base64," + base64(std::string(jpg.begin(), jpg.end())) + "\""), std::string::npos);
        EXPECT_EQ(entriesIn(dir / "out"), 2u);
    }
}

TEST(EmbeddedTextureDumper, HintsChannelOrdersAndSkippedEntries)
{
    TempFolder dir;
    fs::copy_file(s_Fixtures / "textures.assbin", dir / "textures.assbin");
    const auto run = runTool("embedded_texture_dumper", {"textures.assbin", "out", "."}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "Extracted 6 embedded texture(s).\n");
    EXPECT_EQ(entriesIn(dir / "out"), 6u); // dds, ktx2, no hint and no texels are skipped
    // Keys use the texture's index in the model. Skipped entries keep their numbers, which is why
    // 9 occurs although six files are written.
    const std::string part = "textures.assbin#embedded:";
    // The key keeps the hint as the model spells it, jpeg, while the file gets the extension .jpg.
    const auto jpg = bytesOf(dir / ("out/" + embeddedName(part + "0.jpeg", ".jpg")));
    ASSERT_GE(jpg.size(), 2u);
    EXPECT_EQ(jpg[0], 0xFF);
    EXPECT_TRUE(fs::exists(dir / ("out/" + embeddedName(part + "9.png", ".png"))));

    struct Case {
        std::string key;
        size_t texels;
        uint8_t seed;
        int order[4]; // source byte of r, g, b, a; -1: 0 for colour, 255 for alpha
    };
    // Raw texels are written as PNG with their channels sorted into r, g, b, a. For bgra8888 with
    // seed 5 the first texel is 5, 42, 79, 116 in the model and must be read back as 79, 42, 5,
    // 116. Key 6 carries no channel order and becomes opaque black.
    const std::vector<Case> cases = {
        {"3.rgba8888", 4, 4, {0, 1, 2, 3}},
        {"4.bgra8888", 2, 5, {2, 1, 0, 3}},
        {"5.argb8888", 1, 6, {1, 2, 3, 0}},
        {"6", 1, 7, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto file = bytesOf(dir / ("out/" + embeddedName(part + c.key, ".png")));
        auto image = Rgba8Image::decode(file, false, {});
        ASSERT_TRUE(image) << image.error();
        const auto source = fixturePattern(c.texels, c.seed);
        // Fatal, since the loop below reads as many texels as the case names from the decoded
        // image.
        ASSERT_EQ(size_t(image->width()) * image->height(), c.texels);
        for (size_t t = 0; t < c.texels; ++t)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(image->pixels()[t * 4 + ch],
                          c.order[ch] >= 0 ? source[t * 4 + c.order[ch]] : (ch == 3 ? 255 : 0));
    }
}

TEST(EmbeddedTextureDumper, UnwritableTextureIsSkippedAndRunsAgainToTheSameNames)
{
    TempFolder dir;
    fs::copy_file(s_Fixtures / "textures.assbin", dir / "textures.assbin");
    const std::string blocked = embeddedName("textures.assbin#embedded:3.rgba8888", ".png");
    // A non-empty folder under the exact name of one output, so that file cannot be put in place.
    fs::create_directories(dir / ("out/" + blocked + "/inside"));
    // The second pass finds the files of the first. The count stays at six, so the same names were
    // used again and the existing files did not hinder the run.
    for (int pass = 0; pass < 2; ++pass) {
        const auto run = runTool("embedded_texture_dumper", {"textures.assbin", "out", "."}, dir.path());
        // A texture that cannot be written lowers the count in the summary but is no error: the
        // exit code stays 0 and nothing is reported.
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "Extracted 5 embedded texture(s).\n");
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(entriesIn(dir / "out"), 6u); // five files and the folder, no temporary left
        EXPECT_TRUE(fs::is_directory(dir / ("out/" + blocked + "/inside")));
    }
}

TEST(EmbeddedTextureDumper, UsageAndMissingModel)
{
    TempFolder dir;
    const std::string usage = "Usage: embedded_texture_dumper <model-path> <output-dir> <asset-root>\n";
    // Exactly three arguments are required; none, two and four are tried. This program exits with
    // 1 for wrong usage, where the two ASTC tools exit with 2.
    for (const auto& args : std::vector<std::vector<std::string>>{{}, {"m", "out"}, {"m", "out", ".", "x"}}) {
        const auto run = runTool("embedded_texture_dumper", args, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errors, usage);
    }
    const auto missing = runTool("embedded_texture_dumper", {"missing.gltf", "out", "."}, dir.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.errors, "Assimp failed to load model: missing.gltf\n");
    // The output folder was named but must not appear: a model that fails to load leaves nothing
    // on disk.
    EXPECT_EQ(entriesIn(dir.path()), 0u);
}
