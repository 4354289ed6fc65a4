/*
 * Checks the volume frame format at its edges: header defaults and byte layout, the order and
 * limits of validation, and conversion between floats and 16-bit halves. The header tests mostly
 * start from one small valid header and change a field or two, so a rejection points to the rule
 * that was broken. Validation takes the total file size next to the header and reports through an
 * error string. Each test builds its own data and shares no state with the others.
 */
#include "Assets/Volumes/VolumeFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace VF = Solvarin::VolumeFormat;

namespace {

// A valid frame header: a 16 x 8 x 8 grid (2 x 1 x 1 bricks) in a 1 x 1 x 1 atlas.
VF::Header volumeFormatSmallHeader()
{
    // Magic, version, brick size and apron keep their defaults here, so the tests that expect this
    // header to validate also rely on those defaults.
    VF::Header h;
    h.resolutionX = 16;
    h.resolutionY = 8;
    h.resolutionZ = 8;
    h.brickCountX = 2;
    h.brickCountY = 1;
    h.brickCountZ = 1;
    h.atlasBricksX = h.atlasBricksY = h.atlasBricksZ = 1;
    // One of the two grid bricks is active, which just fills the single atlas slot; a second
    // active brick makes validation fail.
    h.activeBrickCount = 1;
    h.brickIndexCount = 2;
    // Four bytes for each of the 2 index entries plus 8000 for the one atlas slot gives 8008. The
    // sum counts slots, not active bricks, so it stays valid when activeBrickCount is 0.
    h.payloadBytes = 8 + 8000;
    h.compressedBytes = 100;
    h.flags = VF::kFlagOccupancyMasks;
    return h;
}

} // namespace

TEST(VolumeFormatTest, NewHeaderIsVersionTwoWithTheFixedBrickLayout)
{
    const VF::Header h;
    EXPECT_EQ(std::string(h.magic, 8), "SOLVRVF2");
    EXPECT_EQ(h.version, 2u);
    EXPECT_EQ(h.brickSize, 8u);
    EXPECT_EQ(h.apron, 1u);
    uint8_t bytes[80];
    VF::Header small = volumeFormatSmallHeader();
    // Four different bytes make the byte order visible: the lowest, 0x44, must land at offset 72
    // and the highest, 0x11, at offset 75.
    small.payloadCrc32 = 0x11223344u;
    VF::encodeHeader(small, bytes);
    // Field offsets of the file layout, little-endian.
    EXPECT_EQ(std::memcmp(bytes, "SOLVRVF2", 8), 0);
    EXPECT_EQ(bytes[20], 16);
    EXPECT_EQ(bytes[60], 2);
    EXPECT_EQ(bytes[72], 0x44);
    EXPECT_EQ(bytes[75], 0x11);
    EXPECT_EQ(bytes[76], 2);
    VF::Header back;
    // The second argument is the number of bytes available. One byte short of the 80-byte header
    // must be refused.
    EXPECT_FALSE(VF::decodeHeader(bytes, 79, back));
    ASSERT_TRUE(VF::decodeHeader(bytes, 80, back));
    // Compares raw storage, which covers every field at once but relies on Header having no
    // padding within its first 80 bytes.
    EXPECT_EQ(std::memcmp(&back, &small, 80), 0);
}

