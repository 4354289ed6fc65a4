/*
 * Checks which textures a material exposes, in what order and with which flags, and how lightmap
 * requests become cached textures with a residency tier. The material and tier tests need no
 * device. The cache tests share a fixture whose loader is blocked by a gate, so assertions read
 * queued requests instead of finished loads. Each such test calls the fixture's resolve helper,
 * which forwards to the cache, then inspects the returned object, the cache maps or the loader
 * queue.
 */
#include "Rendering/Lightmaps/StaticLightingTextures.h"

#include "Rendering/Materials/Material.h"
#include "Rendering/Materials/MaterialTextureVisitor.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Support/GPUTestContext.h"
#include "Support/ResidencyLoadGate.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace Solvarin;
using GPUContext = Solvarin::GPU::Test::GPUTestContext;

namespace {

struct Visit {
    std::string slot;
    // Compared by address and not owned, so the material or the test must keep the texture alive
    // while visits are compared.
    const Texture2D* texture;
    bool srgb, normalMap;
    bool operator==(const Visit&) const = default;
};

std::vector<Visit> visits(const Material* material)
{
    std::vector<Visit> out;
    VisitMaterialPortalTextures(material, [&](const PortalTextureUse& use) {
        out.push_back({use.slot, use.texture.get(), use.srgb, use.normalMap});
    });
    return out;
}

TEST(MaterialTextureVisitor, SlotsInOrderWithTheirFlags)
{
    EXPECT_TRUE(visits(nullptr).empty());
    Material material("Visited");
    EXPECT_TRUE(visits(&material).empty());

    auto albedo = std::make_shared<Texture2D>();
    auto normal = std::make_shared<Texture2D>();
    // The later slot is filled first, so the expected result proves that output follows slot
    // order, not assignment order.
    material.terrainLayer1NormalTexture = normal;
    material.albedoTexture = albedo;
    EXPECT_EQ(visits(&material),
        (std::vector<Visit> {{"Albedo", albedo.get(), true, false}, {"TerrainLayer1Normal", normal.get(), false, true}}));

    // One texture in two slots is reported once per slot, each with that slot's flags.
    material.emissionTexture = normal;
    material.normalTexture = normal;
    EXPECT_EQ(visits(&material),
        (std::vector<Visit> {{"Albedo", albedo.get(), true, false}, {"Normal", normal.get(), false, true},
            {"Emission", normal.get(), true, false}, {"TerrainLayer1Normal", normal.get(), false, true}}));

    // Every slot once, in the fixed order.
    Material full("Full");
    for (const MaterialTextureSlot& slot : kMaterialTextureSlots)
        full.*slot.member = albedo;
    const std::vector<Visit> all = visits(&full);
    // Fatal on mismatch, because the fixed indexes below would otherwise read past the end of a
    // short vector.
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all.front().slot, "Albedo");
    EXPECT_EQ(all[6].slot, "ORM");
    EXPECT_EQ(all[11].slot, "TerrainLayer0");
    EXPECT_TRUE(all[11].srgb);
    EXPECT_EQ(all.back().slot, "TerrainLayer2ORM");
}

TEST(StaticLightingTextures, TierOfARequest)
{
    struct Case {
        int quality, setting, tier;
    };
    // Explicit qualities are clamped to -2..3, so 7 gives 3 and -9 gives -2. Exactly -3 means use
    // the setting, itself clamped to 0..3: 9 gives 3 and -4 gives 0.
    for (const Case& c : {Case {7, 2, 3}, Case {-9, 2, -2}, Case {-3, 1, 1}, Case {-3, 9, 3}, Case {-3, -4, 0},
             Case {-2, 2, -2}, Case {0, 3, 0}}) {
        SCOPED_TRACE(c.quality);
        EXPECT_EQ(StaticLightingTextures::tierFor(c.quality, c.setting), c.tier);
    }
}

class StaticLightingCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& ctx = GPUContext::get();
        // The skip returns from here with m_Loader still null; TearDown still runs and copes with
        // that.
        if (!ctx.device)
            GTEST_SKIP() << "no GPU device";
        m_Loader = std::make_unique<TextureLoader>(ctx.device.get(), ctx.queue.get(), true);
        // Loads never finish, so each request stays visible in the queue.
        m_Loader->setResidencyLoadFunction(m_Gate.function());
        m_Override = (m_Temp.path() / "override.exr").string();
        // The temporary stream closes at the end of the statement, so the file exists on disk
        // before a test uses its path.
        std::ofstream(m_Override) << "x";
    }

    void TearDown() override
    {
        // Open the gate before destroying the loader, so a load blocked in it can return. The
        // reset has to happen here because m_Gate is declared last and would be destroyed before
        // m_Loader.
        m_Gate.open();
        m_Loader.reset();
    }

    std::shared_ptr<Texture2D> resolve(const StaticLightingOverride& redirect, const std::string& path, bool srgb,
        int quality, int setting = 2)
    {
        return m_Cache.resolve(m_Loader.get(), redirect, path, srgb, quality, setting);
    }

    TempFolder m_Temp;
    std::string m_Override;
    std::unique_ptr<TextureLoader> m_Loader;
    StaticLightingTextures m_Cache;
    Solvarin::Test::ResidencyLoadGate m_Gate {false};
};

