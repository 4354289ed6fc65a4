// The baked probe volume: reading probe files (crafted ones included), repair of empty probes, reflection slots,
// baked-fog texels and atlas, object probe resolution, and the renderer's load with its status lines, cache and
// reflection captures on the GPU layer.
#include "Assets/Images/HdrImage.h"
#include "Core/Log.h"
#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/ProbeVolumeFile.h"
#include "Rendering/Resources/ProbeVolumeUpdate.h"
#include "Rendering/Resources/StaticLightmapEncoding.h"
#include "Scene/SceneSettings.h"
#include "Support/AddressSpaceLimit.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Bytes = std::vector<uint8_t>;

// The four bytes are copied in the host's own order. On a little-endian host the low byte comes
// first, which is what lets the tests turn a version 3 file into version 4 by setting bytes[4]
// alone.
void putU32(Bytes& bytes, uint32_t v)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(&bytes[at], &v, 4);
}

// Floats go in by bit pattern, so NaN and infinity reach the parser unchanged. The memcpy also
// avoids an unaligned float store, since nothing guarantees that the end of the byte vector is
// aligned.
void putF32(Bytes& bytes, float v)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(&bytes[at], &v, 4);
}

void putVector(Bytes& bytes, const Math::Vector3& v)
{
    putF32(bytes, v.x);
    putF32(bytes, v.y);
    putF32(bytes, v.z);
}

// Lays out the 44-byte header: magic at 0, version at 4, the three counts at 8, 12 and 16, the
// lower bound at 20 and the upper bound at 32. No count is checked and no probe follows, so a
// header alone serves as a file whose claimed records are absent. Other tests rely on these
// offsets when they patch byte 0 or 4 or step over 44 bytes.
Bytes probeHeader(uint32_t version, uint32_t nx, uint32_t ny, uint32_t nz, Math::Vector3 lo = {0, 0, 0},
    Math::Vector3 hi = {1, 1, 1})
{
    Bytes bytes {'S', 'P', 'R', 'B'};
    putU32(bytes, version);
    putU32(bytes, nx);
    putU32(bytes, ny);
    putU32(bytes, nz);
    putVector(bytes, lo);
    putVector(bytes, hi);
    return bytes;
}

/// A probe whose six faces all have `rgb`, with validity weight `weight`; the baker's private bytes carry a mark.
void putProbe(Bytes& bytes, std::array<float, 3> rgb, float weight = 1.0f)
{
    // One probe takes 240 bytes in the file: 96 for the six faces of four floats, 96 of private
    // data, then a 48-byte tail. The fourth float of each face is padding here and stays 0.
    for (int face = 0; face < 6; ++face) {
        for (float c : rgb)
            putF32(bytes, c);
        putF32(bytes, 0.0f);
    }
    // These 96 bytes have no place in the parsed record. The reparse test steps over them by
    // copying the tail from offset 192, so 99 showing up in a record would mean that the reader's
    // offsets have slipped.
    for (int i = 0; i < 24; ++i)
        putF32(bytes, 99.0f);
    // The weight is the fourth float of the tail, tail[0][3] in the record. The distinct values
    // after it let a test pin down positions: 7 must arrive at tail[1][0] and 14 at tail[2][3].
    const float tail[12] {0, 0, 0, weight, 7, 8, 9, 10, 11, 12, 13, 14};
    for (float v : tail)
        putF32(bytes, v);
}

// Appends 16 bytes straight after the last probe. Both counts are written as given, without regard
// to what follows, so a test can claim more volumes or records than the file holds. The magic
// starts 16 bytes before the end, which is how one case finds the byte it damages.
void putExtensionHeader(Bytes& bytes, uint32_t volumes, uint32_t records, uint32_t version = 1)
{
    bytes.insert(bytes.end(), {'S', 'V', 'O', 'L'});
    putU32(bytes, version);
    putU32(bytes, volumes);
    putU32(bytes, records);
}

// A descriptor is 40 bytes: two bounds, three dimensions and the index of the volume's first voxel
// record. With two volumes of 8 and 24 voxels the second one must say 8, because the records of
// all volumes lie one after another.
void putDescriptor(Bytes& bytes, Math::Vector3 lo, Math::Vector3 hi, uint32_t dx, uint32_t dy, uint32_t dz,
    uint32_t first)
{
    putVector(bytes, lo);
    putVector(bytes, hi);
    putU32(bytes, dx);
    putU32(bytes, dy);
    putU32(bytes, dz);
    putU32(bytes, first);
}

// A voxel record is 24 floats, 96 bytes, in groups of four like the faces of a probe. Every fourth
// float is 1 and the other three are `value`. The fog atlas test reads `value` back as the red of
// a filled texel, and alpha 0 marks texels that no voxel filled.
void putVoxels(Bytes& bytes, size_t count, float value = 0.5f)
{
    for (size_t i = 0; i < count * 24; ++i)
        putF32(bytes, (i % 4 == 3) ? 1.0f : value);
}

