/*
 * Exercises texture bookkeeping and colour conversion without a GPU device: a Texture2D gets a
 * fake handle, and the loader gets a null device. Handle tests follow ownership through reference
 * counts, while residency tests tie size, mip count and quality to the first mip kept in memory.
 * Live statistics are static and cover other textures too, so the tests compare against a count
 * taken beforehand or require zero payload bytes at the start.
 */
#include "Rendering/Textures/Texture2D.h"

#include "Core/Log.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Support/CapturedLog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Solvarin;

namespace {
// Texture2D only compares and holds its handle, never looks inside it, so a
// distinct owned pointer stands in for a GPU texture.
std::shared_ptr<GPU::Texture> fakeGpuTexture()
{
    // The aliasing constructor shares the int's reference count, so use_count works as usual and
    // the last release frees the int. The pointer must not be dereferenced as a GPU::Texture.
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<GPU::Texture>(owner, reinterpret_cast<GPU::Texture*>(owner.get()));
}
} // namespace

TEST(Texture2D, NewTextureDefaultsAndRegistryCount)
{
    const uint64_t before = Texture2D::getLiveStats().liveTextures;
    {
        Texture2D texture;
        EXPECT_EQ(texture.mipLevels, 1u);
        EXPECT_EQ(texture.residentQuality, 3);
        EXPECT_EQ(texture.srgb, 1);
        EXPECT_FALSE(texture.hasSourceLayout);
        const TextureLiveStats stats = Texture2D::getLiveStats();
        EXPECT_EQ(stats.liveTextures, before + 1);
    }
    // Leaving the inner scope destroys the texture, which must take it out of the count again.
    EXPECT_EQ(Texture2D::getLiveStats().liveTextures, before);
}

TEST(Texture2D, SourceMipLayoutRepairsCounts)
{
    Texture2D t;
    // Zero levels becomes 1, and first mip 7 is then clamped to the last valid index, 1 - 1 = 0.
    t.setSourceMipLayout(4096, 2048, 0, 7);
    EXPECT_EQ(t.sourceMipLevels, 1u);
    EXPECT_EQ(t.firstResidentMip, 0u);
    EXPECT_TRUE(t.hasSourceLayout);
    // Index 3 fits within ten levels and is kept. The zero width alone makes the layout count as
    // absent.
    t.setSourceMipLayout(0, 512, 10, 3);
    EXPECT_EQ(t.firstResidentMip, 3u);
    EXPECT_FALSE(t.hasSourceLayout);
}