TEST_F(StaticLightingCache, OverrideConfiguration)
{
    EXPECT_FALSE(StaticLightingOverride::make(nullptr, "Atlas0").enabled);
    EXPECT_FALSE(StaticLightingOverride::make(m_Override.c_str(), "").enabled);
    EXPECT_FALSE(StaticLightingOverride::make(m_Temp.path().string().c_str(), "Atlas0").enabled) << "a folder";
    EXPECT_FALSE(StaticLightingOverride::make((m_Override + ".missing").c_str(), "Atlas0").enabled);
    const StaticLightingOverride redirect = StaticLightingOverride::make(m_Override.c_str(), "Atlas0");
    ASSERT_TRUE(redirect.enabled);

    // The token may sit anywhere in the path: both a and b contain "Atlas0", so they resolve to
    // the override file and share one object. The path for c has only "atlas0" and keeps its own
    // file.
    const auto a = resolve(redirect, "Lightmaps/Scene_atlas_Atlas0_light.exr", false, 1);
    const auto b = resolve(redirect, "Lightmaps/Atlas0.ktx2", false, 1);
    const auto c = resolve(redirect, "Lightmaps/atlas0.ktx2", false, 1);
    ASSERT_TRUE(a && c);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->path, m_Override);
    EXPECT_NE(c, a) << "the match is case-sensitive";
    EXPECT_EQ(c->path, "Lightmaps/atlas0.ktx2");
}

TEST_F(StaticLightingCache, EncodingsTiersAndInvalidation)
{
    const StaticLightingOverride none;
    EXPECT_EQ(m_Cache.resolve(nullptr, none, "a.ktx2", false, 1, 2), nullptr);
    EXPECT_EQ(resolve(none, "", false, 1), nullptr);

    const auto linear = resolve(none, "a.ktx2", false, 7);
    const auto srgb = resolve(none, "a.ktx2", true, 7);
    ASSERT_TRUE(linear && srgb);
    EXPECT_NE(linear, srgb);
    EXPECT_EQ(linear->srgb, 0);
    EXPECT_EQ(srgb->srgb, 1);
    // Tier 3 was requested, but the closed gate lets no load complete, so the resident value stays
    // at -3.
    EXPECT_EQ(linear->residentQuality, -3);
    EXPECT_TRUE(m_Cache.staticLightingTextureCache.count("lin:a.ktx2"));
    EXPECT_TRUE(m_Cache.staticLightingTextureCache.count("srgb:a.ktx2"));
    // Quality is not part of the cache key; only encoding and path select the object.
    EXPECT_EQ(resolve(none, "a.ktx2", false, 1), linear);

    // The worker holds the first load; the queue shows the latest tier of each texture.
    const auto tierOf = [&](const std::shared_ptr<Texture2D>& texture) {
        for (const auto& request : m_Loader->queuedResidencyRequests())
            if (request.key == texture.get())
                return request.quality;
        // Lies outside the tier range, so a texture with no queued request fails the comparison.
        return -100;
    };
    const auto b = resolve(none, "b.ktx2", false, -3, 1);
    EXPECT_EQ(tierOf(b), 1) << "-3 follows the setting";
    // -9 clamps to tier -2, below the pending 1, so the queue entry is unchanged; the later 7
    // clamps to 3 and raises it.
    resolve(none, "b.ktx2", false, -9);
    EXPECT_EQ(tierOf(b), 1) << "an unloaded texture keeps its higher pending request";
    resolve(none, "b.ktx2", false, 7);
    EXPECT_EQ(tierOf(b), 3);
    const auto queued = m_Loader->queuedResidencyRequests();
    ASSERT_FALSE(queued.empty());
    EXPECT_TRUE(queued.back().lightingPriority);

    // Invalidation makes the loader forget the files and the next request makes new objects.
    m_Cache.invalidate(m_Loader.get());
    EXPECT_TRUE(m_Cache.staticLightingTextureCache.empty());
    EXPECT_TRUE(m_Cache.staticLightingLinearTextures.empty());
    EXPECT_TRUE(m_Cache.staticLightingSrgbTextures.empty());
    // The test still holds the old texture through linear, so its address cannot be reused and the
    // inequality really shows a new object.
    const auto fresh = resolve(none, "a.ktx2", false, 1);
    EXPECT_NE(fresh, linear);
}

} // namespace
