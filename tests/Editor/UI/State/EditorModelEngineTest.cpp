#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Assets/Images/PngWriter.h"
#include "Bridge/SolvarinEngineBridge.h"
#include "Core/Log.h"
#include "Import/ModelSceneReader.h"
#include "Modules/Host/ModuleCall.h"
#include "Support/Quietly.h"
#include "Support/SampleCopy.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "UI/Assets/AssetBrowserModel.h"
#include "UI/State/ModuleLogConsole.h"
#include "UI/State/SharedEditorBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

using namespace Solvarin;
using namespace Solvarin::Testing;
namespace fs = std::filesystem;

namespace {

const fs::path kSampleProject = fs::path(SOLVARIN_SOURCE_ROOT) / "samples" / "SampleProject";
/// A 189-byte PLY on which Assimp's reader never returns.
const fs::path kHangingModel
    = fs::path(SOLVARIN_SOURCE_ROOT) / "tests" / "fuzz" / "regressions" / "model_import" / "mangled_header_hangs_assimp.ply";

/// The model over the real bridge and a headless engine, with fake dialogs, clock and settings.
class EngineModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quietly([&] { started = SolvarinEngineBridge::shared().initialize(); });
        if (!started)
            GTEST_SKIP() << "the engine cannot start here";
        ASSERT_TRUE(copySampleProject(kSampleProject, temp.path() / "Project"));
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
    }
    void TearDown() override
    {
        editor.reset();
        quietly([&] { SolvarinEngineBridge::shared().shutdown(); });
    }
    void drain()
    {
        quietly([&] { scheduler.drain(); });
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> lines;
        for (const ConsoleLog& log : editor->consoleLogs())
            lines.push_back(log.message);
        return lines;
    }
    bool logged(const std::string& line) const
    {
        const auto lines = messages();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    /// The sample project opened, and a one-triangle OBJ beside it.
    fs::path openProjectWithModel()
    {
        editor->openProject(temp.path() / "Project");
        drain();
        EXPECT_TRUE(editor->hasProject());
        const fs::path model = temp.path() / "Shard.obj";
        std::ofstream(model) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
        return model;
    }
    void awaitModelImports()
    {
        EXPECT_TRUE(scheduler.pumpUntil([&] { return !editor->modelImportsPending(); })) << "a model import hangs";
        drain();
    }

    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    TempFolder temp;
    std::unique_ptr<EditorState> editor;
    bool started = false;
};

std::string sha256sum(const fs::path& file)
{
    FILE* pipe = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r");
    char buffer[65] = {};
    if (pipe) {
        if (std::fread(buffer, 1, 64, pipe) != 64)
            buffer[0] = 0;
        ::pclose(pipe);
    }
    return buffer;
}

