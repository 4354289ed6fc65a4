/*
 * Checks the asset catalog service through its function table, against a small project written to
 * a temporary folder. SetUp writes the project, loads its module entry and then creates the scene
 * whose owner entity makes the calls. The tests look up single ids, list ids by kind with the
 * size-then-fill protocol, and check what is left in the output when a call is refused. A second
 * fixture adds a content pack to the same project, which changes the path reported for a model.
 */
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

using nlohmann::json;
using namespace Solvarin;

namespace {

// The whole record is taken, including padding and the bytes behind a text's end, so a zero check
// on the result covers more than the named fields.
std::vector<uint8_t> bytesOf(const SVAssetInfo& info)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&info);
    return {p, p + sizeof info};
}

} // namespace

// A project whose module "Fixture" declares a model, a texture, two prefabs and a data file (one id with an
// upper-case letter, which sorts first), and an owner in a scene bound to it.
class ModuleAssetCatalogTest : public testing::Test {
protected:
    void SetUp() override
    {
        writeFile(project / "Project.sproj", "{}");
        // The presence of this file is all that separates the cooked project from the plain one,
        // so cooked has to be set before SetUp runs.
        if (cooked)
            writeFile(project / "Content.spak", "pak");
        json entry = SolvarinTest::fixtureModuleEntry(project.path(), "Fixture");
        entry["models"] = json::array({{{"id", "Fixture.hero"}, {"source", "Models/hero.obj"}}});
        // The entries are not in id order, so a sorted listing cannot come from keeping the
        // declaration order. The texture alone has flags; the model above has neither a kind nor
        // flags, and is expected to be reported as a model with flags 0.
        entry["assets"] = json::array({
            {{"id", "Fixture.tex"}, {"source", "Textures/t.png"}, {"kind", "texture"}, {"flags", 3}},
            {{"id", "Fixture.level"}, {"source", "Levels/a.sscene"}, {"kind", "prefab"}},
            {{"id", "Fixture.Crate"}, {"source", "Levels/crate.sscene"}, {"kind", "prefab"}},
            {{"id", "Fixture.table"}, {"source", "Data/t.bin"}, {"kind", "data"}},
        });
        std::string error;
        ASSERT_TRUE(GameModules::loadProject(project.path().string(), json::array({entry}), error)) << error;
        scene = std::make_unique<Scene>("Catalog");
        parent = scene->createEntity("Parent");
        ownerEntity = scene->createEntity("Owner");
        ownerEntity->getTransform()->setParent(parent->getTransform(), false);
        owner = handleFor(ownerEntity);
    }
    void TearDown() override
    {
        // The host forgets the scene while the pointer is still valid; the modules are cleared
        // after the scene and its components are gone.
        ModuleHost::forgetScene(scene.get());
        scene.reset();
        GameModules::clear();
    }

    // The ids `listAssets` gives for a kind, or {"refused"} / {"small"} for -1 / 0.
    std::vector<std::string> listed(uint32_t kind)
    {
        // The first call has no buffer and asks for the count, the second fills a buffer of
        // exactly that size. For a kind without assets the count is 0, so the second call is again
        // a plain size query and the result is an empty list, not "refused".
        size_t count = 0;
        if (const int32_t size = catalog.listAssets(owner, kind, nullptr, 0, &count); size != 1)
            return {size == 0 ? "small" : "refused"};
        std::vector<SVAssetInfo> infos(count);
        if (const int32_t done = catalog.listAssets(owner, kind, infos.data(), infos.size(), &count);
            done != 1)
            return {done == 0 ? "small" : "refused"};
        std::vector<std::string> ids;
        for (const SVAssetInfo& info : infos)
            ids.push_back(info.id);
        return ids;
    }

