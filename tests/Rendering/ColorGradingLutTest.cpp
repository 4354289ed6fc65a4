/*
 * Checks the parser that turns the text of a .cube colour table into a flat RGBA8 strip, and the
 * renderer stage that loads such a file or falls back to a neutral table. A table of n points
 * becomes a strip n * n texels wide and n high, so the parser also takes the widest texture
 * allowed and refuses tables that exceed it. The parser tests work on generated text alone, while
 * the renderer tests write files to a temporary folder and compare texture identity to see which
 * table is active.
 */
#include "Rendering/Resources/ColorGradingLut.h"

#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Support/AddressSpaceLimit.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

using namespace Solvarin;

namespace {

/// `count` entry lines, optionally after a size statement.
std::string table(size_t count, const std::string& sizeLine = "")
{
    // The leading comment, title and domain lines are in every generated table, so each case also
    // proves that they are not counted as entries.
    std::string text = "# graded\nTITLE \"look\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\n" + sizeLine;
    for (size_t i = 0; i < count; ++i)
        text += "0.5 0.25 0.125\n";
    return text;
}

TEST(ColorGradingTable, SizeComesFromTheStatementOrTheEntryCount)
{
    // A size of 0 marks input that must be refused. Without a usable size statement the entry
    // count must be a perfect cube: 35937 = 33 * 33 * 33 is accepted and 1001 is not. A stated 17
    // needs 4913 entries, so 4912 fail. One entry is the cube of 1, which is below the smallest
    // size of 2.
    const struct {
        const char* name;
        std::string text;
        uint32_t size;
    } cases[] = {
        {"33 cubed, no size", table(35937), 33},
        {"10 cubed, no size", table(1000), 10},
        {"one entry too many", table(1001), 0},
        {"17 stated, one entry missing", table(4912, "LUT_3D_SIZE 17\n"), 0},
        {"lower-case keyword", table(8, "lut_3d_size 2\n"), 2},
        {"size below 2 is ignored", table(8, "LUT_3D_SIZE 1\n"), 2},
        {"unparsable size is ignored", table(27, "LUT_3D_SIZE three\n"), 3},
        {"one entry is no table", table(1), 0},
        {"no entries", table(0, "LUT_3D_SIZE 2\n"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A limit of 16384 is far above the widest strip here, 33 * 33 = 1089 texels, so width
        // never decides a case.
        const auto strip = ParseCubeColorGradingTable(c.text, 16384);
        ASSERT_EQ(strip.has_value(), c.size != 0);
        if (strip) {
            EXPECT_EQ(strip->size, c.size);
            EXPECT_EQ(strip->pixels.size(), size_t(c.size) * c.size * c.size * 4);
        }
    }
}

TEST(ColorGradingTable, EntriesLandInTheStripAndJunkIsSkipped)
{
    // Red fastest, then green, then blue; junk lines are not entries.
    std::string text = "LUT_3D_SIZE 2\n";
    for (int k = 0; k < 8; ++k) {
        // The junk goes in before entry 3. If any of these lines counted, the total would no
        // longer be 8 and the entries after it would move to other texels.
        if (k == 3)
            text += "not a number\n1 2\n\n";
        // Entry 5 leaves the 0 to 1 range on both sides to show clamping; the others carry k / 8
        // in red so that each position can be recognised.
        text += k == 5 ? "1.5 -0.2 0.5\n" : std::to_string(k / 8.0) + " 0 0\n";
    }
    const auto strip = ParseCubeColorGradingTable(text, 16384);
    ASSERT_TRUE(strip);
    // Entry 5 is r 1, g 0, b 1: texel (b * 2 + r, g) = (3, 0) of a 4 x 2 strip.
    const uint8_t* texel = &strip->pixels[(0 * 4 + 3) * 4];
    EXPECT_EQ(texel[0], 255);
    EXPECT_EQ(texel[1], 0);
    // 0.5 * 255 = 127.5, which rounds up to 128.
    EXPECT_EQ(texel[2], 128);
    EXPECT_EQ(texel[3], 255);
    // Entry 6 is r 0, g 1, b 1: (2, 1), red 0.75 -> 191.25 -> 191.
    EXPECT_EQ(strip->pixels[(1 * 4 + 2) * 4], 191);
    // Entry 1 is r 1, g 0, b 0: (1, 0), red 0.125 -> 31.875 -> 32.
    EXPECT_EQ(strip->pixels[(0 * 4 + 1) * 4], 32);
}

TEST(ColorGradingTable, StripWiderThanTheDeviceFallsBack)
{
    // A 4-point table is 16 wide, a 5-point one 25.
    EXPECT_TRUE(ParseCubeColorGradingTable(table(64), 16));
    // The limit is inclusive: 16 texels fit into 16 above, while 25 do not. The next check stays
    // one texel short, with the size stated in the text.
    EXPECT_FALSE(ParseCubeColorGradingTable(table(125), 16));
    EXPECT_FALSE(ParseCubeColorGradingTable(table(125, "LUT_3D_SIZE 5\n"), 24));
}

TEST(ColorGradingTable, AbsurdSizeReservesNoMoreThanTheLines)
{
    // Under a 64 MB growth limit a reservation of 1e18 entries would fail; the parse must just refuse.
    const pid_t child = fork();
    // The limit is set in a child process because it would otherwise apply to the remaining tests
    // as well.
    ASSERT_GE(child, 0);
    if (child == 0) {
        limitAddressSpaceGrowth(64u << 20);
        // The first size asks for 10^18 entries and the second does not fit a 64-bit integer, yet
        // the text has just 8 entry lines.
        const bool refused = !ParseCubeColorGradingTable(table(8, "LUT_3D_SIZE 1000000\n"), 16384)
            && !ParseCubeColorGradingTable(table(8, "LUT_3D_SIZE 99999999999999999999999\n"), 16384);
        // _exit ends the child at once, without running the exit handlers and static destructors
        // it inherited from the test process.
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so a child ended by a signal fails on
    // the first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

class ColorGradingRendererTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
    }
    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
    }
    Renderer renderer;
    TempFolder folder;
};

TEST_F(ColorGradingRendererTest, TablesLoadOrFallBackSilentlyAndForgetThePath)
{
    // The upper-case extension checks that the file type is recognised without regard to case.
    const std::string good = folder / "look.CUBE";
    std::ofstream(good) << table(8, "LUT_3D_SIZE 2\n");
    const std::string bad = folder / "bad.cube";
    // Nine entries with no stated size are not a cube, so the parser refuses this file.
    std::ofstream(bad) << table(9);

    LogCapture log;
    renderer.environment().setColorGradingLUT(good);
    ASSERT_NE(renderer.environment().getColorGradingLutTexture(), renderer.defaults().neutralLut());
    EXPECT_EQ(renderer.environment().getColorGradingLutTexture()->width, 4u);
    EXPECT_EQ(renderer.environment().getColorGradingLutTexture()->height, 2u);
    EXPECT_EQ(renderer.environment().getColorGradingLUT(), good);
    const auto loaded = renderer.environment().getColorGradingLutTexture();
    renderer.environment().setColorGradingLUT(good);
    // Setting the path that is already active must leave the same texture object in place.
    EXPECT_EQ(renderer.environment().getColorGradingLutTexture(), loaded);

    for (const std::string& path : {bad, folder / "missing.cube", folder / "missing.png"}) {
        SCOPED_TRACE(path);
        // The good table is loaded again first, so that the neutral table seen afterwards proves a
        // fallback and is not left over from the previous round.
        renderer.environment().setColorGradingLUT(good);
        renderer.environment().setColorGradingLUT(path);
        EXPECT_EQ(renderer.environment().getColorGradingLutTexture(), renderer.defaults().neutralLut());
        EXPECT_EQ(renderer.environment().getColorGradingLUT(), "");
    }
    // The missing image logs through the texture loader; the tables themselves say nothing.
    EXPECT_EQ(log.info(), "");
    renderer.environment().setColorGradingLUT("");
    EXPECT_EQ(renderer.environment().getColorGradingLutTexture(), renderer.defaults().neutralLut());
}

} // namespace