TEST_F(EngineModelTest, OpenEditSaveAndRecoverASceneThroughTheBridge)
{
    const fs::path project = temp.path() / "Project";
    const fs::path scene = project / "Scenes" / "Main.sscene";
    editor->openProject(project);
    drain();
    ASSERT_TRUE(editor->hasProject());
    EXPECT_FALSE(editor->assets().empty());
    editor->loadScene(scene, false);
    drain();
    ASSERT_TRUE(logged("Loaded scene: Main.sscene"));
    ASSERT_FALSE(editor->entityList().empty());
    ASSERT_TRUE(editor->savedSceneDigest());
    EXPECT_EQ(*editor->savedSceneDigest(), sha256sum(scene));

    // Select, duplicate, undo: the engine's history names the step.
    const std::string first = editor->entityList().front().uuid;
    editor->selectEntity(first, false);
    const size_t rows = editor->entityList().size();
    editor->duplicateSelected();
    drain();
    EXPECT_TRUE(logged("Duplicated 1 object(s)"));
    EXPECT_GT(editor->entityList().size(), rows);
    editor->refreshEditorHistoryState();
    drain();
    EXPECT_TRUE(editor->sceneDirty());
    EXPECT_EQ(editor->undoEditorActionLabel(), "Duplicate");

    // Idle for 8 s with the edit uncovered: the recovery copy is written, and names its scene.
    scheduler.advance(10.0);
    drain();
    const fs::path autosave = project / ".solvarin" / "Autosaves" / "Main.sscene.autosave.sscene";
    ASSERT_TRUE(fs::exists(autosave));
    ASSERT_TRUE(editor->lastRecoverySaveDate());

    editor->undoEditorAction();
    drain();
    EXPECT_TRUE(logged("Undo: Duplicate"));
    EXPECT_EQ(editor->entityList().size(), rows);

    // Saving removes the copy; the digest follows the file.
    editor->saveActiveDocument();
    drain();
    EXPECT_TRUE(logged("Saved scene: Main.sscene"));
    EXPECT_FALSE(fs::exists(autosave));
    ASSERT_TRUE(editor->savedSceneDigest());
    EXPECT_EQ(*editor->savedSceneDigest(), sha256sum(scene));
    EXPECT_FALSE(editor->sceneDirty());

    // An unreadable scene is reported with the reader's reason and the document stays.
    const fs::path broken = project / "Scenes" / "Broken.sscene";
    std::ofstream(broken) << "{ not a scene";
    editor->loadScene(broken, true);
    drain();
    EXPECT_TRUE(logged("Failed to load scene: Broken.sscene: Scene file " + broken.string()
        + " is not valid JSON: parse error at line 1, column 4: syntax error while parsing object key - invalid "
          "literal; last read: '{ no'; expected string literal"))
        << ::testing::PrintToString(messages());
    EXPECT_EQ(editor->sceneName(), "Main");
}