TEST(VolumeFormatTest, ValidateChecksEachGroupInOrder)
{
    const std::string format = "Unsupported volume frame format";
    const std::string dimensions = "Invalid volume frame dimensions";
    const std::string payload = "Invalid or excessive volume frame payload";
    using Edit = std::function<void(VF::Header&, uint64_t&)>;
    struct Case {
        const char* what;
        // Receives the file size too, because a changed compressedBytes needs a matching size to
        // reach the rule under test.
        Edit edit;
        std::string error; // empty: valid
    };
    // Edits keep related fields consistent so that one rule decides. Resolution 513 comes with 65
    // bricks, the correct rounded-up count, leaving the 512 limit as the reason to reject.
    // Likewise 134217728 compressed bytes come with a file size of 134217808, which is 80 more.
    const Case cases[] = {
        {"the small header", [](VF::Header&, uint64_t&) {}, ""},
        {"version 1 pairing", [](VF::Header& h, uint64_t&) { std::memcpy(h.magic, "SOLVRVF1", 8); h.version = 1; }, ""},
        {"SOLVRVF2 with version 1", [](VF::Header& h, uint64_t&) { h.version = 1; }, format},
        {"SOLVRVF1 with version 2", [](VF::Header& h, uint64_t&) { std::memcpy(h.magic, "SOLVRVF1", 8); }, format},
        {"version 3", [](VF::Header& h, uint64_t&) { h.version = 3; }, format},
        {"brick size 16", [](VF::Header& h, uint64_t&) { h.brickSize = 16; }, format},
        {"apron 0", [](VF::Header& h, uint64_t&) { h.apron = 0; }, format},
        {"apron 2", [](VF::Header& h, uint64_t&) { h.apron = 2; }, format},
        // Format is tested before dimensions.
        {"apron 0 and resolution 0", [](VF::Header& h, uint64_t&) { h.apron = 0; h.resolutionX = 0; }, format},
        {"resolution x 0", [](VF::Header& h, uint64_t&) { h.resolutionX = 0; }, dimensions},
        {"resolution y 513", [](VF::Header& h, uint64_t&) { h.resolutionY = 513; h.brickCountY = 65; }, dimensions},
        {"resolution z 9 with 1 brick", [](VF::Header& h, uint64_t&) { h.resolutionZ = 9; }, dimensions},
        {"resolution x 1 with 1 brick",
            [](VF::Header& h, uint64_t&) { h.resolutionX = 1; h.brickCountX = 1; h.brickIndexCount = 1;
                // A resolution of 1 still needs a whole brick, so there is one index entry and the
                // payload drops to 4 + 8000.
                h.payloadBytes = 4 + 8000; }, ""},
        {"atlas x 0", [](VF::Header& h, uint64_t&) { h.atlasBricksX = 0; }, dimensions},
        {"atlas z 129", [](VF::Header& h, uint64_t&) { h.atlasBricksZ = 129; }, dimensions},
        // Dimensions are tested before the payload.
        {"atlas y 129 and wrong payload", [](VF::Header& h, uint64_t&) { h.atlasBricksY = 129; h.payloadBytes = 1; }, dimensions},
        {"index count one short", [](VF::Header& h, uint64_t&) { h.brickIndexCount = 1; h.payloadBytes = 4 + 8000; }, payload},
        {"empty frame in one slot", [](VF::Header& h, uint64_t&) { h.activeBrickCount = 0; }, ""},
        {"two bricks in one slot", [](VF::Header& h, uint64_t&) { h.activeBrickCount = 2; }, payload},
        {"payload one more", [](VF::Header& h, uint64_t&) { h.payloadBytes += 1; }, payload},
        {"payload one less", [](VF::Header& h, uint64_t&) { h.payloadBytes -= 1; }, payload},
        {"compressed 0", [](VF::Header& h, uint64_t& size) { h.compressedBytes = 0; size = 80; }, payload},
        {"compressed 128 MiB", [](VF::Header& h, uint64_t& size) { h.compressedBytes = 134217728; size = 134217808; }, ""},
        {"compressed one past 128 MiB", [](VF::Header& h, uint64_t& size) { h.compressedBytes = 134217729; size = 134217809; }, payload},
        {"file one byte too long", [](VF::Header&, uint64_t& size) { size += 1; }, payload},
        {"file one byte too short", [](VF::Header&, uint64_t& size) { size -= 1; }, payload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VF::Header h = volumeFormatSmallHeader();
        // The file must be exactly header plus compressed data: 80 + 100.
        uint64_t size = 180;
        c.edit(h, size);
        // The marker text shows that a successful validate leaves the caller's string alone.
        std::string error = "untouched";
        EXPECT_EQ(VF::validate(h, size, error), c.error.empty());
        EXPECT_EQ(error, c.error.empty() ? "untouched" : c.error);
    }
}

TEST(VolumeFormatTest, ValidatePayloadBoundIsExactlyOneHundredTwentyEightMiB)
{
    // 32 x 11 x 41 bricks (14,432 index entries) and a 43 x 30 x 13 atlas (16,770 slots):
    // 4 x 14,432 + 8000 x 16,770 = 134,217,728 bytes exactly.
    VF::Header h;
    h.resolutionX = 256;
    h.resolutionY = 88;
    h.resolutionZ = 328;
    h.brickCountX = 32;
    h.brickCountY = 11;
    h.brickCountZ = 41;
    h.brickIndexCount = 14432;
    h.atlasBricksX = 43;
    h.atlasBricksY = 30;
    h.atlasBricksZ = 13;
    // Every slot is in use, the highest active count this atlas allows.
    h.activeBrickCount = 16770;
    h.compressedBytes = 1;
    h.payloadBytes = 134217728;
    std::string error;
    EXPECT_EQ(VF::expectedPayloadBytes(h), 134217728u);
    // 81 is the 80-byte header plus the single compressed byte.
    EXPECT_TRUE(VF::validate(h, 81, error)) << error;
    h.payloadBytes = 134217729;
    EXPECT_FALSE(VF::validate(h, 81, error));
    EXPECT_EQ(error, "Invalid or excessive volume frame payload");
    // One brick layer more: the formula itself passes the bound.
    h.resolutionZ = 336;
    h.brickCountZ = 42;
    h.brickIndexCount = 32 * 11 * 42;
    // The extra layer adds 352 entries, or 1408 bytes, giving 134,219,136. The stored size agrees
    // with the formula, so the rejection must come from the bound.
    h.payloadBytes = static_cast<uint32_t>(VF::expectedPayloadBytes(h));
    EXPECT_FALSE(VF::validate(h, 81, error));
    EXPECT_EQ(error, "Invalid or excessive volume frame payload");
    // The largest atlas does not wrap around 32 bits into a size that matches.
    h.atlasBricksX = h.atlasBricksY = h.atlasBricksZ = 128;
    // 4 x 14,784 + 8000 x 2,097,152 is 16,777,275,136. The mask keeps 3,892,373,248, the size that
    // 32-bit arithmetic would produce.
    h.payloadBytes = static_cast<uint32_t>(VF::expectedPayloadBytes(h) & 0xffffffffu);
    EXPECT_FALSE(VF::validate(h, 81, error));
    EXPECT_EQ(error, "Invalid or excessive volume frame payload");
}

TEST(VolumeFormatTest, HalfConversionRoundsToNearestEven)
{
    struct Case {
        float value;
        uint16_t half;
    };
    const float smallest = std::ldexp(1.0f, -24); // smallest subnormal half
    // Below 0x0400 and up to 0x0800, neighbouring halves are 2^-24 apart, so the expected bits can
    // be worked out by hand: 0.0001 x 2^24 is about 1677.72, which rounds to 1678, or 0x068e.
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3c00},
        {-2.0f, 0xc000},
        {65504.0f, 0x7bff},
        {65520.0f, 0x7c00}, // halfway to the next step rounds to even: infinity
        {65519.0f, 0x7bff},
        {1.0f + std::ldexp(1.0f, -11), 0x3c00}, // tie between 0x3c00 and 0x3c01: even
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3c02}, // tie between 0x3c01 and 0x3c02: even
        {1.0f + std::ldexp(1.0f, -11) + std::ldexp(1.0f, -20), 0x3c01}, // just above the tie
        {std::ldexp(1.0f, -14), 0x0400}, // smallest normal
        {smallest, 0x0001},
        {smallest * 0.5f, 0x0000}, // tie with zero: even
        {smallest * 1.5f, 0x0002}, // tie between 1 and 2: even
        {smallest * 2.5f, 0x0002},
        {smallest * 0.51f, 0x0001},
        {std::numeric_limits<float>::infinity(), 0x7c00},
        {1e-30f, 0x0000},
        {0.0001f, 0x068e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Comparing bit patterns rather than values keeps 0.0 and -0.0 apart.
        EXPECT_EQ(VF::floatToHalf(c.value), c.half);
    }
    const uint16_t nan = VF::floatToHalf(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7c00, 0x7c00);
    // With all exponent bits set, a zero mantissa would mean infinity, so some mantissa bit has to
    // survive. Which one, and the sign, are left open.
    EXPECT_NE(nan & 0x3ff, 0);
    // Every finite half converts to a float and back to itself.
    for (uint32_t h = 0; h < 0x10000; ++h) {
        // Skips infinities and NaNs, whose exponent bits are all set.
        if ((h & 0x7c00) == 0x7c00)
            continue;
        // ASSERT ends the test at the first mismatch instead of reporting thousands of them.
        ASSERT_EQ(VF::floatToHalf(VF::halfToFloat(static_cast<uint16_t>(h))), h) << h;
    }
    // The round trip would absorb a small error in halfToFloat through rounding, so these two
    // results are compared exactly.
    EXPECT_EQ(VF::halfToFloat(0x0001), smallest);
    EXPECT_EQ(VF::halfToFloat(0x3c00), 1.0f);
}
