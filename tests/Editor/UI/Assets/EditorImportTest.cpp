/*
 * Checks how the editor reads and writes import options, imports models into a project and picks a
 * model for the foliage brush. The model tests run the editor state over fakes but with real files
 * in a temporary folder. A test writes its files, sets the answers the fake bridge or the fake
 * dialogs will give, calls the editor state and then settles. After that it compares the bridge's
 * recorded calls, the console messages and the resulting state. Settling has to come before those
 * comparisons, because an import finishes after the call that started it has returned.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"
#include "UI/Assets/ImportOptions.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

namespace {

/// A model over the fakes with a project folder (Assets, Scenes) and a folder outside it.
struct ImportFixture : ModelFixture {
    // Members initialise in declaration order, so this has to stand above the paths built from it.
    TempFolder temp;
    EditorState& e = make();
    fs::path project = temp.path() / "Game";
    fs::path assets = project / "Assets";
    fs::path outside = temp.path() / "Downloads";

    ImportFixture()
    {
        fs::create_directories(assets);
        fs::create_directories(outside);
        e.projectRootURL.set(project);
        e.projectAssetsURL.set(assets);
        // Only the lines of the operations under test.
        scheduler.drain();
        // Cleared after the drain, so that lines logged by queued setup work go as well.
        e.consoleLogs.set({});
    }
    // Waits for the imports first and drains second, so that work they queue on the scheduler
    // still runs within this call. The other way round, a test could read messages and assets too
    // early.
    void settle()
    {
        awaitModelImports();
        scheduler.drain();
    }
};

} // namespace

TEST(ImportOptions, DictionariesFallBackToTheDefaultsForMissingOrForeignEntries)
{
    EXPECT_EQ(ModelImportOptions(json::object()), ModelImportOptions {});
    EXPECT_EQ(TextureImportOptions(json::object()), TextureImportOptions {});
    EXPECT_EQ(HdriImportOptions(json::object()), HdriImportOptions {});
    // A number given as a string is not parsed: "1024" counts as foreign and the default 4096
    // stays.
    EXPECT_EQ(TextureImportOptions(json {{"maxSize", "1024"}}).maxSize, 4096);
    EXPECT_EQ(HdriImportOptions(json {{"maxSize", "1024"}}).maxSize, 2048);
    // Numbers convert across kinds, unlike strings: 512.0 is read as the integer 512, and 1 as
    // true.
    const HdriImportOptions read(json {{"maxSize", 512.0}, {"flipY", 1}});
    EXPECT_TRUE(read.flipY);
    EXPECT_EQ(read.maxSize, 512);
    EXPECT_DOUBLE_EQ(ModelImportOptions(json {{"scale", 2}}).scale, 2.0);
    EXPECT_FALSE(ModelImportOptions(json {{"flipUVs", "yes"}}).flipUVs);
    // A value that is no object at all is accepted too and gives the default.
    EXPECT_FALSE(TextureImportOptions(json::array()).normalMap);

    ModelImportOptions model;
    model.scale = 0.5;
    model.preserveNodeHierarchy = true;
    TextureImportOptions texture;
    texture.srgb = false;
    // Differs from the default 4096, so a key lost while writing or reading would show up in the
    // round trip below.
    texture.maxSize = 1024;
    EXPECT_EQ(ModelImportOptions(model.toDictionary()), model);
    EXPECT_EQ(TextureImportOptions(texture.toDictionary()), texture);
    // Compares the whole dictionary, which pins the key names and shows that flags left false are
    // written out too.
    EXPECT_EQ(model.toDictionary(), (json {{"scale", 0.5}, {"flipUVs", false}, {"onlyLOD0", false},
                                        {"mergeStaticMeshes", false}, {"preserveNodeHierarchy", true}}));
    // The type needs its own check: JSON equality treats 1024 and 1024.0 as equal, and the reader
    // accepts both.
    EXPECT_TRUE(texture.toDictionary()["maxSize"].is_number_integer());
}

TEST(ImportModel, AnOutsideModelIsCopiedImportedAndListedOnce)
{
    ImportFixture f;
    const std::string source = (f.outside / "rock.fbx").string();
    const std::string copy = (f.assets / "Models" / "rock_1.fbx").string();
    writeFile(source, "model");
    writeFile(copy, "model");
    // The registered name differs from the source's, so the checks below can tell which of the two
    // is used for the import, the message and the listing.
    f.bridge.importedPaths[source] = copy;
    ModelImportOptions options;
    options.scale = 2;
    f.e.modelImportOptions.set(options);

    f.e.importModel(source);
    f.settle();
    EXPECT_EQ(f.bridge.takeCalls(),
        (Calls {"importAsset " + source + " model", "importModel " + copy + " " + options.toDictionary().dump()}));
    EXPECT_EQ(f.messages(), Calls {"Imported model: rock.fbx"});
    ASSERT_EQ(f.e.assets().size(), 1u);
    // Listed under the source's name until the next rescan; relative to the project folder.
    EXPECT_EQ(f.e.assets()[0].name, "rock.fbx");
    EXPECT_EQ(f.e.assets()[0].path, copy);
    EXPECT_EQ(f.e.assets()[0].relativePath, "Assets/Models/rock_1.fbx");
    // The five bytes of "model".
    EXPECT_EQ(f.e.assets()[0].sizeBytes, 5);
    EXPECT_EQ(f.e.assets()[0].type, AssetInfo::AssetType::Model);

    // Explicit options win; the same registered path is not listed twice, though the entities come again.
    const int reads = f.bridge.entityReads;
    f.e.importModel(source, ModelImportOptions {});
    f.settle();
    EXPECT_EQ(f.bridge.takeCalls().back(), "importModel " + copy + " " + ModelImportOptions {}.toDictionary().dump());
    EXPECT_EQ(f.e.assets().size(), 1u);
    EXPECT_EQ(f.bridge.entityReads, reads + 1);
}

TEST(ImportModel, FailuresLogTheirLineKeepTheCopyAndStillRefresh)
{
    ImportFixture f;
    const std::string source = (f.outside / "crate.obj").string();
    const std::string copy = (f.assets / "Models" / "crate.obj").string();
    writeFile(source, "o");
    writeFile(copy, "o");
    f.bridge.importedPaths[source] = copy;
    f.bridge.importModelResult = false;
    f.e.importModel(source);
    f.settle();
    EXPECT_EQ(f.messages(), Calls {"Model import failed: crate.obj"});
    EXPECT_TRUE(f.e.assets().empty());
    EXPECT_TRUE(fs::exists(copy));

    // Without a registry answer the source path is tried; a missing file is named with its path.
    const std::string missing = (f.outside / "gone.fbx").string();
    const int reads = f.bridge.entityReads;
    f.e.importModel(missing);
    f.settle();
    EXPECT_EQ(f.messages().back(), "Model not found at path: " + missing);
    // The last call being importAsset shows that no importModel followed for the missing file.
    EXPECT_EQ(f.bridge.takeCalls().back(), "importAsset " + missing + " model");
    EXPECT_EQ(f.bridge.entityReads, reads + 1);

    // A registered path outside the asset root is imported but not listed.
    f.bridge.importModelResult = true;
    f.e.assetRootURL.set(f.assets);
    f.e.importModel(source);
    // Swapped before settling, so the first import must already have taken its path when
    // importModel returned. The empty answer makes the second call fall back to the source in
    // Downloads, outside the asset root, which leaves the copy as the one listed asset.
    f.bridge.importedPaths[source] = "";
    f.e.importModel(source);
    f.settle();
    ASSERT_EQ(f.e.assets().size(), 1u);
    EXPECT_EQ(f.e.assets()[0].path, copy);
}

TEST(ImportModel, ImportsRunOneAtATimeInOrderAndARepeatWhileOneRunsIsIgnored)
{
    ImportFixture f;
    f.bridge.registryRoot = f.assets.string();
    const std::string rock = (f.assets / "rock.fbx").string();
    const std::string crate = (f.assets / "crate.obj").string();
    writeFile(rock, "r");
    writeFile(crate, "c");
    std::mutex lock;
    // The _any variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any changed;
    int entered = 0;
    bool release = false;
    // Holds an import inside the bridge until the test releases it; a stop request ends the wait
    // as well.
    f.bridge.duringImport = [&](std::stop_token stop) {
        std::unique_lock guard(lock);
        ++entered;
        changed.notify_all();
        changed.wait(guard, stop, [&] { return release; });
    };
    f.bridge.importModelProblem = "Import timed out after 1 s";
    f.bridge.importModelResult = false;
    f.e.importModel(rock);
    f.e.importModel(crate);
    f.e.importModel(rock);
    {
        std::unique_lock guard(lock);
        // A timeout fails the test instead of hanging it. The count must be exactly 1: the crate
        // waits its turn while the rock is held.
        ASSERT_TRUE(changed.wait_for(guard, HangGuard, [&] { return entered == 1; }));
    }
    // The main queue goes on while the first import runs; the repeat is turned away at once.
    f.scheduler.runMain();
    EXPECT_EQ(f.messages(), Calls {"Model import already running: rock.fbx"});
    EXPECT_TRUE(f.e.modelImportsPending());
    {
        std::lock_guard guard(lock);
        // Set under the lock, or the change could fall between the hook's check and its sleep and
        // the wake-up would be missed. It stays true, so later imports pass straight through.
        release = true;
    }
    changed.notify_all();
    f.settle();
    // A failure with a problem text logs two lines, the problem and then the failed file. The
    // refused repeat comes first because it was logged while the rock was still held.
    EXPECT_EQ(f.messages(), (Calls {"Model import already running: rock.fbx", "Import timed out after 1 s",
                                "Model import failed: rock.fbx", "Import timed out after 1 s",
                                "Model import failed: crate.obj"}));
    const Calls calls = f.bridge.takeCalls();
    const auto imports = std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("importModel ", 0) == 0; });
    // Three requests, two imports: the repeat never reached the bridge.
    EXPECT_EQ(imports, 2);

    // Once its outcome is in, the same file imports again.
    f.bridge.importModelResult = true;
    f.bridge.importModelProblem.clear();
    // The earlier failure also lifted the block on this file; a success is not required for that.
    f.e.importModel(rock);
    f.settle();
    EXPECT_EQ(f.messages().back(), "Imported model: rock.fbx");
}

TEST(FoliageModel, StagingPicksAFreeNameAndReusesIdenticalContents)
{
    ImportFixture f;
    const fs::path foliage = f.assets / "Models" / "Foliage";
    // Takes the plain name with different contents, which forces the staged copy to become
    // tree-2.fbx.
    writeFile((foliage / "tree.fbx").string(), "another tree");
    const std::string source = (f.outside / "tree.fbx").string();
    writeFile(source, "my tree");
    // Answers for three panels in turn: the same file twice, then a cancel.
    f.dialogs.panelAnswers = {source, source, std::nullopt};

    f.e.chooseFoliageModel();
    f.settle();
    ASSERT_EQ(f.dialogs.openPanels.size(), 1u);
    const OpenPanelRequest& panel = f.dialogs.openPanels[0];
    EXPECT_EQ(panel.message, "Select Tree or Bush Model");
    EXPECT_EQ(panel.prompt, "Use for Foliage Brush");
    EXPECT_EQ(panel.allowedFileTypes, (Calls {"glb", "gltf", "fbx", "obj"}));
    EXPECT_EQ(panel.directory, f.assets.string());
    const std::string staged = (foliage / "tree-2.fbx").string();
    EXPECT_EQ(readFile(staged), "my tree");
    EXPECT_EQ(readFile((foliage / "tree.fbx").string()), "another tree");
    // With no registered path set for the staged file, its own path is used.
    EXPECT_EQ(f.e.foliageModelPath(), staged);
    EXPECT_EQ(f.messages(), Calls {"Foliage brush model: tree-2.fbx"});

    // The same file again finds tree-2.fbx identical: nothing new is copied; the registry's path wins.
    f.bridge.importedPaths[staged] = "/registered/tree-2.fbx";
    f.e.chooseFoliageModel();
    f.settle();
    // tree.fbx and tree-2.fbx; a needless second copy would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(foliage), fs::directory_iterator()), 2);
    EXPECT_EQ(f.e.foliageModelPath(), "/registered/tree-2.fbx");
    // Cancelling changes nothing.
    f.e.chooseFoliageModel();
    f.settle();
    EXPECT_EQ(f.e.foliageModelPath(), "/registered/tree-2.fbx");
    EXPECT_EQ(f.messages().size(), 2u);
}

TEST(FoliageModel, AModelInsideTheProjectOrWithoutOneIsUsedWhereItLies)
{
    ImportFixture f;
    const std::string inside = (f.assets / "Trees" / "oak.glb").string();
    writeFile(inside, "oak");
    // The detour through ".." must be resolved, since the path expected below is the plain one.
    f.dialogs.panelAnswers = {(f.assets / "Trees" / ".." / "Trees" / "oak.glb").string()};
    f.e.chooseFoliageModel();
    f.settle();
    EXPECT_EQ(f.e.foliageModelPath(), inside);
    EXPECT_FALSE(fs::exists(f.assets / "Models" / "Foliage"));

    // Without an assets folder there is nowhere to stage, so the picked file is used in place and
    // the panel gets no starting directory.
    f.e.projectAssetsURL.set(std::nullopt);
    const std::string loose = (f.outside / "bush.obj").string();
    writeFile(loose, "bush");
    f.dialogs.panelAnswers = {loose};
    f.e.chooseFoliageModel();
    f.settle();
    EXPECT_EQ(f.e.foliageModelPath(), loose);
    EXPECT_EQ(f.dialogs.openPanels.back().directory, "");

    // A folder that cannot be made names the system's reason and keeps the brush's model.
    f.e.projectAssetsURL.set(f.assets);
    // A regular file named Models keeps Models/Foliage from being created. This relies on the
    // steps above not having staged anything, or Models would already be a folder.
    writeFile((f.assets / "Models").string(), "a file where the folder goes");
    f.dialogs.panelAnswers = {loose};
    f.e.chooseFoliageModel();
    f.settle();
    EXPECT_EQ(f.e.foliageModelPath(), loose);
    // Compares just the beginning, because the rest is the system's own wording and varies by
    // platform.
    EXPECT_EQ(f.messages().back().rfind("Could not copy foliage model into Assets: ", 0), 0u) << f.messages().back();
}