    bool cooked = false;
    ModuleHost::ExecutionScope executing;
    TempFolder project;
    std::unique_ptr<Scene> scene;
    Entity* parent = nullptr;
    Entity* ownerEntity = nullptr;
    uint64_t owner = 0;
    // The table is queried while the fixture is constructed, before SetUp loads a project, so it
    // does not depend on a loaded module.
    const SVAssetCatalogService& catalog
        = *static_cast<const SVAssetCatalogService*>(ModuleHost::queryService("Solvarin.AssetCatalog", 1));
};

class CookedAssetCatalogTest : public ModuleAssetCatalogTest {
protected:
    void SetUp() override
    {
        cooked = true;
        ModuleAssetCatalogTest::SetUp();
    }
};

TEST_F(ModuleAssetCatalogTest, DescribeFindsAnIdOfTheAskedKind)
{
    // 8 characters of prefix and 153 letters make 161, one more than the longest asset id that
    // ModuleComponentsTest accepts as a field value.
    const std::string tooLong = "Fixture." + std::string(153, 'a');
    // Kind 0 accepts an asset of any kind. A kind that differs from the asset's, or the unknown
    // kind 6, gives a plain "not found", and so do malformed, overlong and null ids.
    const struct {
        const char* id;
        uint32_t kind;
        int32_t found;
    } cases[] = {
        {"Fixture.tex", 0, 1},
        {"Fixture.tex", SV_ASSET_TEXTURE, 1},
        {"Fixture.tex", SV_ASSET_PREFAB, 0},
        {"Fixture.tex", 6, 0},
        {"Fixture.hero", SV_ASSET_MODEL, 1},
        {"Fixture.missing", 0, 0},
        {"Fixture", 0, 0},
        {"Fixture.te-x", 0, 0},
        {tooLong.c_str(), 0, 0},
        {nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id ? c.id : "(null)").substr(0, 40) + " kind " + std::to_string(c.kind));
        SVAssetInfo info;
        // The record starts out filled with a non-zero pattern, so a failed lookup passes only if
        // the service clears the record itself.
        std::memset(&info, 0xAB, sizeof info);
        EXPECT_EQ(catalog.describeAsset(owner, c.id, c.kind, &info), c.found);
        if (!c.found) {
            const std::vector<uint8_t> bytes = bytesOf(info);
            EXPECT_TRUE(SlotFrame::zeroed(&bytes));
        }
    }
    SVAssetInfo info;
    ASSERT_EQ(catalog.describeAsset(owner, "Fixture.tex", 0, &info), 1);
    EXPECT_EQ(info.kind, uint32_t(SV_ASSET_TEXTURE));
    EXPECT_EQ(info.flags, 3u);
    EXPECT_STREQ(info.id, "Fixture.tex");
    EXPECT_STREQ(info.path, "Textures/t.png");
    ASSERT_EQ(catalog.describeAsset(owner, "Fixture.hero", 0, &info), 1);
    EXPECT_EQ(info.kind, uint32_t(SV_ASSET_MODEL));
    EXPECT_EQ(info.flags, 0u);
    EXPECT_STREQ(info.path, "Models/hero.obj");
    // A valid id text without the module prefix is looked up, not refused for its form.
    EXPECT_EQ(catalog.describeAsset(owner, "Other.tex", 0, &info), 0);
}

TEST_F(CookedAssetCatalogTest, CookedModelsLoadTheirCookedScene)
{
    SVAssetInfo info;
    ASSERT_EQ(catalog.describeAsset(owner, "Fixture.hero", 0, &info), 1);
    // With the content pack present a model's path is built from its id, not from its declared
    // source; the texture below keeps its source path.
    EXPECT_STREQ(info.path, "Library/Models/Fixture.hero.scscene");
    ASSERT_EQ(catalog.describeAsset(owner, "Fixture.tex", 0, &info), 1);
    EXPECT_STREQ(info.path, "Textures/t.png");
}

