/*
 * Holds the vertex codec to stored reference blocks, to blocks written by the meshoptimizer
 * library and to damaged or made-up input. Fixtures supply raw vertices with their encoded forms,
 * so encoding is compared byte for byte and decoding must restore the exact source. Nearly every
 * decode goes through one helper that also runs the check and the scalar decoder and demands the
 * same verdict from all three. An empty string means success and any other text is the reason for
 * refusal.
 */
#include "Serialization/Cooked/VertexCodec.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

using namespace Solvarin;

namespace {

const std::filesystem::path kCodecFixtures
    = std::filesystem::path(SOLVARIN_FIXTURES_DIR) / "Meshes" / "VertexCodec";

// A missing file is reported with its name and gives an empty vector. EXPECT is used because
// ASSERT returns without a value, which a function with a result does not allow.
std::vector<uint8_t> codecFixtureBytes(const std::string& name)
{
    std::ifstream in(kCodecFixtures / name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// The vertices are raw bytes, count records of size bytes each, with no padding between them;
// loading checks that the product matches the file length.
struct CodecFixture {
    std::string name;
    size_t count;
    size_t size;
    std::vector<uint8_t> vertices;
};

// Keeps the order of the manifest, and tests depend on it: the first fixture is the one encoded at
// other levels and damaged, and the last must be the one with an XOR block.
std::vector<CodecFixture> codecFixtures()
{
    std::ifstream in(kCodecFixtures / "fixtures.json");
    const nlohmann::json manifest = nlohmann::json::parse(in);
    std::vector<CodecFixture> out;
    for (const auto& f : manifest.at("fixtures")) {
        CodecFixture fixture {f.at("name"), f.at("count"), f.at("size"), {}};
        fixture.vertices = codecFixtureBytes(fixture.name + ".vertices");
        EXPECT_EQ(fixture.vertices.size(), fixture.count * fixture.size) << fixture.name;
        out.push_back(std::move(fixture));
    }
    return out;
}

// Decodes into a buffer of exactly count * size bytes; the error, or empty.
// check, which walks the block without decoding, and the scalar decoder
// must say the same.
std::string decodeCodecBlock(
    std::vector<uint8_t>& out, const std::vector<uint8_t>& block, size_t count, size_t size)
{
    // The filler is not zero, so a byte the decoder forgot to write does not pass for a decoded
    // zero.
    out.assign(count * size, 0xcd);
    // A heap copy of exactly the block's bytes, so that a sanitizer build sees any read past it.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[std::max<size_t>(block.size(), 1)]);
    std::copy(block.begin(), block.end(), exact.get());
    const std::string problem = VertexCodec::decode(out.data(), count, size, exact.get(), block.size());
    // The argument order differs from decode: check takes the vertex size before the count, decode
    // the count before the size. Both are plain integers, so a swap would compile.
    EXPECT_EQ(VertexCodec::check(exact.get(), block.size(), size, count), problem);
    // The scalar path decodes the same bytes and refuses with the same line.
    std::vector<uint8_t> scalar(count * size, 0xcd);
    EXPECT_EQ(VertexCodec::decode(scalar.data(), count, size, exact.get(), block.size(), true), problem);
    // Outputs are compared only when decoding succeeded; after a refusal the contents of the
    // buffers are left open.
    EXPECT_TRUE(!problem.empty() || scalar == out);
    return problem;
}

} // namespace

TEST(VertexCodec, EncoderMatchesTheReferenceAndBothVersionsDecodeExactly)
{
    const auto all = codecFixtures();
    // Without a minimum, an empty manifest would let the loop pass having tested nothing.
    ASSERT_GE(all.size(), 5u);
    for (const CodecFixture& f : all) {
        SCOPED_TRACE(f.name);
        const auto v1 = codecFixtureBytes(f.name + ".v1.bin");
        const auto v0 = codecFixtureBytes(f.name + ".v0.bin");
        ASSERT_EQ(v1[0], 0xa1);
        ASSERT_EQ(v0[0], 0xa0);
        // The last two arguments are the format version and the level, here version 1 at level 2.
        // Equality is on the encoded bytes, so even a valid but different encoding fails.
        EXPECT_EQ(VertexCodec::encode(f.vertices.data(), f.count, f.size, 1, 2), v1);
        EXPECT_EQ(VertexCodec::encode(f.vertices.data(), f.count, f.size, 0), v0);
        for (const auto* block : {&v1, &v0}) {
            std::vector<uint8_t> decoded;
            EXPECT_EQ(decodeCodecBlock(decoded, *block, f.count, f.size), "");
            EXPECT_EQ(decoded, f.vertices);
        }
    }

    // Levels 0 and 1, and a level 3 block whose channels are XOR deltas with rotations (read only).
    const CodecFixture& first = all.front();
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(VertexCodec::encode(first.vertices.data(), first.count, first.size, 1, level),
            codecFixtureBytes(first.name + ".v1-level" + std::to_string(level) + ".bin"));
    }
    const CodecFixture& xorFixture = all.back();
    ASSERT_EQ(xorFixture.name, "signed_noise");
    const auto level3 = codecFixtureBytes(xorFixture.name + ".v1-level3.bin");
    // A version 1 block ends with one mode byte per four bytes of vertex. The low four bits choose
    // the kind of delta and the high bits hold the rotation, so the mask turns 0x32 into 2, for
    // example. Asserting this first makes sure the decode below really takes the XOR path.
    ASSERT_EQ(level3.end()[-2] & 15, 2); // both channels use XOR
    ASSERT_EQ(level3.end()[-1] & 15, 2);
    std::vector<uint8_t> decoded;
    EXPECT_EQ(decodeCodecBlock(decoded, level3, xorFixture.count, xorFixture.size), "");
    EXPECT_EQ(decoded, xorFixture.vertices);
}

TEST(VertexCodec, ReadsWhatDebiansEncoderWrites)
{
    // Files cooked until now hold version 0 blocks from meshoptimizer 0.18.
    for (const CodecFixture& f : codecFixtures()) {
        SCOPED_TRACE(f.name);
        // The bound is the worst case for this count and size; the buffer is then cut to the
        // length the encoder returns, because the decoder refuses a block with bytes left over.
        std::vector<uint8_t> block(meshopt_encodeVertexBufferBound(f.count, f.size));
        block.resize(
            meshopt_encodeVertexBuffer(block.data(), block.size(), f.vertices.data(), f.count, f.size));
        // Pins the format the linked library writes, so that a library with another default stops
        // the test instead of quietly leaving version 0 uncovered.
        ASSERT_EQ(block[0], 0xa0);
        std::vector<uint8_t> decoded;
        EXPECT_EQ(decodeCodecBlock(decoded, block, f.count, f.size), "");
        EXPECT_EQ(decoded, f.vertices);
    }
}

TEST(VertexCodec, EdgeCountsRoundTrip)
{
    // One vertex, a group and one more, a block and one more (stride 80: 96 per block).
    std::vector<uint8_t> source(97 * 80);
    // A fixed pattern that keeps changing along the buffer: byte 40 is 280 ^ 1 = 281, stored as
    // 25. Repeated or misplaced vertices would therefore show.
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
    // Groups hold 16 vertices. A block holds at most 8192 bytes, and 8192 / 80 = 102 is rounded
    // down to whole groups, giving 96; 17 and 97 thus each leave a single vertex in the last
    // group.
    for (size_t count : {1u, 16u, 17u, 96u, 97u})
        for (int version : {0, 1}) {
            SCOPED_TRACE(std::to_string(count) + " vertices, version " + std::to_string(version));
            const auto block = VertexCodec::encode(source.data(), count, 80, version);
            std::vector<uint8_t> decoded;
            EXPECT_EQ(decodeCodecBlock(decoded, block, count, 80), "");
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), source.begin()));
        }
    // The encoder answers unusable arguments with an empty block: a vertex size of 6 is no
    // multiple of 4, 260 is above the limit of 256, and version 2 does not exist.
    EXPECT_TRUE(VertexCodec::encode(source.data(), 1, 6).empty());
    EXPECT_TRUE(VertexCodec::encode(source.data(), 1, 260).empty());
    EXPECT_TRUE(VertexCodec::encode(source.data(), 1, 8, 2).empty());
}

