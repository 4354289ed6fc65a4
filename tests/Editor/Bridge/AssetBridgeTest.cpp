/*
 * Drives asset import, per-file import settings, moves and reimports through the bridge, and
 * checks both the JSON replies and the files on disk. The tests write source files themselves,
 * mostly straight into the assets folder of the fixture's project. Asking the bridge for a file's
 * meta creates the meta file beside it, and the guid in that reply is the handle for later
 * settings writes and reimports.
 */
#include "BridgeFixture.h"

#include "Assets/AssetDatabase.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"
#include "Support/Quietly.h"

#include <filesystem>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

std::string assetsFolder(SolvarinEngineBridge& bridge)
{
    return bridge.getProjectInfo()["assetsPath"].get<std::string>();
}

} // namespace

TEST_F(BridgeEditingTest, ImportingOneFileThriceNumbersTheCopies)
{
    // A missing source path answers with an empty string, the same value the loop below treats as
    // a failed import.
    EXPECT_EQ(bridge.importAssetAtPath(std::nullopt, std::string("model")), "");
    const std::string source = folder / "Outside/x.fbx";
    writeFile(source, "not really a model");
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        // The source is plain text, so importing copies the file without needing a readable model.
        // The first copy keeps its name and later ones take the next free number: x.fbx, x_1.fbx,
        // x_2.fbx.
        const std::string imported = bridge.importAssetAtPath(source, std::string("model"));
        ASSERT_FALSE(imported.empty());
        EXPECT_TRUE(fs::exists(imported)) << imported;
        EXPECT_EQ(imported.find('\\'), std::string::npos);
        names.push_back(fs::path(imported).filename().string());
        EXPECT_EQ(fs::path(imported).parent_path().filename(), "Models");
    }
    EXPECT_EQ(names, (std::vector<std::string> {"x.fbx", "x_1.fbx", "x_2.fbx"}));
}

TEST_F(BridgeEditingTest, MetaOfAnUnregisteredFileCreatesItsMetaFileOnce)
{
    EXPECT_EQ(bridge.getAssetMetaAtPath(std::nullopt), nlohmann::json::object());
    const std::string texture = (fs::path(assetsFolder(bridge)) / "Textures" / "t.png").string();
    writeFile(texture, "png bytes");
    const nlohmann::json first = bridge.getAssetMetaAtPath(texture);
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first["type"], "texture");
    EXPECT_TRUE(fs::exists(texture + ".smeta"));
    EXPECT_EQ(first["model"].size(), 5u);
    EXPECT_EQ(first["hdri"].size(), 2u);
    // A second read must find the stored guid; a new one would break whatever already refers to
    // the asset.
    EXPECT_EQ(bridge.getAssetMetaAtPath(texture)["guid"], first["guid"]);

    const std::string guid = first["guid"];
    ASSERT_TRUE(bridge.updateTextureImportSettings(guid, {{"srgb", false}, {"maxSize", 512}, {"flipY", true}}));
    EXPECT_EQ(bridge.getAssetMetaAtPath(texture)["texture"]["maxSize"], 512);
    // A settings write starts from the defaults, not from the stored values. After srgb false,
    // maxSize 512 and flipY true, writing normalMap alone gives srgb true, maxSize 4096 and flipY
    // false.
    ASSERT_TRUE(bridge.updateTextureImportSettings(guid, {{"normalMap", true}}));
    const nlohmann::json expected
        = {{"srgb", true}, {"generateMipmaps", true}, {"flipY", false}, {"maxSize", 4096}, {"normalMap", true}};
    EXPECT_EQ(bridge.getAssetMetaAtPath(texture)["texture"], expected);

    // Model settings are accepted although the guid belongs to a texture. The text "2.5" is read
    // as a number, while "yes" does not count as true and leaves flipUVs false.
    ASSERT_TRUE(bridge.updateModelImportSettings(guid, {{"scale", "2.5"}, {"flipUVs", "yes"}}));
    const nlohmann::json model = bridge.getAssetMetaAtPath(texture)["model"];
    EXPECT_EQ(model["scale"], 2.5);
    EXPECT_EQ(model["flipUVs"], false);

    EXPECT_FALSE(bridge.updateHdriImportSettings(std::string("0123456789abcdef"), {{"maxSize", 1024}}));
    EXPECT_FALSE(bridge.updateHdriImportSettings(std::nullopt, nlohmann::json::object()));
}

TEST_F(BridgeEditingTest, MovesRefuseAnExistingDestinationWithoutOverwrite)
{
    const fs::path assets = assetsFolder(bridge);
    const std::string a = (assets / "Textures" / "a.png").string();
    const std::string b = (assets / "Textures" / "b.png").string();
    writeFile(a, "a");
    writeFile(b, "b");
    // Reading the meta gives both files a meta file, which the successful move at the end has to
    // carry along to c.png.
    ASSERT_FALSE(bridge.getAssetMetaAtPath(a).empty());
    ASSERT_FALSE(bridge.getAssetMetaAtPath(b).empty());
    // Moving a file onto itself succeeds even without overwrite; a different existing destination
    // is refused and both files keep their contents.
    EXPECT_TRUE(bridge.moveAssetAtPath(a, a, false));
    EXPECT_FALSE(bridge.moveAssetAtPath(a, b, false));
    EXPECT_EQ(readFile(a), "a");
    EXPECT_EQ(readFile(b), "b");
    EXPECT_FALSE(bridge.moveAssetAtPath(std::nullopt, b, true));
    const std::string c = (assets / "Textures" / "c.png").string();
    EXPECT_TRUE(bridge.moveAssetAtPath(a, c, false));
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(c + ".smeta"));
}

TEST_F(BridgeEditingTest, ReimportsReachTheActiveScene)
{
    const std::string model = (fs::path(assetsFolder(bridge)) / "Models" / "tri.obj").string();
    writeFile(model, "o Tri\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    bool imported = false;
    quietly([&] {
        // The import changes the active scene, so it runs as a synchronous bridge job, and the
        // returned pointer is reduced to a bool inside it.
        imported = bridge.performSyncBool([&] { return SceneCommands::importModel(SceneManager::getInstance().getActiveScene(), model, {}, "") != nullptr; });
    });
    ASSERT_TRUE(imported);
    const std::string guid = bridge.getAssetMetaAtPath(model)["guid"];
    bool result = false;
    quietly([&] { result = bridge.reimportModelAsset(guid); });
    EXPECT_TRUE(result);
    // The guid is known but names a model, so the texture reimport refuses it.
    EXPECT_FALSE(bridge.reimportTextureAsset(guid));
    EXPECT_FALSE(bridge.reimportHdriAsset("0123456789abcdef"));
}