// A startup scene cut short at project open: the console (brought to the front) and the alert give the
// reader's line and column, the file is untouched, and the editor says what it shows instead.
TEST_F(EngineModelTest, AStartupSceneThatDoesNotLoadSaysWhyAndIsLeftAlone)
{
    const fs::path project = temp.path() / "Project";
    const fs::path scene = project / "Scenes" / "Main.sscene";
    std::string text;
    {
        std::ifstream in(scene);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    text.resize(text.size() / 2);
    std::ofstream(scene, std::ios::trunc) << text;
    editor->dockTab.set(DockTab::Assets);
    editor->openProject(project);
    drain();
    ASSERT_TRUE(editor->hasProject());
    std::string line;
    for (const ConsoleLog& log : editor->consoleLogs())
        if (log.message.rfind("Failed to load scene: Main.sscene: ", 0) == 0 && log.type == ConsoleLog::LogType::Error)
            line = log.message;
    EXPECT_NE(line.find("is not valid JSON: parse error at line "), std::string::npos) << line;
    EXPECT_NE(line.find(", column "), std::string::npos) << line;
    EXPECT_EQ(editor->dockTab(), DockTab::Console);
    ASSERT_FALSE(dialogs.alerts.empty());
    const AlertRequest& alert = dialogs.alerts.back();
    EXPECT_EQ(alert.message, "Could not open Main.sscene");
    EXPECT_NE(alert.informativeText.find(line.substr(std::string("Failed to load scene: Main.sscene: ").size())),
        std::string::npos);
    EXPECT_NE(alert.informativeText.find("The editor shows a new, unsaved scene instead."), std::string::npos);
    EXPECT_FALSE(editor->sceneURL());
    std::ifstream in(scene);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

// A reader that stops at an entity record of the wrong type has replaced the open scene and left a half-read one:
// the editor shows a new, empty, unsaved scene in its place, which no save may write over the file that was open.
TEST_F(EngineModelTest, ALoadThatReplacedTheOpenSceneLeavesAnUntitledOne)
{
    const fs::path project = temp.path() / "Project";
    const fs::path main = project / "Scenes" / "Main.sscene";
    const std::string saved = sha256sum(main);
    editor->openProject(project);
    drain();
    ASSERT_TRUE(editor->hasProject());
    ASSERT_EQ(editor->sceneURL(), main);
    ASSERT_FALSE(editor->entityList().empty());
    const fs::path broken = project / "Scenes" / "TypeError.sscene";
    fs::copy_file(
        fs::path(SOLVARIN_SOURCE_ROOT) / "tests" / "fixtures" / "scene" / "type_error.sscene", broken);
    editor->loadScene(broken, true);
    drain();
    EXPECT_TRUE(logged("Failed to load scene: TypeError.sscene: type must be number, but is string"))
        << ::testing::PrintToString(messages());
    EXPECT_FALSE(editor->sceneURL());
    EXPECT_EQ(editor->sceneName(), "Untitled");
    EXPECT_TRUE(editor->entityList().empty());
    ASSERT_FALSE(dialogs.alerts.empty());
    EXPECT_NE(dialogs.alerts.back().informativeText.find("The editor shows a new, unsaved scene instead."),
        std::string::npos);
    editor->saveActiveDocument();
    drain();
    EXPECT_FALSE(dialogs.savePanels.empty()) << "saving asks where";
    EXPECT_EQ(sha256sum(main), saved);
}

// A save that fails names the system's reason and offers Save As, which saves the edits elsewhere.
TEST_F(EngineModelTest, ASaveThatFailsSaysWhyAndOffersSaveAs)
{
    const fs::path project = temp.path() / "Project";
    editor->openProject(project);
    drain();
    ASSERT_TRUE(editor->hasProject());
    // A file where the scene's folder should be: the folder cannot be made.
    std::ofstream(project / "Blocked") << "a file";
    const fs::path blocked = project / "Blocked" / "Level.sscene";
    const fs::path elsewhere = project / "Scenes" / "Level.sscene";
    dialogs.panelAnswers.push_back(blocked.string());
    dialogs.alertAnswers.push_back(0);
    dialogs.panelAnswers.push_back(elsewhere.string());
    EXPECT_TRUE(editor->saveSceneAs());
    drain();
    std::string line;
    for (const std::string& message : messages())
        if (message.rfind("Failed to save scene: Level.sscene: ", 0) == 0)
            line = message;
    EXPECT_EQ(line, "Failed to save scene: Level.sscene: Cannot create folder for " + blocked.string() + ": Not a directory")
        << ::testing::PrintToString(messages());
    ASSERT_FALSE(dialogs.alerts.empty());
    EXPECT_EQ(dialogs.alerts.back().message, "Could not save Level.sscene");
    EXPECT_EQ(dialogs.alerts.back().buttons, (std::vector<std::string> {"Save As\u2026", "Cancel"}));
    EXPECT_NE(dialogs.alerts.back().informativeText.find("Not a directory"), std::string::npos);
    EXPECT_TRUE(logged("Saved scene: Level.sscene"));
    EXPECT_TRUE(fs::exists(elsewhere));
    EXPECT_EQ(editor->sceneURL(), elsewhere);
}

// Where the project keeps its lighting side files cannot be written (a read-only project): a failed save
// names the scene file first, and Save As into a writable folder saves the scene whole (its UVs inline) and
// clears "Unsaved", the fallback a console warning.
TEST_F(EngineModelTest, ASideFileThatCannotBeWrittenIsAWarningNeverTheSavesFailure)
{
    const fs::path project = temp.path() / "Project";
    editor->openProject(project);
    drain();
    ASSERT_TRUE(editor->hasProject());
    editor->loadScene(project / "Scenes" / "Lighting.sscene", false);
    drain();
    ASSERT_TRUE(logged("Loaded scene: Lighting.sscene")) << ::testing::PrintToString(messages());
    editor->selectEntity(editor->entityList().front().uuid, false);
    editor->duplicateSelected();
    drain();
    editor->refreshEditorHistoryState();
    drain();
    ASSERT_TRUE(editor->sceneDirty());
    fs::remove_all(project / "Library" / "BakedLighting");
    std::ofstream(project / "Library" / "BakedLighting") << "a file where the folder would be";

    std::ofstream(project / "Blocked") << "a file";
    const fs::path blocked = project / "Blocked" / "Lighting.sscene";
    dialogs.panelAnswers.push_back(blocked.string());
    dialogs.alertAnswers.push_back(1);
    EXPECT_FALSE(editor->saveSceneAs());
    drain();
    std::string failed;
    for (const std::string& message : messages())
        if (message.rfind("Failed to save scene: ", 0) == 0)
            failed = message;
    EXPECT_EQ(failed,
        "Failed to save scene: Lighting.sscene: Cannot create folder for " + blocked.string()
            + ": Not a directory");
    EXPECT_TRUE(editor->sceneDirty());

    const size_t alerts = dialogs.alerts.size();
    editor->consoleLogs.set({});
    const fs::path elsewhere = temp.path() / "Elsewhere" / "Lighting.sscene";
    fs::create_directories(elsewhere.parent_path());
    dialogs.panelAnswers.push_back(elsewhere.string());
    EXPECT_TRUE(editor->saveSceneAs());
    drain();
    EXPECT_EQ(dialogs.alerts.size(), alerts) << dialogs.alerts.back().informativeText;
    EXPECT_TRUE(logged("Saved scene: Lighting.sscene")) << ::testing::PrintToString(messages());
    EXPECT_FALSE(editor->sceneDirty());
    EXPECT_EQ(editor->sceneURL(), elsewhere);
    size_t fallbacks = 0;
    for (const ConsoleLog& log : editor->consoleLogs()) {
        EXPECT_NE(log.type, ConsoleLog::LogType::Error) << log.message;
        if (log.type == ConsoleLog::LogType::Warning
            && log.message.rfind("Could not write lightmap UV payload ", 0) == 0)
            ++fallbacks;
    }
    EXPECT_GT(fallbacks, 0u) << ::testing::PrintToString(messages());
    std::ifstream saved(elsewhere);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("lightmapUVPayload"), std::string::npos);
    EXPECT_NE(text.find("lightmapUVs"), std::string::npos);
}

// The sample's Faulty throws in its tenth update and Crasher writes through a null pointer in its twentieth:
// in play mode both faults, and the game's own lines, reach the console as errors the badge counts.
TEST_F(EngineModelTest, InPlayModeTheGamesFaultsReachTheConsole)
{
    const fs::path project = temp.path() / "Project";
    if (!fs::exists(project / "Library" / "Modules" / "SampleCrash" / "libSampleCrash.so"))
        GTEST_SKIP() << "the sample's modules are not built";
    const ModuleLogConsole moduleLines(*editor);
    editor->openProject(project);
    drain();
    ASSERT_TRUE(editor->hasProject());
    editor->loadScene(project / "Scenes" / "Modules.sscene", false);
    drain();
    ASSERT_TRUE(logged("Loaded scene: Modules.sscene"));
    editor->togglePlay();
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    // Without the crash guard (sanitized builds) the game stops before Crasher's frame 20.
    const bool guarded = Modules::Host::detail::guarded();
    quietly([&] {
        for (int frame = 0; frame < (guarded ? 30 : 19); ++frame)
            engine.update(1.0f / 60.0f);
        engine.performSync([] {});
    });
    drain();
    std::vector<std::string> errors;
    for (const ConsoleLog& log : editor->consoleLogs())
        if (log.type == ConsoleLog::LogType::Error)
            errors.push_back(log.message);
    const auto has = [&](const std::string& a, const std::string& b) {
        return std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
            return line.rfind("[GameModule] ", 0) == 0 && line.find(a) != std::string::npos
                && line.find(b) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("SampleGame.Faulty", "Update callback threw")) << ::testing::PrintToString(errors);
    EXPECT_EQ(has("SampleCrash.Crasher", "Module code crashed (SIGSEGV)"), guarded) << ::testing::PrintToString(errors);
    editor->togglePlay();
    drain();
}

// A play of the sample's startup scene in which nothing goes wrong leaves no warning for the badge: the hands'
// trace lines of their first calls ("Hands: footstep") reach the console as information.
TEST_F(EngineModelTest, APlayOfTheSampleWhereNothingGoesWrongLeavesNoWarning)
{
    const fs::path project = temp.path() / "Project";
    if (!fs::exists(project / "Library" / "Modules" / "SampleGame" / "libSampleGame.so"))
        GTEST_SKIP() << "the sample's modules are not built";
    const ModuleLogConsole moduleLines(*editor);
    editor->openProject(project);
    drain();
    ASSERT_TRUE(editor->hasProject());
    editor->loadScene(project / "Scenes" / "Main.sscene", false);
    drain();
    ASSERT_TRUE(logged("Loaded scene: Main.sscene"));
    editor->togglePlay();
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    quietly([&] {
        for (int frame = 0; frame < 30; ++frame)
            engine.update(1.0f / 60.0f);
        engine.performSync([] {});
    });
    drain();
    editor->togglePlay();
    drain();
    std::vector<std::string> warnings, traces;
    for (const ConsoleLog& log : editor->consoleLogs()) {
        if (log.type != ConsoleLog::LogType::Info)
            warnings.push_back(log.message);
        else if (log.message.rfind("[GameModule] Hands: ", 0) == 0)
            traces.push_back(log.message);
    }
    EXPECT_EQ(warnings, std::vector<std::string> {});
    EXPECT_NE(std::find(traces.begin(), traces.end(), "[GameModule] Hands: movement"), traces.end())
        << "the play never reached the hands: " << ::testing::PrintToString(traces);
}

TEST_F(EngineModelTest, ADamagedProjectFileOpensWithTheDefaults)
{
    const fs::path project = temp.path() / "Project";
    std::ofstream(project / "Project.sproj") << "{ damaged";
    editor->openProject(project);
    drain();
    if (!editor->hasProject())
        EXPECT_TRUE(logged("Failed to open project: cannot open " + (project / "Project.sproj").string()
            + ": not a project file"));
    else {
        EXPECT_EQ(editor->workspace(), EditorWorkspace::Game);
        EXPECT_FALSE(editor->spatialEnabled());
        EXPECT_TRUE(editor->gameplayEnabled());
        EXPECT_EQ(editor->sceneName(), "Untitled");
    }
}

TEST_F(EngineModelTest, TheExplorerRenamesImportsAndStoresSettingsThroughTheRegistry)
{
    const fs::path project = temp.path() / "Project";
    editor->openProject(project);
    drain();
    ASSERT_TRUE(editor->hasProject());
    AssetBrowserModel explorer(*editor, std::make_shared<PlainCollation>());
    const fs::path checker = project / "Assets" / "Textures" / "Checker.png";
    const auto listed = [&](const fs::path& path) {
        return std::any_of(editor->assets().begin(), editor->assets().end(),
            [&](const AssetInfo& a) { return a.path == path.string(); });
    };
    ASSERT_TRUE(listed(checker));
    explorer.setSelectedAssetID(checker.string());
    const std::string guid = explorer.selectedAssetGuid;
    ASSERT_FALSE(guid.empty());

    // The registry moves the texture with its meta file and keeps its GUID.
    quietly([&] { explorer.renameAsset(*explorer.selectedAsset(), "Tiles"); });
    drain();
    const fs::path tiles = project / "Assets" / "Textures" / "Tiles.png";
    EXPECT_TRUE(fs::exists(tiles));
    EXPECT_TRUE(fs::exists(tiles.string() + ".smeta"));
    EXPECT_FALSE(fs::exists(checker));
    EXPECT_FALSE(fs::exists(checker.string() + ".smeta"));
    ASSERT_TRUE(listed(tiles));
    explorer.setSelectedAssetID(tiles.string());
    EXPECT_EQ(explorer.selectedAssetGuid, guid);

    // Stored settings come back on the next load; the form's hidden fields keep their values.
    const TextureImportOptions before = explorer.selectedTextureOptions;
    explorer.selectedTextureOptions.flipY = !before.flipY;
    quietly([&] { explorer.applySelectedAssetSettings(); });
    drain();
    EXPECT_TRUE(logged("Texture import settings saved."));
    explorer.selectedTextureOptions = {};
    explorer.loadSelectedAssetSettings();
    EXPECT_EQ(explorer.selectedTextureOptions.flipY, !before.flipY);
    EXPECT_EQ(explorer.selectedTextureOptions.maxSize, before.maxSize);

    // An outside image is copied into the project's textures folder and listed after the rescan.
    const fs::path outside = temp.path() / "moss.png";
    fs::copy_file(tiles, outside);
    quietly([&] { explorer.handleImportURL(outside.string()); });
    drain();
    EXPECT_TRUE(logged("Imported asset: moss.png"));
    EXPECT_TRUE(listed(project / "Assets" / "Textures" / "moss.png"));
}

namespace {

/// A one-triangle glTF in `folder`: "Tri.gltf" over "Tri.bin" (positions and UVs, 60 bytes; `binBytes` of
/// them written) and a 2 x 2 texture "tex/checker board.png". Its image `imageUri` as given.
void writeTriangleGltf(
    const fs::path& folder, size_t binBytes, const std::string& imageUri = "tex/checker%20board.png")
{
    fs::create_directories(folder / "tex");
    const float data[15] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
    std::ofstream(folder / "Tri.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data), std::streamsize(std::min(binBytes, sizeof data)));
    const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    ASSERT_TRUE(WriteRGBA8PNG((folder / "tex" / "checker board.png").string(), pixels, 2, 2));
    const nlohmann::json gltf = {{"asset", {{"version", "2.0"}}}, {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}}, {"nodes", {{{"mesh", 0}, {"name", "Tri"}}}},
        {"meshes",
            {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 1}}}, {"material", 0}}}}}}},
        {"materials", {{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}}}},
        {"textures", {{{"source", 0}}}}, {"images", {{{"uri", imageUri}}}},
        {"buffers", {{{"uri", "Tri.bin"}, {"byteLength", 60}}}},
        {"bufferViews",
            {{{"buffer", 0}, {"byteOffset", 0}, {"byteLength", 36}},
                {{"buffer", 0}, {"byteOffset", 36}, {"byteLength", 24}}}},
        {"accessors",
            {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}, {"min", {0, 0, 0}},
                 {"max", {1, 1, 0}}},
                {{"bufferView", 1}, {"componentType", 5126}, {"count", 3}, {"type", "VEC2"}}}}};
    std::ofstream(folder / "Tri.gltf") << gltf.dump(1);
}