TEST(VertexCodec, BadBlocksRefusedWithReason)
{
    const CodecFixture f = codecFixtures().front();
    const auto good = codecFixtureBytes(f.name + ".v1.bin");
    // The mode bytes are the last size / 4 bytes of the block, so channel 0 is found by counting
    // back from the end.
    const size_t channelsAt = good.size() - f.size / 4;
    const size_t tail = f.size + f.size / 4; // first vertex and channel modes, above the 24-byte minimum
    struct Case {
        const char* name;
        // Receives a fresh copy of the good block and its true count, and changes one of them, so
        // cases do not affect each other.
        std::function<void(std::vector<uint8_t>&, size_t&)> damage;
        const char* reason;
    };
    const Case cases[] = {
        {"version 2", [](auto& b, size_t&) { b[0] = 0xa2; }, "vertex codec version 2, above 1"},
        {"not a block", [](auto& b, size_t&) { b[0] = 0x42; }, "does not start with a vertex codec header"},
        {"channel mode 3", [&](auto& b, size_t&) { b[channelsAt] = 3; }, "channel 0 has mode byte 3"},
        {"byte deltas with a rotation", [&](auto& b, size_t&) { b[channelsAt + 1] = 0x10; },
            "channel 1 has mode byte 16"},
        {"tail only", [&](auto& b, size_t&) { b.resize(24); }, "shorter than its tail"},
        {"last deltas cut out", [&](auto& b, size_t&) { b.erase(b.end() - tail - 100, b.end() - tail); },
            "shorter than its vertex count needs"},
        {"count one more", [](auto&, size_t& count) { ++count; }, "shorter than its vertex count needs"},
        {"count one less", [](auto&, size_t& count) { --count; }, "more than its vertex count needs"},
        {"count past any block", [](auto&, size_t& count) { count = 1u << 30; }, "does not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block = good;
        size_t count = f.count;
        c.damage(block, count);
        std::vector<uint8_t> decoded;
        // The helper allocates count * size bytes before it decodes, which for a count of 1 << 30
        // would be many gigabytes. Such a count goes to check alone, which needs no output buffer.
        const std::string error = count < (1u << 20)
            ? decodeCodecBlock(decoded, block, count, f.size)
            : VertexCodec::check(block.data(), block.size(), f.size, count);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }

    // 1 MiB blocks claiming what their control or header bytes alone could
    // hold (millions of vertices, gigabytes decoded): check follows the
    // groups they name and refuses them without allocating.
    struct Crafted {
        const char* name;
        uint8_t header;
        uint8_t fill; // every payload byte
        // Scales the claimed count to the payload: the larger it is, the more vertices each nine
        // bytes are said to hold.
        size_t verticesPer9Bytes;
    };
    const Crafted crafted[] = {
        {"version 1, all-zero payload", 0xa1, 0x00, 224},
        {"version 1, every byte position literal", 0xa1, 0xff, 224},
        {"version 1, 2-bit groups", 0xa1, 0x55, 224},
        {"version 0, all-zero payload", 0xa0, 0x00, 16},
        {"version 0, 8-bit groups", 0xa0, 0xff, 16},
    };
    for (const Crafted& c : crafted) {
        SCOPED_TRACE(c.name);
        const size_t size = 36;
        const size_t tail = c.header == 0xa1 ? 45 : 36;
        std::vector<uint8_t> block(1u << 20, c.fill);
        block[0] = c.header;
        // A zeroed tail has valid channel modes, so the refusal must come from following the
        // groups and not from a bad mode byte.
        std::fill(block.end() - tail, block.end(), 0);
        // For version 1 this is (1048576 - 1 - 45) / 9 = 116503, times 224 = 26096672 vertices, or
        // about 939 million bytes decoded. Version 0 gives 116504 * 16 = 1864064 vertices.
        const size_t count = (block.size() - 1 - tail) / 9 * c.verticesPer9Bytes;
        ASSERT_GT(count, 1000000u);
        EXPECT_EQ(VertexCodec::check(block.data(), block.size(), size, count),
            "vertex block is shorter than its vertex count needs");
    }

    // Every prefix of a block is refused without reading past it (checked by sanitizer builds).
    const auto small = VertexCodec::encode(f.vertices.data(), 40, f.size);
    for (size_t length = 0; length < small.size(); ++length) {
        std::vector<uint8_t> decoded;
        EXPECT_NE(decodeCodecBlock(
                      decoded, std::vector<uint8_t>(small.begin(), small.begin() + length), 40, f.size),
            "")
            << length;
    }
}
