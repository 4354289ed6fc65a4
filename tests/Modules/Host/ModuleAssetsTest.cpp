/*
 * Checks how a project's model and asset declarations become a catalog, and how that catalog
 * reaches a scene. The table tests build module JSON with gameWith and asset and hand it to
 * ModuleAssets::prepare, which throws on a bad declaration; prepareError turns the exception into
 * a string so that exact messages can be compared. A further test prepares one project before and
 * after Content.spak appears and compares the load paths. The last test goes through
 * GameModules::loadProject, where a bad catalog comes back as a failed load, and reads the catalog
 * by owner handle inside an ExecutionScope.
 */
#include "Modules/Host/ModuleAssets.h"

#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using nlohmann::json;
using namespace Solvarin;
using namespace SolvarinTest;

namespace {

// A null flags value leaves the key out of the entry, so a case without flags tries the absent key
// and not a zero. The parameter is json and not an integer so that the table can pass 1.0, -1 or
// 4294967296, which is one above the largest 32-bit value.
json asset(const std::string& id, const std::string& source, const std::string& kind, json flags = nullptr)
{
    json entry = {{"id", id}, {"source", source}, {"kind", kind}};
    if (!flags.is_null())
        entry["flags"] = std::move(flags);
    return entry;
}

// The message `prepare` throws for one module "game" declaring `assets` (empty when it accepts them).
std::string prepareError(const json& module, const std::string& root = "/nonexistent")
{
    // No asset file exists for these declarations, yet the valid ones are accepted, so prepare
    // judges the declared text and does not need the files on disk.
    try {
        ModuleAssets::prepare(json::array({module}), root);
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

// The "models" key is written even when there are none; the form with neither list is tried
// separately with a bare module object.
json gameWith(json assets, json models = json::array())
{
    return {{"id", "game"}, {"models", std::move(models)}, {"assets", std::move(assets)}};
}

} // namespace

TEST(ModuleAssetsTest, DeclarationsAreValidatedWithTheirMessages)
{
    // The prefix "game." takes 5 bytes, so 156 more make 161 and 155 more make 160. The first is
    // refused and the second accepted, which puts the limit for a whole ID, prefix included, at
    // 160.
    const std::string longId = "game." + std::string(156, 'a');
    const std::string longestId = "game." + std::string(155, 'a');
    // Each row is an asset list with the exact message it must produce, an empty message meaning
    // acceptance. Limits come as neighbours, such as a path of 4095 bytes that passes and one of
    // 4096 that does not. Rows with several flag bits fix the rule between them: 3 passes, while 5
    // and 7 are refused for colour space.
    const struct {
        json assets;
        std::string error;
    } cases[] = {
        {json::array({asset("game.hero", "Textures/hero.png", "texture")}), ""},
        {json::array({asset("game", "x.png", "texture")}), "Invalid asset ID: game"},
        {json::array({asset("game.", "x.png", "texture")}), "Invalid asset ID: game."},
        {json::array({asset("other.hero", "x.png", "texture")}), "Invalid asset ID: other.hero"},
        {json::array({asset("game.he-ro", "x.png", "texture")}), "Invalid asset ID: game.he-ro"},
        {json::array({asset(longId, "x.png", "texture")}), "Invalid asset ID: " + longId},
        {json::array({asset(longestId, "x.png", "texture")}), ""},
        {json::array({asset("game.a", "../x.png", "texture")}), "Asset path is not canonical"},
        {json::array({asset("game.a", "./x.png", "texture")}), "Asset path is not canonical"},
        {json::array({asset("game.a", "a/./x.png", "texture")}), "Asset path is not canonical"},
        {json::array({asset("game.a", "/abs/x.png", "texture")}), "Asset must be project-relative"},
        {json::array({asset("game.a", "a\\b.png", "texture")}), "Invalid asset path"},
        {json::array({asset("game.a", "", "texture")}), "Invalid asset path"},
        {json::array({asset("game.a", std::string(4096, 'p'), "texture")}), "Invalid asset path"},
        {json::array({asset("game.a", std::string(4095, 'p'), "texture")}), ""},
        {json::array({asset("game.a", "m.obj", "model")}), "Unsupported asset kind: model"},
        {json::array({asset("game.a", "x.png", "texture", 1.0)}), "Invalid asset flags"},
        {json::array({asset("game.a", "x.png", "texture", -1)}), "Invalid asset flags"},
        {json::array({asset("game.a", "x.png", "texture", 4294967296ull)}), "Invalid asset flags"},
        {json::array({asset("game.a", "x.png", "texture", 8)}), "Unsupported asset flags"},
        {json::array({asset("game.a", "x.ogg", "audio", 1)}), "Unsupported asset flags"},
        {json::array({asset("game.a", "x.png", "texture", 5)}),
            "Normal textures must use linear color space"},
        {json::array({asset("game.a", "x.png", "texture", 7)}),
            "Normal textures must use linear color space"},
        {json::array({asset("game.a", "x.png", "texture", 3)}), ""},
        {json::array({asset("game.a", "p.scscene", "prefab")}), "Prefab assets require source .sscene paths"},
        {json::array({asset("game.a", "p.SSCENE", "prefab")}), "Prefab assets require source .sscene paths"},
        {json::array({asset("game.a", "p.sscene", "prefab")}), ""},
        {json::array({asset("game.a", "a.bin", "data"), asset("game.a", "b.bin", "data")}),
            R"(Duplicate asset ID in game: game.a ("gameModules[0].assets[1].id" repeats "gameModules[0].assets[0].id"))"},
        // A repeated id is checked last: the repeat's own kind, flags and path rules report first.
        {json::array({asset("game.a", "a.png", "texture"), asset("game.a", "m.obj", "model")}),
            "Unsupported asset kind: model"},
        {json::array({asset("game.a", "a.png", "texture"), asset("game.a", "../a.png", "texture")}),
            "Asset path is not canonical"},
        {json::array({asset("game.a", "a.png", "texture"), asset("game.a", "a.png", "texture", 5)}),
            "Normal textures must use linear color space"},
        {json::object(), "assets must be an array: game"},
    };
    for (const auto& c : cases) {
        // Two rows carry paths of about 4096 bytes, so the trace is cut to 120 characters to keep
        // a failure readable.
        SCOPED_TRACE(c.assets.dump().substr(0, 120));
        EXPECT_EQ(prepareError(gameWith(c.assets)), c.error);
    }
    // A model and an asset share the id space; a missing "assets" is accepted.
    EXPECT_EQ(prepareError(gameWith(json::array({asset("game.hero", "x.bin", "data")}),
                  json::array({{{"id", "game.hero"}, {"source", "Models/hero.obj"}}}))),
        R"(Duplicate asset ID in game: game.hero ("gameModules[0].assets[0].id" repeats "gameModules[0].models[0].id"))");
    // A module with neither "models" nor "assets" is valid too, which is different from the row
    // above whose "assets" is an object and is refused.
    EXPECT_EQ(prepareError({{"id", "game"}}), "");
}

TEST(ModuleAssetsTest, CatalogLimitCountsModelsAndAssets)
{
    // The limit itself must pass and one more must fail, so both totals are built from the same
    // loop.
    for (const size_t total : {ModuleAssets::kMaxDefinitions, ModuleAssets::kMaxDefinitions + 1}) {
        SCOPED_TRACE(total);
        json models = json::array({{{"id", "game.model"}, {"source", "m.obj"}}});
        json assets = json::array();
        // Counting starts at 1 because the model already fills one place: a total of 4 would give
        // one model and the assets a1 to a3. The IDs differ, so the duplicate rule cannot answer
        // before the limit does.
        for (size_t i = 1; i < total; ++i)
            assets.push_back(asset("game.a" + std::to_string(i), "a.bin", "data"));
        EXPECT_EQ(prepareError(gameWith(std::move(assets), std::move(models))),
            total > ModuleAssets::kMaxDefinitions ? "Asset catalog limit exceeded" : "");
    }
}

TEST(ModuleAssetsTest, CookedProjectsLoadCookedModels)
{
    TempFolder project;
    const json modules
        = json::array({gameWith(json::array({asset("game.tex", "Textures/t.png", "texture", 3)}),
            json::array({{{"id", "game.hero"}, {"source", "Models/hero.obj"}}}))});
    // The uncooked pass has to come first: Content.spak is written into the shared project folder
    // and stays there, so the second pass sees it and the first does not.
    for (const bool cooked : {false, true}) {
        SCOPED_TRACE(cooked);
        if (cooked)
            writeFile(project / "Content.spak", "pak");
        const auto catalog = ModuleAssets::prepare(modules, project.path().string());
        ASSERT_EQ(catalog->definitions.size(), 2u);
        EXPECT_EQ(catalog->cooked, cooked);
        const auto& hero = catalog->definitions.at("game.hero");
        EXPECT_EQ(hero.kind, ModuleAssets::Model);
        // A cooked model's path is built from its ID and not from its source: game.hero gives
        // Library/Models/game.hero.scscene, while the uncooked project loads Models/hero.obj as
        // declared.
        EXPECT_EQ(ModuleAssets::loadPath(*catalog, hero),
            cooked ? "Library/Models/game.hero.scscene" : "Models/hero.obj");
        const auto& texture = catalog->definitions.at("game.tex");
        EXPECT_EQ(texture.flags, 3u);
        // A texture keeps its source path in both passes; the cooked switch changes the path of
        // the model alone.
        EXPECT_EQ(ModuleAssets::loadPath(*catalog, texture), "Textures/t.png");
    }
}

TEST(ModuleAssetsTest, ABadCatalogFailsTheLoadAndAGoodOneReachesTheScope)
{
    // The scope comes before the scene and the catalog lookups and stays until the end of the
    // test, after the scene has been destroyed.
    ModuleHost::ExecutionScope scope;
    TempFolder project;
    json entry = fixtureModuleEntry(project.path(), "Fixture");
    entry["assets"] = json::array({asset("Fixture.level", "Levels/a.sscene", "prefab")});
    // The project file is in place before the load, and its saveIdentity is read back below
    // through the owner's save configuration.
    writeFile(project / "Project.sproj", R"({"saveIdentity": "com.solvarin.fixture"})");
    std::string error;
    ASSERT_TRUE(GameModules::loadProject(project.path().string(), json::array({entry}), error)) << error;
    Scene scene("Assets");
    const uint64_t owner = ModuleHost::handle(scene.createEntity("Owner"));
    const auto catalog = ModuleHost::assetCatalog(owner);
    // The catalog is found through the owner's handle, so it has reached the scene that the entity
    // lives in. Handle 0 names no entity and gets a null catalog below.
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->definitions.count("Fixture.level"), 1u);
    EXPECT_TRUE(ModuleHost::audioBankCatalog(owner));
    ASSERT_TRUE(ModuleHost::saveConfig(owner));
    EXPECT_EQ(ModuleHost::saveConfig(owner)->identity, "com.solvarin.fixture");
    EXPECT_EQ(ModuleHost::assetCatalog(0), nullptr);

    json bad = fixtureModuleEntry(project.path(), "Fixture");
    bad["assets"] = json::array({asset("Fixture.level", "Levels/a.scscene", "prefab")});
    // The refused load writes to stderr as well as filling error. Capturing it keeps the test
    // output quiet and lets the prefixed line be checked.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(GameModules::loadProject(project.path().string(), json::array({bad}), error));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "Prefab assets require source .sscene paths");
    EXPECT_NE(err.find("[GameModule] Prefab assets require source .sscene paths"), std::string::npos);
    // The failed load leaves the committed catalog; a scene bound later still sees it.
    Scene later("Later");
    // Equal pointers are expected, not just equal contents: the new scene shares the very catalog
    // committed by the earlier successful load.
    EXPECT_EQ(ModuleHost::assetCatalog(ModuleHost::handle(later.createEntity("Owner"))), catalog);
    GameModules::clear();
    // Clearing the modules does not take the catalog from a scene that is already bound to it.
    EXPECT_EQ(ModuleHost::assetCatalog(owner), catalog);
}