/// Every entry under the folder, relative to it.
std::set<std::string> entriesUnder(const fs::path& folder)
{
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        entries.insert(entry.path().lexically_relative(folder).string());
    return entries;
}

} // namespace

// The common glTF form, a .gltf beside its .bin and textures, imports with its files; a model that does not
// read leaves nothing of itself in the project, and one naming a file outside its folder is refused by name.
TEST_F(EngineModelTest, AModelImportTakesItsFilesAndAFailedOneLeavesNothing)
{
    const fs::path project = temp.path() / "Project";
    editor->openProject(project);
    drain();
    ASSERT_TRUE(editor->hasProject());
    AssetBrowserModel explorer(*editor, std::make_shared<PlainCollation>());
    const fs::path models = project / "Assets" / "Models";
    const std::set<std::string> before = entriesUnder(project);
    const size_t rows = editor->entityList().size();

    const fs::path good = temp.path() / "Good";
    writeTriangleGltf(good, 60);
    quietly([&] { explorer.handleImportURL((good / "Tri.gltf").string()); });
    awaitModelImports();
    EXPECT_TRUE(logged("Imported model: Tri.gltf")) << ::testing::PrintToString(messages());
    EXPECT_FALSE(logged("Model import failed: Tri.gltf"));
    EXPECT_TRUE(fs::exists(models / "Tri" / "Tri.gltf"));
    EXPECT_EQ(fs::file_size(models / "Tri" / "Tri.bin"), 60u);
    EXPECT_TRUE(fs::exists(models / "Tri" / "tex" / "checker board.png"));
    EXPECT_GT(editor->entityList().size(), rows);
    const std::set<std::string> imported = entriesUnder(project);

    // The .bin holds a third of what the file declares: the read fails, and the copies go again.
    const fs::path shortBin = temp.path() / "Short";
    writeTriangleGltf(shortBin, 20);
    quietly([&] { explorer.handleImportURL((shortBin / "Tri.gltf").string()); });
    awaitModelImports();
    EXPECT_TRUE(logged("Model import failed: Tri.gltf"));
    EXPECT_EQ(entriesUnder(project), imported);
    editor->rescanAssetRoot();
    drain();
    EXPECT_FALSE(std::any_of(editor->assets().begin(), editor->assets().end(),
        [&](const AssetInfo& a) { return a.path.find("Tri_1") != std::string::npos; }));

    const fs::path bad = temp.path() / "Bad";
    writeTriangleGltf(bad, 60, "../secret.png");
    quietly([&] { explorer.handleImportURL((bad / "Tri.gltf").string()); });
    awaitModelImports();
    EXPECT_TRUE(logged("Model import refused: Tri.gltf refers to ../secret.png, outside its folder"));
    EXPECT_EQ(entriesUnder(project), imported);
    EXPECT_NE(before, imported);
}

