/*
 * Runs the VDB checker over one well-formed plume, damaged variants of it, shortened copies and
 * tight limits. The checker answers with no value when a file passes and with a reason when it
 * does not, and the reasons are compared word for word. The list of channels decides which grids
 * have their trees walked, so most calls pass the three names of the plume's grids.
 */
#include "Assets/Volumes/VdbFileCheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Solvarin::VdbFileCheck;
using Solvarin::VdbFileLimits;

namespace {

// The three-grid test plume (make_test_vdb's plume, frame 1) and byte-level mutants of it on which OpenVDB's
// reader overflowed a heap buffer or allocated what a length claimed.
const std::string kVdbCorpus = SOLVARIN_FIXTURES_DIR "/../fuzz/corpus/volume_cook/";
const std::string kVdbRegressions = SOLVARIN_FIXTURES_DIR "/../fuzz/regressions/volume_cook/";
const std::vector<std::string> kVdbChannels = {"density", "flames", "temperature"};

// A file that cannot be opened gives an empty vector, so a caller should check the size before
// relying on the contents.
std::vector<uint8_t> vdbBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(VdbFileCheckTest, ThePlumePassesAndItsMutantsAreRefusedWithTheirReason)
{
    EXPECT_EQ(VdbFileCheck::check(kVdbCorpus + "plume_0001.vdb", kVdbChannels), std::nullopt);
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"raw_chunk_past_its_buffer.vdb", "a node's raw chunk holds 5692549928996306928 bytes where its mask asks for 16"},
        {"topology_past_its_buffers.vdb", "the tree's topology does not end where its buffers begin"},
        {"compressed_chunk_past_the_file.vdb", "the file ends inside a node's compressed values"},
        {"chunk_claims_1_tb.vdb", "the file ends inside a node's compressed values"},
        {"metadata_type_claims_2_gb.vdb", "a metadata type is 1852138496 bytes long, more than 1048576"},
        {"transform_type_claims_4_gb.vdb", "the transform type is 4076863503 bytes long, more than 1048576"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto problem = VdbFileCheck::check(kVdbRegressions + c.file, kVdbChannels);
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->reason, c.reason);
        // These files are malformed, which the result keeps apart from unsupported ones.
        EXPECT_FALSE(problem->unsupported);
    }
    // Grids that are not read are not walked: with no channel selected the mutants' trees are never looked at.
    EXPECT_EQ(VdbFileCheck::check(kVdbRegressions + std::string("raw_chunk_past_its_buffer.vdb"), {}), std::nullopt);
}

TEST(VdbFileCheckTest, AFileCutAnywhereIsRefused)
{
    const std::vector<uint8_t> plume = vdbBytes(kVdbCorpus + "plume_0001.vdb");
    // Also catches a fixture that is missing or was not fetched in full, for which the loop would
    // make few cuts or none.
    ASSERT_GT(plume.size(), 80000u);
    // Steps of 997 bytes give at least 81 cuts, beginning with an empty buffer, without trying
    // each of more than 80000 sizes.
    for (size_t size = 0; size < plume.size(); size += 997) {
        SCOPED_TRACE(size);
        EXPECT_TRUE(VdbFileCheck::checkBytes(plume.data(), size, kVdbChannels));
    }
}

TEST(VdbFileCheckTest, TheFileAndMemoryLimitsHoldAtTheirBoundary)
{
    const std::string path = kVdbCorpus + "plume_0001.vdb";
    const uint64_t size = std::filesystem::file_size(path);
    VdbFileLimits limits;
    // The limit is inclusive: a file of exactly this size passes, and one byte less refuses it.
    limits.fileBytes = size;
    EXPECT_EQ(VdbFileCheck::check(path, kVdbChannels, limits), std::nullopt);
    limits.fileBytes = size - 1;
    const auto large = VdbFileCheck::check(path, kVdbChannels, limits);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->reason, "the file is larger than " + std::to_string(size - 1) + " bytes");
    // Three grids of one upper node each with their lower nodes, leaves and delayed-load tables.
    limits = {};
    // The default file limit is back in force, or the size check above would answer first. The
    // number is the exact total the checker charges for this plume, so a change to the fixture or
    // to the accounting moves both this value and the one below it.
    limits.memoryBytes = 1939732;
    EXPECT_EQ(VdbFileCheck::check(path, kVdbChannels, limits), std::nullopt);
    limits.memoryBytes = 1939731;
    const auto memory = VdbFileCheck::check(path, kVdbChannels, limits);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory->reason, "its grids would take more than 1939731 bytes");
}