TEST(Texture2D, FirstResidentMipFollowsQualityCaps)
{
    struct Case {
        uint32_t w, h, mips;
        int quality;
        uint32_t expected;
    };
    // The rows fit a size cap per quality, limited by the last mip. At quality 0, 4096 needs mip 2
    // (1024 wide), but with two mips the answer stops at 1. At quality 2, 8192 drops to mip 1
    // (4096 wide) while 4096 stays at 0. Quality -5 gives mip 4, 256 wide.
    const Case cases[] = {
        {4096, 2048, 13, 0, 2},
        {4096, 2048, 2, 0, 1},
        {4096, 2048, 13, 3, 0},
        {4096, 2048, 13, -5, 4},
        {8192, 4096, 14, 2, 1},
        {4096, 4096, 13, 2, 0},
        {512, 512, 1, -2, 0},
        {1, 1, 1, -2, 0},
        {300, 100, 9, -2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mips " << c.mips << " q " << c.quality);
        EXPECT_EQ(ComputeFirstResidentMip(c.w, c.h, c.mips, c.quality), c.expected);
    }
}

TEST(Texture2D, EquivalentResidency)
{
    Texture2D t;
    // Without a source layout the quality levels are compared, and 5 counts as equal to the
    // default of 3.
    EXPECT_TRUE(t.hasEquivalentResidency(5));
    t.residentQuality = 2;
    EXPECT_FALSE(t.hasEquivalentResidency(5));
    EXPECT_TRUE(t.hasEquivalentResidency(2));
    t.setSourceMipLayout(4096, 2048, 13, 2);
    // With a layout the mip decides, not the stored quality of 2: quality 0 maps 4096 to mip 2,
    // which is the resident one.
    EXPECT_TRUE(t.hasEquivalentResidency(0));
    EXPECT_FALSE(t.hasEquivalentResidency(1));
}

TEST(Texture2D, HandleExchangeOwnership)
{
    Texture2D t;
    auto a = fakeGpuTexture();
    t.setHandle(a);
    EXPECT_EQ(t.handle, a);
    EXPECT_EQ(a.use_count(), 2);
    t.setHandle(a); // same handle: nothing changes
    EXPECT_EQ(a.use_count(), 2);

    // Exchanging a handle for itself returns null and the texture keeps it, which is why the next
    // exchange can still hand back a.
    EXPECT_EQ(t.exchangeHandle(a), nullptr);
    auto previous = t.exchangeHandle(nullptr);
    EXPECT_EQ(previous, a);
    EXPECT_EQ(t.handle, nullptr);

    auto b = fakeGpuTexture();
    EXPECT_EQ(t.exchangeSharedHandle(b), nullptr);
    EXPECT_EQ(b.use_count(), 2);
    // The returned pointer is a temporary that dies with this statement, so afterwards only the
    // local b holds a reference.
    EXPECT_EQ(t.exchangeSharedHandle(nullptr), b);
    EXPECT_EQ(b.use_count(), 1);
}

TEST(Texture2D, LogLiveStatsRanksByBytesThenPath)
{
    const uint64_t base = Texture2D::getLiveStats().approxBytes;
    // The report prints an absolute total, so payload left by another texture would break the
    // expected text and could shift the ranking.
    ASSERT_EQ(base, 0u) << "another test left a texture with payload alive";
    Texture2D b, a, unnamed, noHandle;
    // a and b tie at 8 MB and b comes first here, so only ordering by path can put a at #1.
    const std::pair<Texture2D*, uint64_t> setup[] = {{&b, 8 << 20}, {&a, 8 << 20}, {&unnamed, 1 << 20}};
    b.path = "b";
    a.path = "a";
    for (auto [t, bytes] : setup) {
        t->payloadBytes = bytes;
        t->width = 4;
        t->height = 2;
        t->setHandle(fakeGpuTexture());
    }
    noHandle.payloadBytes = 1 << 30; // no handle: counts 0 bytes
    noHandle.srgb = 0;
    noHandle.updateDebugRegistry();

    std::string text;
    {
        LogCapture capture;
        Texture2D::logLiveStats("probe", 2);
        text = capture.errors();
    }
    const uint64_t live = Texture2D::getLiveStats().liveTextures;
    // 8 + 8 + 1 MB is 17 * 1048576 = 17825792 bytes. The limit of 2 shortens the list but not this
    // total, which still includes the unnamed texture.
    EXPECT_NE(text.find("[TextureStats] probe liveTextures=" + std::to_string(live)
                  + " approxBytes=17825792 (~17.00 MB)\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("  [TextureStats] #1 a 4x2 mips=1 approx=8.00 MB srgb\n  [TextureStats] #2 b 4x2"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("#3"), std::string::npos);
}

TEST(TextureLoader, SolidTexelBytes)
{
    using Texel = std::array<uint8_t, 4>;
    // Out-of-range values clamp and NaN becomes 0. 0.5 * 255 = 127.5 rounds up to 128.
    EXPECT_EQ(TextureLoader::SolidTexel(2.0f, -1.0f, 0.5f, std::numeric_limits<float>::quiet_NaN()),
        (Texel {255, 0, 128, 0}));
    EXPECT_EQ(TextureLoader::SolidTexel(0.5f, 0.5f, 1.0f, 1.0f), (Texel {128, 128, 255, 255}));
    // 0.18 * 255 = 45.9, so truncating would give 45.
    EXPECT_EQ(TextureLoader::SolidChannelByte(0.18f), 46);
    EXPECT_EQ(TextureLoader::SolidChannelByte(std::numeric_limits<float>::infinity()), 255);
}

TEST(TextureLoader, NoDeviceGivesNullWithoutMessage)
{
    TextureLoader loader(nullptr, nullptr, true);
    EXPECT_EQ(loader.textureQuality(), 2);
    CapturedLog::beginErrors();
    EXPECT_EQ(loader.createSolidTexture(1, 1, 1, 1, true), nullptr);
    EXPECT_EQ(loader.createFlatNormalTexture(), nullptr);
    EXPECT_EQ(CapturedLog::endErrors(), "");
}