/// A version 3 file of a grid whose probes all have `rgb`.
Bytes uniformGrid(uint32_t nx, uint32_t ny, uint32_t nz, std::array<float, 3> rgb, Math::Vector3 lo = {0, 0, 0},
    Math::Vector3 hi = {1, 1, 1})
{
    // The probe loop multiplies the counts in 32 bits and really writes every probe, so this is
    // for small grids. Tests of enormous counts use probeHeader alone.
    Bytes bytes = probeHeader(3, nx, ny, nz, lo, hi);
    for (uint32_t i = 0; i < nx * ny * nz; ++i)
        putProbe(bytes, rgb);
    return bytes;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be opened by the code under test at once. An existing file is replaced.
void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Splits a packed texel into its four half floats, red in the lowest 16 bits and alpha in the
// highest. The fog tests use it to compare channels as ordinary floats.
std::array<float, 4> unpack(uint64_t texel)
{
    return {HdrImage::halfToFloat(uint16_t(texel)), HdrImage::halfToFloat(uint16_t(texel >> 16)), HdrImage::halfToFloat(uint16_t(texel >> 32)),
        HdrImage::halfToFloat(uint16_t(texel >> 48))};
}

// ---- Reading probe files ---------------------------------------------------------------------------------------

TEST(ProbeFileTest, EveryDamageHasItsStatus)
{
    const Math::Vector3 lo {0, 0, 0}, hi {1, 1, 1};
    // Builds a sound single-probe file, raises its version to 4 and lets the case append whatever
    // extension it wants to test. Appending nothing gives a version 4 file that ends where the
    // extension should start, which is an error of its own.
    const auto v4 = [&](const std::function<void(Bytes&)>& extension) {
        Bytes bytes = uniformGrid(1, 1, 1, {1, 0, 0});
        bytes[4] = 4;
        extension(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        ProbeFileStatus status;
    };
    Bytes badMagic = uniformGrid(1, 1, 1, {1, 0, 0});
    badMagic[0] = 'X';
    // Two probes need 480 bytes after the header, and this file has 479. Removing a single byte
    // shows that the size check is exact and does not round to whole records.
    Bytes shortPayload = uniformGrid(2, 1, 1, {1, 0, 0});
    shortPayload.pop_back();
    // Each damaged file is sound up to the one fault it is named for, because the parser reports a
    // single status. The 257-wide volume, for example, brings all 1028 voxels (257 x 2 x 2), so
    // only the dimension can be refused. The limits are tried from both sides: 2,000,001 records
    // are an invalid extension, while 2,000,000 pass that check and fail for the missing bytes.
    // Seven records for a volume of eight voxels make the descriptor invalid; nine leave one over
    // and give RecordMismatch.
    const std::vector<Case> cases {
        {"short header", Bytes(43, 0), ProbeFileStatus::InvalidHeader},
        {"wrong magic", badMagic, ProbeFileStatus::InvalidHeader},
        {"version 2", probeHeader(2, 1, 1, 1), ProbeFileStatus::InvalidHeader},
        {"version 5", probeHeader(5, 1, 1, 1), ProbeFileStatus::InvalidHeader},
        {"zero count", probeHeader(3, 4, 0, 4), ProbeFileStatus::EmptyGrid},
        {"counts past 64 bits", probeHeader(3, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), ProbeFileStatus::TruncatedPayload},
        {"one byte short", shortPayload, ProbeFileStatus::TruncatedPayload},
        {"version 3 whole", uniformGrid(2, 2, 2, {1, 0, 0}), ProbeFileStatus::Loaded},
        {"version 4 without extension", v4([](Bytes&) {}), ProbeFileStatus::InvalidExtension},
        {"extension magic", v4([](Bytes& b) { putExtensionHeader(b, 0, 0); b[b.size() - 16] = 'X'; }),
            ProbeFileStatus::InvalidExtension},
        {"extension version 2", v4([](Bytes& b) { putExtensionHeader(b, 0, 0, 2); }), ProbeFileStatus::InvalidExtension},
        {"65 volumes", v4([](Bytes& b) { putExtensionHeader(b, 65, 0); }), ProbeFileStatus::InvalidExtension},
        {"2,000,001 records", v4([](Bytes& b) { putExtensionHeader(b, 0, 2000001); }), ProbeFileStatus::InvalidExtension},
        {"2,000,000 records claimed", v4([](Bytes& b) { putExtensionHeader(b, 0, 2000000); }),
            ProbeFileStatus::TruncatedExtension},
        {"empty extension", v4([](Bytes& b) { putExtensionHeader(b, 0, 0); }), ProbeFileStatus::Loaded},
        {"one volume", v4([&](Bytes& b) { putExtensionHeader(b, 1, 8); putDescriptor(b, lo, hi, 2, 2, 2, 0); putVoxels(b, 8); }),
            ProbeFileStatus::Loaded},
        {"voxels short", v4([&](Bytes& b) { putExtensionHeader(b, 1, 8); putDescriptor(b, lo, hi, 2, 2, 2, 0); putVoxels(b, 7); }),
            ProbeFileStatus::TruncatedExtension},
        {"dim 1", v4([&](Bytes& b) { putExtensionHeader(b, 1, 4); putDescriptor(b, lo, hi, 2, 2, 1, 0); putVoxels(b, 4); }),
            ProbeFileStatus::InvalidDescriptor},
        {"dim 257", v4([&](Bytes& b) { putExtensionHeader(b, 1, 1028); putDescriptor(b, lo, hi, 257, 2, 2, 0); putVoxels(b, 1028); }),
            ProbeFileStatus::InvalidDescriptor},
        {"flat bounds", v4([&](Bytes& b) { putExtensionHeader(b, 1, 8); putDescriptor(b, lo, {1, 0, 1}, 2, 2, 2, 0); putVoxels(b, 8); }),
            ProbeFileStatus::InvalidDescriptor},
        {"first record off", v4([&](Bytes& b) { putExtensionHeader(b, 1, 9); putDescriptor(b, lo, hi, 2, 2, 2, 1); putVoxels(b, 9); }),
            ProbeFileStatus::InvalidDescriptor},
        {"sum past records", v4([&](Bytes& b) { putExtensionHeader(b, 1, 7); putDescriptor(b, lo, hi, 2, 2, 2, 0); putVoxels(b, 7); }),
            ProbeFileStatus::InvalidDescriptor},
        {"records left over", v4([&](Bytes& b) { putExtensionHeader(b, 1, 9); putDescriptor(b, lo, hi, 2, 2, 2, 0); putVoxels(b, 9); }),
            ProbeFileStatus::RecordMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh contents for each case keep one file's records from influencing the next result.
        // Reuse of the same object is covered by a test of its own.
        ProbeFileContents contents;
        EXPECT_EQ(ParseProbeFile(c.bytes, contents), c.status);
    }
}

// A claimed count must be compared with the bytes present before anything is allocated for it. A
// billion probes would take 240 GB, and 2,000,000 voxel records 192 MB, while these files hold a
// header and at most one probe.
TEST(ProbeFileTest, ClaimedCountsCostNothingTheFileDoesNotHold)
{
    struct Case {
        const char* name;
        Bytes bytes;
        ProbeFileStatus status;
    };
    Bytes hugeExtension = uniformGrid(1, 1, 1, {1, 0, 0});
    hugeExtension[4] = 4;
    // 64 volumes and 2,000,000 records are the largest counts the parser accepts, so this header
    // passes the limit checks and must be stopped by the length of the file.
    putExtensionHeader(hugeExtension, 64, 2000000);
    const std::vector<Case> cases {
        {"a billion probes", probeHeader(3, 1000, 1000, 1000), ProbeFileStatus::TruncatedPayload},
        {"counts wrapping 64 bits", probeHeader(3, 0x10000u, 0x10000u, 0x10000u), ProbeFileStatus::TruncatedPayload},
        {"largest extension", hugeExtension, ProbeFileStatus::TruncatedExtension},
    };
    // In this style GoogleTest runs the test binary again for each death test instead of
    // continuing in a plain fork, so the child does not inherit threads or memory that earlier
    // tests left behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The child may grow by 16 MiB at most, so an allocation sized by a claimed count fails
        // there and the exit code is not 0. The limit is set in the child, leaving the test
        // process itself unrestricted. std::_Exit ends the child without running destructors or
        // exit handlers, so the code reflects the comparison alone.
        EXPECT_EXIT(
            {
                limitAddressSpaceGrowth(16u << 20);
                ProbeFileContents contents;
                std::_Exit(ParseProbeFile(c.bytes, contents) == c.status ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Checks that parsing moves the file's 240-byte probes into the larger record: faces and tail keep
// their values, and the reflection slots, which the file does not contain, start out as unused.
TEST(ProbeFileTest, RecordsKeepTheBakersBytesAndStartWithEmptySlots)
{
    Bytes bytes = probeHeader(3, 2, 1, 1, {-1, 0, 0}, {1, 2, 3});
    putProbe(bytes, {0.25f, 0.5f, 1.0f}, 0.75f);
    putProbe(bytes, {0.0f, 0.0f, 0.0f}, 1.0f); // weighted but black: empty
    ProbeFileContents contents;
    ASSERT_EQ(ParseProbeFile(bytes, contents), ProbeFileStatus::Loaded);
    EXPECT_EQ(contents.grid.boundsMax.z, 3.0f);
    ASSERT_EQ(contents.records.size(), 2u);
    const ProbeAmbientCubeDataGPU& record = contents.records[0].probe;
    EXPECT_EQ(record.ambientCube[5][2], 1.0f);
    // A slot is three rows of four floats, so slot n starts at row 3n. The last float of its first
    // row is the capture index, with -1 for none, and the last float of its second row is 0 while
    // the slot is unused.
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(record.reflectionSlots[slot * 3][3], -1.0f);
        EXPECT_EQ(record.reflectionSlots[slot * 3 + 1][3], 0.0f);
    }
    EXPECT_EQ(record.weight(), 0.75f);
    EXPECT_EQ(record.tail[2][3], 14.0f);
    // `invalid` holds one byte per probe, in record order. The second probe is flagged because it
    // has weight but no colour; at this stage it is counted as invalidated, and the repair is a
    // separate step.
    EXPECT_EQ(contents.invalid, (std::vector<uint8_t> {0, 1}));
    EXPECT_EQ(contents.emptyInvalidated, 1u);
}

// Parsing into contents that were used before may keep their storage. Each byte of a reused record
// therefore has to be written, including the slots and the fields after the probe, or data from
// the previous file would survive.
TEST(ProbeFileTest, AReparseWritesOverEveryByteOfTheRecordsItReuses)
{
    ProbeFileContents contents;
    ASSERT_EQ(ParseProbeFile(uniformGrid(3, 1, 1, {1, 1, 1}), contents), ProbeFileStatus::Loaded);
    // The old records are filled with a pattern that neither the parser nor the small file would
    // produce, so a byte that is skipped shows up in the memcmp below.
    for (ObjectProbeDataGPU& record : contents.records)
        std::memset(&record, 0x7f, sizeof(record));
    Bytes smaller = probeHeader(3, 2, 1, 1);
    putProbe(smaller, {0.25f, 0.5f, 1.0f}, 0.75f);
    putProbe(smaller, {0.5f, 0.5f, 0.5f}, 1.0f);
    ASSERT_EQ(ParseProbeFile(smaller, contents), ProbeFileStatus::Loaded);
    // The expected record is built by hand: everything zero, the three capture indices -1, then
    // faces and tail copied from the file's bytes. Comparing whole structures also covers the
    // fields that parsing has no file data for.
    ObjectProbeDataGPU fresh {};
    for (int slot = 0; slot < 3; ++slot)
        fresh.probe.reflectionSlots[slot * 3][3] = -1.0f;
    ASSERT_EQ(contents.records.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Record i starts at 44 + i * 240. For the second probe the faces are read from 284 and
        // the tail from 284 + 192 = 476, which jumps over the 96 private bytes.
        std::memcpy(fresh.probe.ambientCube, smaller.data() + 44 + i * 240, 96);
        std::memcpy(fresh.probe.tail, smaller.data() + 44 + i * 240 + 192, 48);
        EXPECT_EQ(std::memcmp(&contents.records[i], &fresh, sizeof(fresh)), 0);
    }
    // A failed parse must also drop what an earlier one left, otherwise a caller could go on using
    // the two old probes under a new header.
    EXPECT_EQ(ParseProbeFile(probeHeader(3, 2, 1, 1), contents), ProbeFileStatus::TruncatedPayload);
    EXPECT_TRUE(contents.records.empty());
}

// The count is answered from the bytes alone, without parsing the records. Anything the parser
// would refuse for its header or length gives 0, so a non-zero answer means that all the claimed
// records are there: 2 x 3 x 1 gives 6.
TEST(ProbeFileTest, RecordCountOnlyForASoundHeaderWithItsRecords)
{
    Bytes badMagic = uniformGrid(2, 1, 1, {1, 1, 1});
    badMagic[0] = 'X';
    Bytes version5 = uniformGrid(2, 1, 1, {1, 1, 1});
    version5[4] = 5;
    Bytes oneShort = uniformGrid(2, 2, 1, {1, 1, 1});
    oneShort.pop_back();
    const struct {
        const char* name;
        Bytes bytes;
        size_t count;
    } cases[] {
        {"sound", uniformGrid(2, 3, 1, {1, 1, 1}), 6},
        {"bad magic", badMagic, 0},
        {"version 5", version5, 0},
        {"one byte short", oneShort, 0},
        {"header only", probeHeader(3, 1, 1, 1), 0},
        {"counts wrapping 64 bits", probeHeader(3, 0x10000u, 0x10000u, 0x10000u), 0},
        {"zero count", probeHeader(3, 0, 1, 1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProbeFileRecordCount(c.bytes), c.count);
    }
}

// WriteProbeBufferAndGridFog fills the GPU buffer and the grid's part of the atlas in one go. The
// test holds it to the results of the separate routes: the parsed records for the buffer, and
// BuildBakedFogAtlas for the texels.
TEST(ProbeFileTest, OnePassWritesTheBufferRecordsBackToBackAndTheGridTexels)
{
    Bytes bytes = probeHeader(3, 3, 2, 1);
    for (int i = 0; i < 6; ++i)
        putProbe(bytes, {0.1f * float(i + 1), 0.5f, 0.25f}, 1.0f);
    ProbeFileContents contents;
    ASSERT_EQ(ParseProbeFile(bytes, contents), ProbeFileStatus::Loaded);
    // A slot value changed after parsing must reach the buffer too. Slots sit between the faces
    // and the tail of the 288-byte record, so copying just the parts that come from the file would
    // lose it.
    contents.records[4].probe.reflectionSlots[2][1] = 9.0f;
    BakedFogAtlas built;
    ASSERT_TRUE(BuildBakedFogAtlas(contents, built));
    // Streamed into an aligned buffer and stored one by one into a misaligned one.
    for (size_t offset : {size_t(0), size_t(4)}) {
        SCOPED_TRACE(offset);
        // A record is 72 floats, 288 bytes. The eight extra floats leave room for the shifted
        // start and keep at least one marker of -5 behind the last record, which exposes a write
        // past the end.
        std::vector<float> storage(6 * 72 + 8, -5.0f);
        auto* buffer = reinterpret_cast<uint8_t*>(storage.data()) + offset;
        BakedFogAtlas atlas;
        // PrepareBakedFogAtlas has to run first, because the write below stores the grid's texels
        // into the arrays it sets up.
        ASSERT_TRUE(PrepareBakedFogAtlas(contents, atlas));
        WriteProbeBufferAndGridFog(contents, buffer, &atlas);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(std::memcmp(buffer + i * 288, &contents.records[i].probe, 288), 0) << "record " << i;
        float after = 0.0f;
        // Read with memcpy because `buffer` is a byte pointer into shifted storage. The float
        // right behind the sixth record must still be the marker.
        std::memcpy(&after, buffer + 6 * 288, sizeof(after));
        EXPECT_EQ(after, -5.0f) << "nothing past the records";
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(atlas.texels[t], built.texels[t]);
        // Guards the comparison above against passing on two blank atlases. Texel 5 is the last
        // probe of the 3 x 2 x 1 grid: x 2, y 1, so 2 + 3 * 1.
        EXPECT_NE(atlas.texels[0][5], 0u);
    }
}

// A probe is empty when its weight counts and its colour is either practically black or not
// finite. A weight of 1e-4 is already too small to matter, so a black probe with it is not
// flagged. For colour, 1e-9 is black and 1e-8 is not, and a negative value such as -0.5 still
// counts as colour.
TEST(ProbeFileTest, EmptyProbeTestNeedsWeightAndLooksAtColourOnly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::array<float, 3> rgb;
        float weight;
        bool invalid;
    };
    for (const Case& c : {Case {{0, 0, 0}, 1.0f, true}, Case {{0, 0, 0}, 1e-4f, false}, Case {{nan, 1, 1}, 0.5f, true},
             Case {{1e-9f, 0, 0}, 1.0f, true}, Case {{1e-8f, 0, 0}, 1.0f, false}, Case {{INFINITY, 0, 0}, 1.0f, true}, Case {{-0.5f, 0, 0}, 1.0f, false}}) {
        SCOPED_TRACE(testing::Message() << c.rgb[0] << " weight " << c.weight);
        Bytes bytes = probeHeader(3, 1, 1, 1);
        putProbe(bytes, c.rgb, c.weight);
        ProbeFileContents contents;
        ASSERT_EQ(ParseProbeFile(bytes, contents), ProbeFileStatus::Loaded);
        EXPECT_EQ(contents.invalid[0] != 0, c.invalid);
    }
}

// ---- Repair, slots, fog ----------------------------------------------------------------------------------------

ProbeFileContents column(const std::vector<std::array<float, 3>>& colours, const std::vector<float>& weights)
{
    // A grid one probe wide and deep, so the record index equals y. The upper bound is the number
    // of probes minus one, which puts neighbours exactly one unit apart.
    Bytes bytes = probeHeader(3, 1, uint32_t(colours.size()), 1, {0, 0, 0}, {1, float(colours.size() - 1), 1});
    for (size_t i = 0; i < colours.size(); ++i)
        putProbe(bytes, colours[i], weights[i]);
    ProbeFileContents contents;
    EXPECT_EQ(ParseProbeFile(bytes, contents), ProbeFileStatus::Loaded);
    return contents;
}

// Repair copies from the nearest valid probe at most two steps away and judges validity by the
// flags from parsing, not by what it has just repaired. Without that rule a colour would creep
// from probe to probe: y 5 would take red from y 4, although the nearest real source, y 2, is
// three steps away.
TEST(ProbeRepairTest, TheProbeAboveWinsATieAndRepairedProbesAreNoSource)
{
    // y: 0 green, 1 empty, 2 red, 3 empty, 4 empty (its nearest is 3, which is itself repaired), 5 empty.
    ProbeFileContents contents
        = column({{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {1, 0.6f, 1, 1, 1, 1});
    EXPECT_EQ(RepairInvalidProbes(contents.grid, contents.records, contents.invalid), 3u);
    const auto red = [&](size_t i) { return contents.records[i].probe.ambientCube[0][0]; };
    EXPECT_EQ(red(1), 1.0f) << "the tie between y 0 and y 2 goes to the probe above";
    // The repaired probe takes over the colour but keeps its own weight of 0.6.
    EXPECT_EQ(contents.records[1].probe.weight(), 0.6f);
    EXPECT_EQ(red(3), 1.0f);
    EXPECT_EQ(red(4), 1.0f) << "y 2 is two steps down; y 3 was repaired and does not count";
    // A probe without any source loses its weight instead, so blending skips it rather than mixing
    // in black. It is not part of the count of 3, which covers y 1, y 3 and y 4.
    EXPECT_EQ(contents.records[5].probe.weight(), 0.0f) << "nothing valid within two steps";
    EXPECT_EQ(contents.records[5].probe.ambientCube[0][0], 0.0f);
}

TEST(ProbeRepairTest, ProbesWithoutWeightAreNoSource)
{
    // The middle probe is white but has a weight of 1e-4, so it is neither empty nor usable as a
    // source. The blue probe two steps up is taken instead.
    ProbeFileContents contents = column({{0, 0, 0}, {1, 1, 1}, {0, 0, 1}}, {1, 1e-4f, 1});
    EXPECT_EQ(RepairInvalidProbes(contents.grid, contents.records, contents.invalid), 1u);
    EXPECT_EQ(contents.records[0].probe.ambientCube[0][2], 1.0f) << "y 1 has no weight; y 2 is next";
}

// Each probe has three slots for captures. Four of the captures here are near enough, so the order
// decides: 2 and 3 contain the probe at distance 0.25 and keep their manifest order, 1 contains it
// at 0.5, and 0, which does not contain it, finds no slot left.
TEST(ReflectionSlotTest, ContainingCapturesWinThenDistanceThenManifestOrder)
{
    ProbeGrid grid;
    grid.countX = 1;
    grid.countY = grid.countZ = 1;
    grid.boundsMin = {0, 0, 0};
    grid.boundsMax = {2, 2, 2}; // one probe at (1, 1, 1); search reach 1 + 1.31
    std::vector<ObjectProbeDataGPU> records(1);
    const std::vector<ReflectionCaptureCPU> captures {
        {{5, 1, 1}, {2.5f, 0, 0}, {6, 2, 2}}, // outside, overlapping the search box
        {{1, 1, 1.5f}, {0, 0, 0}, {2, 2, 2}}, // contains, 0.5 away
        {{1, 1, 1.25f}, {0, 0, 0}, {2, 2, 2}}, // contains, 0.25 away
        {{1, 1, 0.75f}, {0, 0, 0}, {2, 2, 2}}, // contains, 0.25 away: later in the manifest
        {{9, 9, 9}, {8, 8, 8}, {10, 10, 10}}, // far away
    };
    AssignReflectionSlots(grid, records, captures);
    EXPECT_EQ(records[0].probe.reflectionSlots[0][3], 2.0f);
    EXPECT_EQ(records[0].probe.reflectionSlots[3][3], 3.0f);
    EXPECT_EQ(records[0].probe.reflectionSlots[6][3], 1.0f);
    // A used slot has 1 in the last float of its second row. The third row carries the capture's
    // upper bound, whose z is 2 for capture 2.
    EXPECT_EQ(records[0].probe.reflectionSlots[1][3], 1.0f);
    EXPECT_EQ(records[0].probe.reflectionSlots[2][2], 2.0f);

    // Assigning again must replace the earlier result. The remaining capture starts at 8, well
    // past the reach of 1 + 2.31 = 3.31, so all three slots have to go back to -1.
    const std::vector<ReflectionCaptureCPU> onlyFar {captures[4]};
    AssignReflectionSlots(grid, records, onlyFar);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(records[0].probe.reflectionSlots[slot * 3][3], -1.0f);
}

// Texel 0 holds the mean of the six faces with the weight as alpha. Texels 1 to 3 hold the
// gradient along x, y and z, half the difference between opposite faces, limited to two thirds of
// the mean.
TEST(BakedFogTest, TexelsFromSixColours)
{
    const auto texels = [](std::array<float, 6> red, float weight) {
        float colours[6][4] {};
        for (int f = 0; f < 6; ++f)
            colours[f][0] = red[f];
        return BakedFogTexels(colours, weight);
    };
    // Mean 1, L1 x = (2 - 0) / 2 = 1 scaled down to 2/3.
    auto t = texels({2, 0, 1, 1, 1, 1}, 3.0f);
    // The weight of 3 arrives as alpha 1, while the 0.5 used further down is kept, so alpha is the
    // weight cut off at 1.
    EXPECT_EQ(unpack(t[0]), (std::array<float, 4> {1, 0, 0, 1}));
    EXPECT_NEAR(unpack(t[1])[0], 2.0f / 3.0f, 1e-3);
    EXPECT_EQ(unpack(t[2])[0], 0.0f);
    // Small gradients stay; negative mean gives L0 0 and no L1.
    t = texels({1.2f, 0.8f, 1, 1, 1.1f, 0.9f}, 0.5f);
    EXPECT_NEAR(unpack(t[1])[0], 0.2f, 1e-3);
    EXPECT_NEAR(unpack(t[3])[0], 0.1f, 1e-3);
    EXPECT_EQ(unpack(t[0])[3], 0.5f);
    // The mean is -2 but the x gradient would be (-1 + 3) / 2 = 1. With no positive mean to carry
    // it, the gradient has to vanish too.
    t = texels({-1, -3, -2, -2, -2, -2}, 1.0f);
    EXPECT_EQ(unpack(t[0])[0], 0.0f);
    EXPECT_EQ(unpack(t[1])[0], 0.0f);
    // No weight or a colour that is not finite: all zero.
    EXPECT_EQ(texels({1, 1, 1, 1, 1, 1}, 1e-4f), (std::array<uint64_t, 4> {}));
    EXPECT_EQ(texels({INFINITY, 1, 1, 1, 1, 1}, 1.0f), (std::array<uint64_t, 4> {}));
    // Overflow in half precision gives infinity.
    t = texels({70000, 70000, 70000, 70000, 70000, 70000}, 1.0f);
    // The largest finite half float is 65504, so 70000 becomes infinity, whose bits are 0x7C00.
    // The test on finite input looks at the floats before packing and does not catch this.
    EXPECT_EQ(t[0] & 0xFFFFu, 0x7C00u);
}

// The atlas places the probe grid first and then each volume behind it along z. Width and height
// are the largest of any part, here 4 and 2, and the depths add up. Smaller parts leave texels
// unused, which must stay zero.
TEST(BakedFogTest, AtlasStacksTheGridAndTheVolumes)
{
    Bytes bytes = uniformGrid(3, 2, 1, {1, 1, 1}, {0, 0, 0}, {4, 1, 1});
    bytes[4] = 4;
    putExtensionHeader(bytes, 2, 8 + 4 * 2 * 3);
    putDescriptor(bytes, {0, 0, 0}, {1, 1, 1}, 2, 2, 2, 0);
    // Its first record is 8, right behind the 2 x 2 x 2 voxels of the volume before it. The
    // header's total of 8 + 24 = 32 has to match both volumes exactly.
    putDescriptor(bytes, {0, 0, 0}, {6, 2, 4}, 4, 2, 3, 8);
    putVoxels(bytes, 8, 0.25f);
    putVoxels(bytes, 24, 0.5f);
    ProbeFileContents contents;
    ASSERT_EQ(ParseProbeFile(bytes, contents), ProbeFileStatus::Loaded);
    BakedFogAtlas atlas;
    ASSERT_TRUE(BuildBakedFogAtlas(contents, atlas));
    EXPECT_EQ(atlas.width, 4u);
    EXPECT_EQ(atlas.height, 2u);
    EXPECT_EQ(atlas.depth, 1u + 2u + 3u);
    ASSERT_EQ(atlas.volumes.size(), 3u);
    const auto& grid = atlas.volumes[0];
    // Entry 0 describes the grid itself, ahead of the file's own volumes.
    EXPECT_EQ(grid.boundsMinEdgeFade[3], 0.035f);
    EXPECT_FLOAT_EQ(grid.boundsMaxInverseSpacing[3], 1.0f / 2.0f) << "largest spacing: 4 / 2 along x, 1 along y and z";
    EXPECT_EQ(grid.dimsAtlasZ[0], 3.0f);
    // The last value of dimsAtlasZ is the slice where a part starts: the grid has depth 1, so the
    // first volume starts at 1, and with its depth of 2 the second starts at 3.
    EXPECT_EQ(atlas.volumes[1].dimsAtlasZ[3], 1.0f);
    EXPECT_EQ(atlas.volumes[2].dimsAtlasZ[3], 3.0f);
    // Spacing (2, 2, 2), smallest extent 2: 1.75 x 2 / 2 clamps to 0.2.
    EXPECT_FLOAT_EQ(atlas.volumes[2].boundsMinEdgeFade[3], 0.2f);
    EXPECT_FLOAT_EQ(atlas.volumes[2].boundsMaxInverseSpacing[3], 0.5f);
    // Texels run along x, then y, then z with the atlas's own width 4 and height 2, not the size
    // of the part being read. The last voxel of the first volume, (1, 1, 1), is therefore at slice
    // 1 + 1 = 2.
    const auto at = [&](uint32_t x, uint32_t y, uint32_t z) { return unpack(atlas.texels[0][x + 4 * (y + 2 * z)]); };
    EXPECT_EQ(at(2, 1, 0)[0], 1.0f);
    EXPECT_EQ(at(3, 0, 0)[3], 0.0f) << "beyond the grid's three columns";
    EXPECT_EQ(at(1, 1, 2)[0], 0.25f);
    EXPECT_EQ(at(2, 1, 2)[3], 0.0f);
    EXPECT_EQ(at(3, 1, 5)[0], 0.5f);
}

// The 3D texture can be at most 2048 texels along each axis. A grid that does not fit must be
// refused before the texel arrays are allocated. The last case stays within 2048 on each axis, yet
// would need 20,971,520 texels.
TEST(BakedFogTest, AtlasPastTheTextureLimitAllocatesNothing)
{
    struct Case {
        const char* name;
        uint32_t nx, ny, nz;
        bool builds;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Case& c : {Case {"2048 wide", 2048, 1, 1, true}, Case {"2049 wide", 2049, 1, 1, false},
             Case {"2049 deep", 1, 1, 2049, false}, Case {"wide grid, many texels", 2048, 2048, 5, false}}) {
        SCOPED_TRACE(c.name);
        ProbeFileContents contents;
        contents.grid.countX = c.nx;
        contents.grid.countY = c.ny;
        contents.grid.countZ = c.nz;
        contents.grid.boundsMax = {1, 1, 1};
        if (c.builds) {
            // Building reads the records, so the accepted grid needs real ones. The refused cases
            // have none, and their answer must not depend on reading any.
            contents.records.resize(size_t(c.nx) * c.ny * c.nz);
            BakedFogAtlas atlas;
            EXPECT_TRUE(BuildBakedFogAtlas(contents, atlas));
            continue;
        }
        // The child exits with 0 when the atlas is refused. Allocating for any of these sizes
        // beyond the 16 MiB allowance would end it in another way, so the refusal has to come
        // first.
        EXPECT_EXIT(
            {
                limitAddressSpaceGrowth(16u << 20);
                BakedFogAtlas atlas;
                std::_Exit(BuildBakedFogAtlas(contents, atlas) ? 1 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Parts that differ a lot in shape can make a small file claim a huge atlas. The builder therefore
// weighs the atlas size against the texels the file fills and refuses more than 64 per filled one.
// Here 16,777,216 / 3,188 is more than 5,000.
TEST(BakedFogTest, AtlasIsBoundedByWhatTheFilesPayloadFills)
{
    // 601 KB: a grid 2048 probes wide and two slim volumes, one 256 tall, stacked 32 deep. The atlas would take
    // 2048 x 256 x 32 texels (537 MB of arrays) to hold 3,188 of them.
    Bytes wide = probeHeader(4, 2048, 1, 1, {0, 0, 0}, {2047, 1, 1});
    for (uint32_t i = 0; i < 2048; ++i)
        putProbe(wide, {1, 1, 1});
    putExtensionHeader(wide, 2, 2 * 256 * 2 + 2 * 2 * 29);
    putDescriptor(wide, {0, 0, 0}, {1, 1, 1}, 2, 256, 2, 0);
    putDescriptor(wide, {0, 0, 0}, {1, 1, 1}, 2, 2, 29, 1024);
    putVoxels(wide, 1024 + 116);
    // Confirms the sum the test rests on: 44 for the header, 2048 x 240 for the probes, 16 + 80
    // for the extension's header and descriptors, and 1140 x 96 for the voxels.
    EXPECT_EQ(wide.size(), 601100u);

    // The same grid with a volume as wide as it: every slab full.
    Bytes full = probeHeader(4, 64, 4, 1, {0, 0, 0}, {63, 3, 1});
    for (uint32_t i = 0; i < 64 * 4; ++i)
        putProbe(full, {1, 1, 1});
    putExtensionHeader(full, 1, 64 * 4 * 3);
    putDescriptor(full, {0, 0, 0}, {1, 1, 1}, 64, 4, 3, 0);
    putVoxels(full, 64 * 4 * 3);

    ProbeFileContents contents;
    ASSERT_EQ(ParseProbeFile(full, contents), ProbeFileStatus::Loaded);
    // An empty refusal text means that the atlas may be built. This one has 64 x 4 x 4 = 1024
    // texels and fills them all, 256 from the grid and 768 from the volume.
    EXPECT_EQ(BakedFogAtlasRefusal(contents), "");
    BakedFogAtlas atlas;
    ASSERT_TRUE(BuildBakedFogAtlas(contents, atlas));
    EXPECT_EQ(atlas.width * atlas.height * atlas.depth, 64u * 4 * 4);

    ASSERT_EQ(ParseProbeFile(wide, contents), ProbeFileStatus::Loaded);
    EXPECT_EQ(BakedFogAtlasRefusal(contents),
        "fog atlas 2048x256x32 of 16777216 texels for the 3188 the file fills (at most 64 per filled texel)");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A refusal must leave the atlas object untouched as well: no reserved capacity and width 0,
    // so a caller cannot mistake it for a prepared one.
    EXPECT_EXIT(
        {
            limitAddressSpaceGrowth(16u << 20);
            BakedFogAtlas refused;
            const bool built = PrepareBakedFogAtlas(contents, refused);
            std::_Exit(!built && refused.texels[0].capacity() == 0 && refused.width == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- Object probes ---------------------------------------------------------------------------------------------

struct ObjectProbeGrid {
    std::vector<ObjectProbeDataGPU> records;
    ProbeVolumeUniforms uniforms;

    /// nx x ny x nz probes over [0, extent] per axis; probe i has red i + 1 on every face and weight 1.
    ObjectProbeGrid(uint32_t nx, uint32_t ny, uint32_t nz, Math::Vector3 extent)
    {
        // Distinct red values make a blend readable. A result of 1.25 can only be probe 0 and
        // probe 1 mixed at 3:1.
        records.resize(size_t(nx) * ny * nz);
        for (size_t i = 0; i < records.size(); ++i) {
            for (int face = 0; face < 6; ++face)
                records[i].probe.ambientCube[face][0] = float(i + 1);
            records[i].probe.tail[0][3] = 1.0f;
            // The capture index is set to the probe's own index. Slots are taken from a single
            // probe and not blended, so this value tells which probe was picked.
            records[i].probe.reflectionSlots[0][3] = float(i);
        }
        // Row 0 is the lower bound, row 1 the upper bound and row 2 the counts, with the switch
        // for the whole grid in its last float. Row 3 holds the reflection intensity in its third
        // float.
        const float rows[3][4] {{0, 0, 0, 0}, {extent.x, extent.y, extent.z, 0}, {float(nx), float(ny), float(nz), 1}};
        std::memcpy(uniforms.rows, rows, sizeof(rows));
        uniforms.rows[3][2] = 2.5f;
    }
};

// Outside the bounds both weights fade to zero over a range that follows the spacing but does not
// shrink below 0.35. At spacing 1 the range is 1.25, so 0.625 out gives 0.5. At spacing 0.1 it is
// 0.35 instead of 0.125, so 0.175 out gives 0.5 as well.
TEST(ObjectProbeTest, FadeOutsideTheGrid)
{
    struct Case {
        const char* name;
        Math::Vector3 extent;
        Math::Vector3 position;
        float fade;
    };
    // 2 x 2 x 2 probes: spacing = extent.
    for (const Case& c : {Case {"on a face", {1, 1, 1}, {1, 0.5f, 0.5f}, 1.0f},
             Case {"spacing 0.1: range 0.35", {0.1f, 0.1f, 0.1f}, {0.1f + 0.175f, 0.05f, 0.05f}, 0.5f},
             Case {"half a range out", {1, 1, 1}, {1.625f, 0.5f, 0.5f}, 0.5f},
             Case {"1.25 spacings out", {0.28f, 0.28f, 0.28f}, {0.28f + 0.35f, 0.1f, 0.1f}, 0.0f},
             Case {"far out", {1, 1, 1}, {0.5f, 0.5f, 9.0f}, 0.0f}}) {
        SCOPED_TRACE(c.name);
        ObjectProbeGrid grid(2, 2, 2, c.extent);
        const ObjectProbeDataGPU r = ResolveObjectProbe(grid.records, grid.uniforms, c.position, true, true);
        EXPECT_NEAR(r.diffuseWeight, c.fade, 1e-4);
        EXPECT_NEAR(r.reflectionWeight, c.fade, 1e-4);
        if (c.fade == 0.0f) {
            const ObjectProbeDataGPU zero {};
            // Past the fade the whole record must be zero, not just its weights, so stale or
            // partly blended probe data cannot reach the shader.
            EXPECT_EQ(std::memcmp(&r, &zero, sizeof(r)), 0);
        } else {
            EXPECT_EQ(r.reflectionIntensity, 2.5f);
            EXPECT_EQ(r.active, 1.0f);
        }
    }
}

// The diffuse cube is blended from the eight surrounding probes by position and weight, while the
// reflection slots come whole from the nearest one. Capture indices cannot be averaged.
TEST(ObjectProbeTest, TrilinearBlendOfValidCorners)
{
    ObjectProbeGrid grid(2, 2, 2, {1, 1, 1});
    // At (0.25, 0, 0): probes 0 (red 1) and 1 (red 2) weigh 3:1.
    ObjectProbeDataGPU r = ResolveObjectProbe(grid.records, grid.uniforms, {0.25f, 0, 0}, true, false);
    // 0.75 x 1 + 0.25 x 2 = 1.25. Along y and z the point lies on the lower face, so the other six
    // corners add nothing.
    EXPECT_FLOAT_EQ(r.probe.ambientCube[3][0], 1.25f);
    EXPECT_EQ(r.probe.reflectionSlots[0][3], 0.0f) << "slots of the nearest probe";
    EXPECT_EQ(r.reflectionWeight, 0.0f);
    EXPECT_EQ(r.active, 1.0f);
    // A zero-weight corner contributes nothing.
    grid.records[0].probe.tail[0][3] = 0.0f;
    r = ResolveObjectProbe(grid.records, grid.uniforms, {0.25f, 0, 0}, true, false);
    // The blend is divided by the weight that remains. Without that, probe 1 alone would give 0.25
    // x 2 = 0.5 and the object would darken beside an invalid probe.
    EXPECT_FLOAT_EQ(r.probe.ambientCube[0][0], 2.0f);
    EXPECT_EQ(r.diffuseWeight, 1.0f);
    // All corners without weight: the nearest probe's own cube, no diffuse weight, inactive.
    for (auto& record : grid.records)
        record.probe.tail[0][3] = 0.0f;
    r = ResolveObjectProbe(grid.records, grid.uniforms, {0.75f, 0.75f, 0.75f}, true, false);
    // The point is nearest to the far corner, probe 7, whose red is 8. Its cube is handed over,
    // but with a diffuse weight of 0.
    EXPECT_EQ(r.probe.ambientCube[0][0], 8.0f);
    EXPECT_EQ(r.diffuseWeight, 0.0f);
    EXPECT_EQ(r.active, 0.0f);
    // Reflections alone still resolve.
    r = ResolveObjectProbe(grid.records, grid.uniforms, {0.75f, 0.75f, 0.75f}, false, true);
    // The missing probe weights affect diffuse light only. The slots of probe 7 stay usable, so
    // the record is active again once reflections are asked for.
    EXPECT_EQ(r.reflectionWeight, 1.0f);
    EXPECT_EQ(r.diffuseWeight, 0.0f);
    EXPECT_EQ(r.active, 1.0f);
    EXPECT_EQ(r.probe.reflectionSlots[0][3], 7.0f);
}

TEST(ObjectProbeTest, ZeroRecordCases)
{
    ObjectProbeGrid grid(1, 1, 1, {2, 2, 2});
    // With one probe per axis there is no spacing to divide by, so each position must resolve to
    // probe 0. The last point lies 0.3 outside and is still within the fade; the colour itself is
    // not dimmed, since the fade is kept in the weights.
    for (const Math::Vector3& p : {Math::Vector3 {0, 0, 0}, Math::Vector3 {1.9f, 0.1f, 2.0f}, Math::Vector3 {2.3f, 1, 1}}) {
        const ObjectProbeDataGPU r = ResolveObjectProbe(grid.records, grid.uniforms, p, true, false);
        EXPECT_EQ(r.probe.ambientCube[0][0], 1.0f) << "a 1 x 1 x 1 grid is always probe 0";
    }
    // Three ways to get an inactive record: neither kind of lighting requested, a grid switch
    // below one half, and no records although the uniforms still describe a grid.
    EXPECT_EQ(ResolveObjectProbe(grid.records, grid.uniforms, {1, 1, 1}, false, false).active, 0.0f);
    grid.uniforms.rows[2][3] = 0.49f;
    EXPECT_EQ(ResolveObjectProbe(grid.records, grid.uniforms, {1, 1, 1}, true, true).active, 0.0f);
    EXPECT_EQ(ResolveObjectProbe({}, grid.uniforms, {1, 1, 1}, true, true).active, 0.0f);
}

// ---- The renderer's load -----------------------------------------------------------------------------------------

/// A `.senv` file of three cubes with one level each: environment `edge`, prefiltered `edge`, irradiance 1.
void writeCookedCube(const std::string& path, uint32_t edge)
{
    // After the magic and version 3 come three pairs of edge and level count, then the texels of
    // all cubes in the same order. Each texel is four half floats written as two 32-bit words, and
    // 0x3C00 is 1.0, so all the cubes are white.
    Bytes bytes {'S', 'E', 'N', 'V'};
    putU32(bytes, 3);
    for (int cube = 0; cube < 3; ++cube) {
        putU32(bytes, cube == 2 ? 1 : edge);
        putU32(bytes, 1);
    }
    for (int cube = 0; cube < 3; ++cube) {
        const uint32_t e = cube == 2 ? 1 : edge;
        for (uint32_t i = 0; i < 6 * e * e; ++i)
            putU32(bytes, 0x3C003C00u), putU32(bytes, 0x3C003C00u);
    }
    writeBytes(path, bytes);
}

// Builds a manifest whose captures share one position and one box and differ only in source. The
// source text is pasted in unescaped, so it must not contain quotes or backslashes. An empty list
// gives a well-formed manifest without captures.
std::string manifest(const std::vector<std::string>& sources)
{
    std::string text = R"({"magic": "SOLVARIN_REFLECTION_PROBES", "version": 1, "captures": [)";
    for (size_t i = 0; i < sources.size(); ++i)
        text += std::string(i ? "," : "") + R"({"position": [0.5, 0.5, 0.5], "boundsMin": [0, 0, 0], "boundsMax": [1, 1, 1], "source": ")"
            + sources[i] + "\"}";
    return text + "]}";
}

// Each test gets an initialised renderer, a temporary folder and settings with both kinds of probe
// lighting switched on. The grid file is named but not written, and no reflection manifest is set,
// so a test has to supply what it wants loaded.
class ProbeVolumeLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
        settings.probeVolume = true;
        settings.localReflectionProbes = true;
        settings.probeDataPath = folder / "grid_probes.bin";
    }
    void TearDown() override
    {
        // The renderer is shut down here, before the members are destroyed, while the folder and
        // the environment settings still exist.
        LogCapture quiet;
        renderer.shutdown();
    }

    Renderer renderer;
    TempFolder folder;
    SceneStaticLightingSettings settings;
    // The status lines the tests compare are printed under this variable. The one below clears
    // both disable switches, so values set in the developer's shell cannot turn the loads off.
    ScopedEnv log {"SOLVARIN_RUNTIME_STARTUP_LOG", "1"};
    ScopedUnsetEnv switches {"SOLVARIN_DISABLE_PROBE_LIGHTING", "SOLVARIN_DISABLE_LOCAL_REFLECTION_PROBES"};
};

// Three updates with the same settings give two lines: one for the load and one for the first hit
// of the cache. The third call is silent, so a scene that updates each frame does not flood the
// log.
TEST_F(ProbeVolumeLoadTest, LoadsOnceThenHitsTheCache)
{
    Bytes bytes = uniformGrid(1, 1, 1, {1, 0.5f, 0.25f});
    bytes[4] = 4;
    putExtensionHeader(bytes, 0, 0);
    writeBytes(settings.probeDataPath, bytes);
    LogCapture capture;
    renderer.staticLighting().updateProbeVolume(settings);
    renderer.staticLighting().updateProbeVolume(settings);
    renderer.staticLighting().updateProbeVolume(settings);
    const std::string path = settings.probeDataPath;
    EXPECT_EQ(capture.info(), "[RuntimeStartup] ProbeVolume loaded path='" + path
            + "' grid=1x1x1 records=1 fog-volumes=1 fog-atlas=1x1x1 empty-invalidated=0 empty-repaired=0\n"
              "[RuntimeStartup] ProbeVolume active cached path='" + path + "'\n");
    EXPECT_EQ(capture.errors(), "");

    const ProbeVolumeResources& volume = renderer.staticLighting().probeVolume();
    ASSERT_TRUE(volume.probeVolumeBuffer);
    // One record of 288 bytes: 96 for the faces, 144 for the three reflection slots and 48 for the
    // tail.
    EXPECT_EQ(volume.probeVolumeBuffer->length(), 288u);
    ProbeAmbientCubeDataGPU record;
    std::memcpy(&record, volume.probeVolumeBuffer->contents(), sizeof(record));
    EXPECT_EQ(record.ambientCube[2][1], 0.5f);
    EXPECT_EQ(record.reflectionSlots[0][3], -1.0f);
    EXPECT_EQ(record.tail[1][0], 7.0f);
    // Checks the uniforms the shaders read: the grid switch in row 2, the upper bound in row 1,
    // and 3 in the first float of row 4 while a grid is loaded. A failed load sets that last value
    // back to 0.
    EXPECT_EQ(volume.probeVolumeUniforms.rows[2][3], 1.0f);
    EXPECT_EQ(volume.probeVolumeUniforms.rows[1][0], 1.0f);
    EXPECT_EQ(volume.probeVolumeUniforms.rows[4][0], 3.0f);
    EXPECT_EQ(volume.bakedFogAtlasSize, (std::array<float, 4> {1, 1, 1, 1}));
    ASSERT_TRUE(volume.bakedFogVolumeBuffer);
    ASSERT_EQ(volume.bakedFogVolumeBuffer->length(), 48u);
    BakedFogVolumeDataGPU fog;
    std::memcpy(&fog, volume.bakedFogVolumeBuffer->contents(), sizeof(fog));
    EXPECT_EQ(fog.boundsMinEdgeFade[3], 0.035f);
    EXPECT_EQ(fog.boundsMaxInverseSpacing[3], 1.0f) << "a single probe spans the whole extent";
    ASSERT_TRUE(volume.bakedFogIrradianceTexture);
    EXPECT_EQ(volume.bakedFogIrradianceTexture->textureType(), GPU::TextureType::Type3D);
    EXPECT_EQ(volume.bakedFogIrradianceTexture->label(), "Cycles Baked Fog Irradiance L0");
    uint64_t texel = 0;
    ASSERT_TRUE(volume.bakedFogIrradianceTexture->getBytes(&texel, 8, 8, GPU::Region {{0, 0, 0}, {1, 1, 1}}, 0, 0));
    // The probe's six faces are equal, so the mean is its own colour and the weight of 1 is the
    // alpha. This follows the data from the file through the atlas to the texture.
    EXPECT_EQ(texel, PackProbeHalf4(1.0f, 0.5f, 0.25f, 1.0f));
    EXPECT_EQ(
        renderer.staticLighting().resolveObjectProbe({0.5f, 0.5f, 0.5f}, true, false).probe.ambientCube[0][0],
        1.0f);

    // Dropping static lighting keeps the settings rows and the records but resolves nothing until reloaded.
    renderer.staticLighting().invalidate();
    // The buffer is gone and a lookup on the CPU gives nothing, even though the records are kept.
    // Lookups must not take the presence of records as proof of a loaded grid.
    EXPECT_FALSE(renderer.staticLighting().probeVolume().probeVolumeBuffer);
    EXPECT_EQ(renderer.staticLighting().probeVolume().probeVolumeUniforms.rows[4][0], 3.0f);
    EXPECT_EQ(renderer.staticLighting().resolveObjectProbe({0.5f, 0.5f, 0.5f}, true, false).active, 0.0f);
    renderer.staticLighting().updateProbeVolume(settings);
    EXPECT_TRUE(renderer.staticLighting().probeVolume().probeVolumeBuffer);
}

// A path is refused by text: the stage compares the path in the settings with the refused one and
// leaves the file alone when they are equal. Both files here are sound, so a load would succeed if
// they were opened.
TEST_F(ProbeVolumeLoadTest, PathsTheReaderRefusedAreNeverOpened)
{
    writeBytes(settings.probeDataPath, uniformGrid(1, 1, 1, {1, 0.5f, 0.25f}));
    settings.reflectionProbeDataPath = folder / "grid_reflections.json";
    writeCookedCube(folder / "a.senv", 4);
    writeFile(settings.reflectionProbeDataPath, manifest({"a.senv"}));
    settings.refusedProbeDataPath = settings.probeDataPath;
    LogCapture capture;
    renderer.staticLighting().updateProbeVolume(settings);
    EXPECT_FALSE(renderer.staticLighting().probeVolume().probeVolumeBuffer);
    EXPECT_EQ(capture.info().find("loaded"), std::string::npos) << capture.info();

    // A refused reflection manifest is not read either, while the grid loads.
    settings.refusedProbeDataPath.clear();
    settings.refusedReflectionProbeDataPath = settings.reflectionProbeDataPath;
    renderer.staticLighting().updateProbeVolume(settings);
    EXPECT_TRUE(renderer.staticLighting().probeVolume().probeVolumeBuffer);
    EXPECT_FALSE(renderer.staticLighting().probeVolume().reflectionProbeTexture);
    EXPECT_EQ(capture.errors(), "");

    // Named anew, the same files load: only the refused text is held back.
    settings.refusedReflectionProbeDataPath = "elsewhere.json";
    // Neither file has changed since the last update, only the refused text. The update must
    // notice that and load the captures, not settle for the cached state.
    renderer.staticLighting().updateProbeVolume(settings);
    EXPECT_TRUE(renderer.staticLighting().probeVolume().reflectionProbeTexture);
}

// Reuse of a buffer depends on who owns it. A second owner, such as a frame still being drawn,
// forces a new buffer; with no other owner the memory is written over.
TEST_F(ProbeVolumeLoadTest, AReloadWritesOverTheBufferOnlyWhenNothingElseHoldsIt)
{
    const std::string first = settings.probeDataPath;
    const std::string second = folder / "second_probes.bin";
    const std::string third = folder / "third_probes.bin";
    writeBytes(first, uniformGrid(2, 1, 1, {1, 0, 0}));
    writeBytes(second, uniformGrid(2, 1, 1, {0, 1, 0}));
    writeBytes(third, uniformGrid(2, 1, 1, {0, 0, 1}, {0, 0, 0}, {3, 1, 1}));
    const auto firstAmbient = [](const std::shared_ptr<GPU::Buffer>& buffer) {
        ProbeAmbientCubeDataGPU record;
        std::memcpy(&record, buffer->contents(), sizeof(record));
        return std::array<float, 3> {record.ambientCube[0][0], record.ambientCube[0][1], record.ambientCube[0][2]};
    };
    LogCapture quiet;
    renderer.staticLighting().updateProbeVolume(settings);
    // A frame in flight holds the buffer it draws with: the reload must leave those bytes alone.
    const std::shared_ptr<GPU::Buffer> inFlight = renderer.staticLighting().probeVolume().probeVolumeBuffer;
    ASSERT_TRUE(inFlight);
    settings.probeDataPath = second;
    renderer.staticLighting().updateProbeVolume(settings);
    // A pointer to the stage's shared_ptr, not a copy. A copy would count as another owner and
    // make the next reload allocate, which would defeat the second half of the test.
    const std::shared_ptr<GPU::Buffer>* loaded = &renderer.staticLighting().probeVolume().probeVolumeBuffer;
    ASSERT_TRUE(*loaded);
    EXPECT_NE(loaded->get(), inFlight.get());
    EXPECT_EQ(firstAmbient(inFlight), (std::array<float, 3> {1, 0, 0}));
    EXPECT_EQ(firstAmbient(*loaded), (std::array<float, 3> {0, 1, 0}));
    // Held by nobody else, buffers of the same size take the next grid.
    const GPU::Buffer* held = loaded->get();
    const GPU::Buffer* heldFog = renderer.staticLighting().probeVolume().bakedFogVolumeBuffer.get();
    settings.probeDataPath = third;
    renderer.staticLighting().updateProbeVolume(settings);
    ASSERT_TRUE(*loaded);
    EXPECT_EQ(loaded->get(), held);
    EXPECT_EQ((*loaded)->length(), 2u * 288u);
    EXPECT_EQ(firstAmbient(*loaded), (std::array<float, 3> {0, 0, 1}));
    const std::shared_ptr<GPU::Buffer>& fogBuffer
        = renderer.staticLighting().probeVolume().bakedFogVolumeBuffer;
    ASSERT_TRUE(fogBuffer);
    EXPECT_EQ(fogBuffer.get(), heldFog);
    BakedFogVolumeDataGPU fog;
    std::memcpy(&fog, fogBuffer->contents(), sizeof(fog));
    // The third grid is 3 wide where the others are 1, so this value shows that the reused fog
    // buffer was really rewritten and not just kept.
    EXPECT_EQ(fog.boundsMaxInverseSpacing[0], 3.0f);
}

// Each failure is tried right after a good load. The previous grid must be gone afterwards, so the
// scene does not keep the light of another file, and the message must name the new file and the
// reason.
TEST_F(ProbeVolumeLoadTest, FailuresClearAndSayWhy)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* prefix;
        const char* reason;
    };
    const std::vector<Case> cases {
        {"missing", {}, "read failed path='", "no such file"},
        {"header", Bytes(10, 0), "invalid header path='", "invalid header"},
        {"empty", probeHeader(3, 0, 1, 1), "empty grid path='", "empty grid"},
        {"huge counts", probeHeader(3, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu), "truncated payload path='",
            "truncated payload"},
        {"no extension", [] { Bytes b = uniformGrid(1, 1, 1, {1, 0, 0}); b[4] = 4; return b; }(),
            "invalid volumetric extension path='", "invalid volumetric extension"},
    };
    const std::string good = settings.probeDataPath;
    writeBytes(good, uniformGrid(1, 1, 1, {1, 0, 0}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.probeDataPath = good;
        {
            LogCapture quiet;
            renderer.staticLighting().updateProbeVolume(settings);
        }
        ASSERT_TRUE(renderer.staticLighting().probeVolume().probeVolumeBuffer);
        settings.probeDataPath = folder / (std::string(c.name) + ".bin");
        // The case without bytes writes no file, which is how it tests a missing one.
        if (!c.bytes.empty())
            writeBytes(settings.probeDataPath, c.bytes);
        LogCapture capture;
        renderer.staticLighting().updateProbeVolume(settings);
        // One line naming the file and its fault; the same settings do not read the file again.
        renderer.staticLighting().updateProbeVolume(settings);
        EXPECT_EQ(capture.info(), "[RuntimeStartup] ProbeVolume " + std::string(c.prefix) + settings.probeDataPath + "'\n");
        EXPECT_EQ(capture.errors(), "[StaticLighting] Cannot read baked lighting " + settings.probeDataPath + ": "
                + c.reason + "; the scene is lit in real time\n");
        // Buffer, records and the loaded mark in row 4 have to be cleared together, because
        // drawing, CPU lookups and shaders each look at a different one of them.
        EXPECT_FALSE(renderer.staticLighting().probeVolume().probeVolumeBuffer);
        EXPECT_TRUE(renderer.staticLighting().probeVolume().probeVolumeRecords.empty());
        EXPECT_EQ(renderer.staticLighting().probeVolume().probeVolumeUniforms.rows[4][0], 0.0f);
    }
}

// Unset, empty and exactly "0" leave probe lighting on; any other text turns it off, including
// "00", so the value is compared as text and not read as a number.
TEST_F(ProbeVolumeLoadTest, DisableSwitchValues)
{
    writeBytes(settings.probeDataPath, uniformGrid(1, 1, 1, {1, 0, 0}));
    struct Case {
        const char* value;
        bool disabled;
    };
    for (const Case& c : {Case {nullptr, false}, Case {"", false}, Case {"0", false}, Case {"1", true},
             Case {"yes", true}, Case {"00", true}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // The variable lasts for one pass of the loop. The settings stay the same throughout, so
        // the stage has to read the switch on each update and not just when a path changes.
        ScopedEnv disable("SOLVARIN_DISABLE_PROBE_LIGHTING", c.value);
        LogCapture quiet;
        renderer.staticLighting().updateProbeVolume(settings);
        EXPECT_EQ(bool(renderer.staticLighting().probeVolume().probeVolumeBuffer), !c.disabled);
        EXPECT_EQ(
            renderer.staticLighting().probeVolume().probeVolumeUniforms.rows[3][0], c.disabled ? 0.0f : 1.0f);
    }
}

// One probe more than the 2048 texels a 3D texture can be wide. Only the fog depends on that
// texture, so the grid still loads, and the status line reports no fog volumes and an atlas of
// size 0.
TEST_F(ProbeVolumeLoadTest, FogAtlasPastTheTextureLimitKeepsTheGrid)
{
    writeBytes(settings.probeDataPath, uniformGrid(2049, 1, 1, {1, 0, 0}, {0, 0, 0}, {2048, 1, 1}));
    LogCapture capture;
    renderer.staticLighting().updateProbeVolume(settings);
    EXPECT_EQ(capture.errors(),
        "[StaticLighting] Baked volumetric irradiance upload failed; surface probe lighting remains active\n");
    EXPECT_NE(capture.info().find("grid=2049x1x1 records=2049 fog-volumes=0 fog-atlas=0x0x0"), std::string::npos)
        << capture.info();
    EXPECT_TRUE(renderer.staticLighting().probeVolume().probeVolumeBuffer);
    EXPECT_FALSE(renderer.staticLighting().probeVolume().bakedFogIrradianceTexture);
}

// Here each axis fits the texture limit and the ratio decides: 1,081,344 / 1,272 is about 850
// texels per filled one, against 64 allowed. The message differs from the one for a failed upload,
// and the surface lighting is kept in both cases.
TEST_F(ProbeVolumeLoadTest, MostlyEmptyFogAtlasIsRefusedAndKeepsTheGrid)
{
    // A column of 128 probes and two slim volumes: 256 x 128 x 33 atlas texels for 1,272 filled ones.
    Bytes bytes = probeHeader(4, 1, 128, 1, {0, 0, 0}, {1, 127, 1});
    for (uint32_t i = 0; i < 128; ++i)
        putProbe(bytes, {1, 0, 0});
    putExtensionHeader(bytes, 2, 256 * 2 * 2 + 2 * 2 * 30);
    putDescriptor(bytes, {0, 0, 0}, {1, 1, 1}, 256, 2, 2, 0);
    putDescriptor(bytes, {0, 0, 0}, {1, 1, 1}, 2, 2, 30, 1024);
    putVoxels(bytes, 1024 + 120);
    writeBytes(settings.probeDataPath, bytes);
    LogCapture capture;
    renderer.staticLighting().updateProbeVolume(settings);
    EXPECT_EQ(capture.errors(),
        "[StaticLighting] Baked volumetric irradiance refused (fog atlas 256x128x33 of 1081344 texels for the 1272 "
        "the file fills (at most 64 per filled texel)); surface probe lighting remains active\n");
    EXPECT_NE(capture.info().find("grid=1x128x1 records=128 fog-volumes=0 fog-atlas=0x0x0"), std::string::npos)
        << capture.info();
    EXPECT_TRUE(renderer.staticLighting().probeVolume().probeVolumeBuffer);
    EXPECT_FALSE(renderer.staticLighting().probeVolume().bakedFogIrradianceTexture);
}

// The grid and its captures load separately. Whatever is wrong with the manifest or a cube, the
// grid stays, the reflections are cleared, and one line names the file at fault: the manifest
// itself, or the source when the source is the problem.
TEST_F(ProbeVolumeLoadTest, ReflectionCapturesAndTheirFailures)
{
    writeBytes(settings.probeDataPath, uniformGrid(1, 1, 1, {1, 0, 0}));
    writeCookedCube(folder / "a.senv", 4);
    writeCookedCube(folder / "b.senv", 8);
    TempFolder outside;
    writeCookedCube(outside / "c.senv", 4);
    // Climbs out of the project folder and into a sibling. It relies on both temporary folders
    // having the same parent. The target exists and is a sound cube, so being outside is the only
    // reason to refuse it.
    const std::string outsideRelative = "../" + outside.path().filename().string() + "/c.senv";
    writeFile(folder / "broken.exr", "not an image");
    const std::string brokenPanorama = folder / "broken.exr";
    struct Case {
        const char* name;
        std::string text;
        std::string error; // empty: loads
        std::string file = {}; // the file the line names; empty: the manifest
    };
    const std::vector<Case> cases {
        {"two captures", manifest({"a.senv", "a.senv"}), ""},
        {"65 captures", manifest(std::vector<std::string>(65, "a.senv")), "reflection capture count must be 1..64"},
        {"no captures", manifest({}), "reflection capture count must be 1..64"},
        {"mismatched cubes", manifest({"a.senv", "b.senv"}), "reflection cube-array upload failed"},
        {"outside the project", manifest({outsideRelative}), "it lies outside the project",
            (outside.path() / "c.senv").lexically_normal().string()},
        {"unreadable panorama", manifest({"broken.exr"}), "not an OpenEXR file", brokenPanorama},
        {"missing panorama", manifest({"gone.exr"}), "no such file", folder / "gone.exr"},
        {"broken JSON", "{\"magic\": ", ""},
        {"wrong magic", R"({"magic": "X", "version": 1, "captures": []})", "invalid reflection manifest contract"},
        {"short vector", R"({"magic": "SOLVARIN_REFLECTION_PROBES", "version": 1, "captures": [{"position": [0, 0],
            "boundsMin": [0, 0, 0], "boundsMax": [1, 1, 1], "source": "a.senv"}]})", "invalid reflection vector"},
        {"no source", R"({"magic": "SOLVARIN_REFLECTION_PROBES", "version": 1, "captures": [{"position": [0, 0, 0],
            "boundsMin": [0, 0, 0], "boundsMax": [1, 1, 1]}]})", "incomplete reflection capture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own manifest path. With a repeated path the stage would answer from
        // its cache or its remembered failure and not read the new text.
        settings.reflectionProbeDataPath = folder / (std::string(c.name) + ".json");
        writeFile(settings.reflectionProbeDataPath, c.text);
        LogCapture capture;
        // The first call loads or fails, the second must be answered from the cache. The line
        // count below then shows that the failure was reported once and not on both calls.
        renderer.staticLighting().updateProbeVolume(settings);
        renderer.staticLighting().updateProbeVolume(settings);
        const ProbeVolumeResources& volume = renderer.staticLighting().probeVolume();
        EXPECT_TRUE(volume.probeVolumeBuffer) << "the grid stays";
        EXPECT_NE(capture.info().find("active cached"), std::string::npos) << "a failure is not retried";
        const bool broken = std::string(c.name) == "broken JSON";
        if (c.error.empty() && !broken) {
            EXPECT_EQ(capture.errors(), "");
            ASSERT_TRUE(volume.reflectionProbeTexture);
            EXPECT_EQ(volume.reflectionProbeTexture->textureType(), GPU::TextureType::TypeCubeArray);
            EXPECT_EQ(volume.reflectionProbeCount, 2u);
            EXPECT_EQ(volume.probeVolumeUniforms.rows[3][1], 1.0f);
            // Both captures have the same position and box, so manifest order decides and capture
            // 1 lands in the second slot of the grid's only probe.
            EXPECT_EQ(volume.probeVolumeRecords[0].probe.reflectionSlots[3][3], 1.0f);
            EXPECT_EQ(volume.failedReflectionProbePath, "");
            continue;
        }
        // One line, naming the file and what is wrong with it.
        const std::string prefix = "[StaticLighting] Cannot read baked lighting "
            + (c.file.empty() ? std::string(settings.reflectionProbeDataPath) : c.file) + ": ";
        const std::string suffix = "; the scene is lit in real time\n";
        const std::string errors = capture.errors();
        // The rest of this message is the JSON library's own wording, so only its start is
        // compared. rfind with position 0 matches at the beginning of the text or not at all.
        if (broken)
            EXPECT_EQ(errors.rfind(prefix + "[json.exception.parse_error", 0), 0u) << errors;
        else
            EXPECT_EQ(errors, prefix + c.error + suffix);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_FALSE(volume.reflectionProbeTexture);
        EXPECT_EQ(volume.probeVolumeUniforms.rows[3][1], 0.0f);
        // The failed path is remembered, and that is what stops the next update from reading the
        // manifest again. The capture indices must be back at -1, or shaders would look up a
        // texture that is gone.
        EXPECT_EQ(volume.failedReflectionProbePath, settings.reflectionProbeDataPath);
        EXPECT_EQ(volume.probeVolumeRecords[0].probe.reflectionSlots[0][3], -1.0f);
    }
}

// BuildCubeArray joins separate cubes into one array texture. Each level of each face gets its own
// value, so a copy that swaps faces, levels or cubes gives a number that shows where it came from.
TEST(CubeArrayTest, CopiesEveryLevelAndFace)
{
    Renderer renderer;
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
    }
    GPU::Device* device = renderer.getDevice();
    GPU::TextureDescriptor desc = GPU::TextureDescriptor::textureCube(GPU::PixelFormat::RGBA16Float, 4, true);
    // The test writes and reads texels from the CPU, so the source cubes need storage the CPU can
    // reach.
    desc.storageMode = GPU::StorageMode::Shared;
    std::vector<std::shared_ptr<GPU::Texture>> cubes {device->newTexture(desc), device->newTexture(desc)};
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t level = 0; level < 3; ++level)
            for (uint32_t face = 0; face < 6; ++face) {
                // The edges are 4, 2 and 1 for the three levels. A texel is 8 bytes, so a row is
                // size * 8 and a face size * size * 8.
                const uint32_t size = 4u >> level;
                const std::vector<uint64_t> texels(size * size, 100u * c + 10u * level + face);
                cubes[c]->replaceRegion(GPU::Region::make2D(0, 0, size, size), level, face, texels.data(), size * 8,
                    size * size * 8);
            }
    const std::shared_ptr<GPU::Texture> array = BuildCubeArray(device, cubes);
    ASSERT_TRUE(array);
    EXPECT_EQ(array->arrayLength(), 2u);
    uint64_t texel = 0;
    // In a cube array the faces of all cubes are counted through, so slice 6 + 5 is face 5 of the
    // second cube. Level 2 is a single texel, and its value is 100 + 20 + 5.
    ASSERT_TRUE(array->getBytes(&texel, 8, 8, GPU::Region::make2D(0, 0, 1, 1), 2, 6 + 5));
    EXPECT_EQ(texel, 100u + 20u + 5u);

    // The second cube has the same format and edge but a single level. Joining the two would leave
    // levels of the array without data, so no texture is returned.
    std::vector<std::shared_ptr<GPU::Texture>> mixed {cubes[0], device->newTexture(GPU::TextureDescriptor::textureCube(
                                                                    GPU::PixelFormat::RGBA16Float, 4, false))};
    EXPECT_FALSE(BuildCubeArray(device, mixed)) << "mip counts differ";
    mixed[1] = device->newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, 4, 4, true));
    EXPECT_FALSE(BuildCubeArray(device, mixed)) << "not a cube";
    // An empty list and a missing device must also give no texture instead of crashing.
    EXPECT_FALSE(BuildCubeArray(device, {}));
    EXPECT_FALSE(BuildCubeArray(nullptr, cubes));
    LogCapture quiet;
    renderer.shutdown();
}

} // namespace