TEST_F(EngineModelTest, AHangingModelTimesOutWhileTheEditorAndTheEngineGoOn)
{
    const fs::path model = openProjectWithModel();
    ScopedEnv limit("SOLVARIN_MODEL_IMPORT_TIMEOUT", "1");
    LogCapture log;
    const std::string timedOut = "(Import timed out after 1 s)";
    const uint64_t reads = ModelSceneReader::readCount();
    editor->importModel(kHangingModel);
    EXPECT_EQ(log.errors().find(timedOut), std::string::npos) << "the import waited for the read";
    EXPECT_TRUE(editor->modelImportsPending());

    // A task posted now runs before the outcome, and the engine queue answers while the worker reads.
    bool ran = false;
    scheduler.postMain([&] { ran = true; });
    ASSERT_TRUE(scheduler.pumpUntil([&] { return ran; }));
    ASSERT_TRUE(pollUntil([&] { return ModelSceneReader::readCount() > reads; }));
    bool readStillRunning = false;
    SolvarinEngineBridge::shared().performSyncBool([&] {
        readStillRunning = log.errors().find(timedOut) == std::string::npos;
        return true;
    });
    EXPECT_TRUE(readStillRunning) << "the read held the engine queue";

    awaitModelImports();
    const std::vector<std::string> lines = messages();
    const auto line = std::find(lines.begin(), lines.end(), "Import timed out after 1 s");
    ASSERT_NE(line, lines.end());
    ASSERT_NE(line + 1, lines.end());
    EXPECT_EQ(*(line + 1), "Model import failed: mangled_header_hangs_assimp.ply");
    EXPECT_FALSE(logged("Imported model: mangled_header_hangs_assimp.ply"));

    // The editor stays usable: a good model imports as before, read once (under a limit a slow
    // sanitized worker start cannot reach).
    ScopedEnv usualLimit("SOLVARIN_MODEL_IMPORT_TIMEOUT", "60");
    const uint64_t before = ModelSceneReader::readCount();
    editor->importModel(model);
    awaitModelImports();
    EXPECT_EQ(messages().back(), "Imported model: Shard.obj");
    EXPECT_EQ(ModelSceneReader::readCount(), before + 1);
    EXPECT_TRUE(std::any_of(editor->entityList().begin(), editor->entityList().end(),
        [](const EntityInfo& row) { return row.name.rfind("Shard", 0) == 0; }));
    EXPECT_TRUE(std::any_of(editor->assets().begin(), editor->assets().end(),
        [](const AssetInfo& asset) { return asset.name == "Shard.obj"; }));
}

TEST_F(EngineModelTest, ClosingTheEditorDuringAnImportStopsTheReadAndDropsTheQueuedOnes)
{
    const fs::path model = openProjectWithModel();
    // Far past the test's time: a read the close does not stop ends as a timeout, not cancelled.
    ScopedEnv limit("SOLVARIN_MODEL_IMPORT_TIMEOUT", "30");
    LogCapture log;
    const uint64_t reads = ModelSceneReader::readCount();
    editor->importModel(kHangingModel);
    editor->importModel(model);
    ASSERT_TRUE(pollUntil([&] { return ModelSceneReader::readCount() > reads; }));
    editor.reset();
    EXPECT_NE(log.errors().find("(Import cancelled)"), std::string::npos) << log.errors();
    EXPECT_EQ(ModelSceneReader::readCount(), reads + 1);
    // What the editor posted before it closed does nothing now.
    drain();
}

} // namespace