TEST_F(ModuleAssetCatalogTest, ListingSizesFiltersAndOrdersById)
{
    // Ids sort by byte value: the capital C of Crate comes before the lower-case h, and table
    // comes before tex because a is less than e.
    EXPECT_EQ(listed(0), (std::vector<std::string> {"Fixture.Crate", "Fixture.hero", "Fixture.level",
                             "Fixture.table", "Fixture.tex"}));
    EXPECT_EQ(listed(SV_ASSET_PREFAB), (std::vector<std::string> {"Fixture.Crate", "Fixture.level"}));
    // A known kind without assets gives an empty listing, while the unknown kind 6 is refused,
    // unlike in describeAsset, which answers 0 for it.
    EXPECT_EQ(listed(SV_ASSET_AUDIO), std::vector<std::string> {});
    EXPECT_EQ(listed(6), std::vector<std::string> {"refused"});

    size_t count = 99;
    EXPECT_EQ(catalog.listAssets(owner, 0, nullptr, 0, nullptr), -1);
    // A capacity without a buffer is refused, and count still drops from 99 to 0, so a caller
    // never reads a stale size.
    EXPECT_EQ(catalog.listAssets(owner, 0, nullptr, 1, &count), -1);
    EXPECT_EQ(count, 0u);
    // One record short: nothing written, the size needed in count.
    std::vector<SVAssetInfo> infos(5);
    std::memset(static_cast<void*>(infos.data()), 0xAB, infos.size() * sizeof(SVAssetInfo));
    EXPECT_EQ(catalog.listAssets(owner, 0, infos.data(), 4, &count), 0);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(infos.data())[0], 0xAB);
    ASSERT_EQ(catalog.listAssets(owner, 0, infos.data(), 5, &count), 1);
    EXPECT_EQ(infos[1].kind, uint32_t(SV_ASSET_MODEL));
    EXPECT_STREQ(infos[1].path, "Models/hero.obj");
    // The buffer was filled with 0xAB, so zeros here show that a successful listing writes the
    // reserved words too.
    EXPECT_EQ(infos[4].reserved[0] | infos[4].reserved[1] | infos[4].reserved[2], 0);
}

TEST_F(ModuleAssetCatalogTest, SlotsFollowTheFrameAndNeedACatalog)
{
    std::vector<uint8_t> infoOut(sizeof(SVAssetInfo));
    Scene other {"Other"};
    const uint64_t foreign = handleFor(other.createEntity("Foreign"));
    const std::vector<SlotFrame::Case> cases = {
        {"describeAsset",
            [&](uint64_t e, uint64_t) {
                return catalog.describeAsset(
                           e, "Fixture.tex", 0, reinterpret_cast<SVAssetInfo*>(infoOut.data()))
                    == 1;
            },
            false, false, &infoOut, false,
            [&](uint64_t e) { return catalog.describeAsset(e, "Fixture.tex", 0, nullptr) == 1; }},
        {"listAssets",
            [&](uint64_t e, uint64_t) {
                size_t count = 0;
                return catalog.listAssets(e, 0, nullptr, 0, &count) == 1;
            }},
    };
    // Both calls ignore their second argument, so 0 is passed in the place where a target entity's
    // handle would go.
    SlotFrame::check(cases, {*scene, ownerEntity, parent, owner, 0, foreign});

    // A scene bound after the modules were cleared has no catalog.
    GameModules::clear();
    Scene later {"Later"};
    const uint64_t stranger = handleFor(later.createEntity("Stranger"));
    SVAssetInfo info;
    size_t count = 7;
    // Without a catalog the two calls answer differently: a lookup finds nothing and returns 0, a
    // listing is refused with -1 and sets count to 0.
    EXPECT_EQ(catalog.describeAsset(stranger, "Fixture.tex", 0, &info), 0);
    EXPECT_EQ(catalog.listAssets(stranger, 0, nullptr, 0, &count), -1);
    EXPECT_EQ(count, 0u);
    // Both scenes are locals that die at the end of this test, and TearDown knows only the
    // fixture's scene, so they are forgotten here.
    ModuleHost::forgetScene(&later);
    ModuleHost::forgetScene(&other);
}
