/*
 * Runs the asset browser model against a fake bridge, fake dialogs and a real temporary project.
 * Most tests change the model or the editor state, call settle() to let imports and queues finish,
 * and then compare console lines with bridge calls. Both settle() and takeCalls() empty what they
 * return, so a check covers only what happened since the previous one. Project files live under
 * Game, and Downloads beside it plays the place that files are imported from.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"
#include "UI/Assets/AssetBrowserModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <numeric>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;
using AssetType = AssetInfo::AssetType;

namespace {

/// An explorer model over the fakes, with a project (Assets, Scenes) in a temporary folder.
struct ExplorerFixture : ModelFixture {
    TempFolder temp;
    // Members are initialised in the order they are written. The editor state and the collation
    // must stand before explorer, which is built from them, and temp before the paths derived from
    // it.
    EditorState& e = make();
    std::shared_ptr<PlainCollation> collation = std::make_shared<PlainCollation>();
    AssetBrowserModel explorer {e, collation};
    fs::path project = temp.path() / "Game";
    fs::path assets = project / "Assets";
    fs::path scenes = project / "Scenes";
    fs::path outside = temp.path() / "Downloads";

    ExplorerFixture()
    {
        // The folders are made before the roots point at them. The settle() at the end discards
        // any lines written during setup, so a test starts with an empty console.
        fs::create_directories(assets);
        fs::create_directories(scenes);
        fs::create_directories(outside);
        e.projectRootURL.set(project);
        e.projectAssetsURL.set(assets);
        e.projectScenesURL.set(scenes);
        settle();
    }
    /// Runs the queues and returns the console lines written meanwhile.
    Calls settle()
    {
        // Waiting for the import thread comes before draining, so that whatever it has handed to
        // the queues runs in the same call.
        awaitModelImports();
        scheduler.drain();
        Calls lines = messages();
        e.consoleLogs.set({});
        return lines;
    }
    // Builds a record from the path alone and does not touch the disk. A test that needs the file
    // has to write it itself.
    AssetInfo asset(const fs::path& path, AssetType type) const
    {
        AssetInfo info;
        info.name = path.filename().string();
        info.path = path.string();
        info.relativePath = path.lexically_relative(project).string();
        info.type = type;
        return info;
    }
    void list(std::vector<AssetInfo> records) { e.assets.set(std::move(records)); }
    // Returns relative paths in the model's own order, which keeps apart files of the same name in
    // different folders.
    Calls shown() const
    {
        Calls names;
        for (const AssetInfo* a : explorer.filteredAssets())
            names.push_back(a->relativePath);
        return names;
    }
};

} // namespace

TEST(AssetBrowserModel, TheBaseFolderScopesTheListToItsOwnSubtree)
{
    ExplorerFixture f;
    // Tex and Textures share their first letters on purpose: comparing the paths as plain text
    // would list b.png under Tex as well.
    f.list({f.asset(f.assets / "Tex/a.png", AssetType::Texture), f.asset(f.assets / "Textures/b.png", AssetType::Texture),
        f.asset(f.scenes / "Levels/One.sscene", AssetType::Scene), f.asset(f.scenes / "Main.sscene", AssetType::Scene),
        f.asset(f.project / "Loose.smat", AssetType::Material)});
    struct Case {
        std::optional<fs::path> folder;
        Calls listed;
    };
    // No selection means the assets folder, which is why the scenes and Loose.smat are missing
    // from the first case. A path with ".." is resolved before it is compared. The project folder
    // lists everything below it, while a folder above the project lists nothing.
    const std::vector<Case> cases = {
        {std::nullopt, {"Assets/Tex/a.png", "Assets/Textures/b.png"}},
        {f.assets / "Tex", {"Assets/Tex/a.png"}},
        {f.assets / "Textures" / ".." / "Tex", {"Assets/Tex/a.png"}},
        {f.scenes / "Levels", {"Scenes/Levels/One.sscene"}},
        {f.project, {"Assets/Tex/a.png", "Assets/Textures/b.png", "Scenes/Main.sscene", "Scenes/Levels/One.sscene",
                        "Loose.smat"}},
        {f.temp.path(), {}},
        {f.project / "Library", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder ? c.folder->string() : "none");
        f.explorer.selectedFolderURL = c.folder ? std::optional<std::string>(c.folder->string()) : std::nullopt;
        Calls listed = f.shown();
        Calls expected = c.listed;
        // Order is not the subject here, so both sides are sorted and only membership counts.
        std::sort(listed.begin(), listed.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(listed, expected);
    }
    // Without a project assets folder or asset root, the project root is the base.
    f.e.projectAssetsURL.set(std::nullopt);
    f.explorer.selectedFolderURL.reset();
    EXPECT_EQ(f.explorer.baseFolderURL(), f.project.string());
    // With no root left there is no base either, and the list is empty although the asset records
    // are still set.
    f.e.projectRootURL.set(std::nullopt);
    EXPECT_EQ(f.explorer.baseFolderURL(), std::nullopt);
    EXPECT_TRUE(f.shown().empty());
}

TEST(AssetBrowserModel, TypeSearchAndStableNameOrder)
{
    ExplorerFixture f;
    f.list({f.asset(f.assets / "tree.fbx", AssetType::Model), f.asset(f.assets / "Rocks/moss.png", AssetType::Texture),
        f.asset(f.assets / "Tree.fbx", AssetType::Model), f.asset(f.assets / "Rock.fbx", AssetType::Model),
        f.asset(f.assets / "wall.smat", AssetType::Material), f.asset(f.assets / "amb.wav", AssetType::Audio)});
    // Sorting goes by file name without regard to case, not by path, so moss.png comes before
    // Rock.fbx in spite of its folder. The names tree.fbx and Tree.fbx tie and keep the order in
    // which they were listed.
    EXPECT_EQ(f.shown(), (Calls {"Assets/amb.wav", "Assets/Rocks/moss.png", "Assets/Rock.fbx", "Assets/tree.fbx",
                             "Assets/Tree.fbx", "Assets/wall.smat"}));
    f.explorer.searchText = "  rock  ";
    // moss.png matches through its folder Rocks, so the search covers the relative path, and the
    // blanks around the word are trimmed first.
    EXPECT_EQ(f.shown(), (Calls {"Assets/Rocks/moss.png", "Assets/Rock.fbx"}));
    f.explorer.searchText = " \t ";
    EXPECT_EQ(f.shown().size(), 6u);
    f.explorer.selectedFilter = AssetFilter::Material;
    EXPECT_EQ(f.shown(), Calls {"Assets/wall.smat"});
    f.explorer.selectedFilter = AssetFilter::Model;
    // Filter and search apply together, and the search ignores case.
    f.explorer.searchText = "TREE";
    EXPECT_EQ(f.shown(), (Calls {"Assets/tree.fbx", "Assets/Tree.fbx"}));
    f.explorer.selectedFilter = AssetFilter::All;
    f.explorer.searchText.clear();
    EXPECT_EQ(f.shown().size(), 6u);
}

TEST(AssetBrowserModel, FilterAndViewModeRawValuesAreExact)
{
    EXPECT_EQ(assetFilterFromRaw("material"), AssetFilter::Material);
    // Near misses are refused, not folded to a filter, and that includes "Models", which is the
    // title shown to the user.
    for (const char* refused : {"Models", "Model", "models", "ALL", ""})
        EXPECT_EQ(assetFilterFromRaw(refused), std::nullopt) << refused;
    std::string titles;
    for (AssetFilter filter : kAllAssetFilters) {
        // Each raw value has to read back as its own filter, which would catch a filter that the
        // reader does not know. The titles collected alongside also pin the order of the filters.
        EXPECT_EQ(assetFilterFromRaw(rawValue(filter)), filter);
        titles += std::string(title(filter)) + " ";
    }
    EXPECT_EQ(titles, "All Models Textures HDRIs Audio Materials Scenes Volumes ");
    EXPECT_TRUE(admits(AssetFilter::Volume, AssetType::Volume));
    EXPECT_FALSE(admits(AssetFilter::Hdri, AssetType::Texture));
    EXPECT_EQ(assetViewModeFromRaw("list"), AssetViewMode::List);
    EXPECT_EQ(assetViewModeFromRaw("Grid"), std::nullopt);
    EXPECT_EQ(typeLabel(AssetType::Texture), "TEXTURE");
    // A single blank already counts as a search text here and picks "No matches". With an empty
    // text the flag chooses between the other two titles.
    EXPECT_EQ(emptyAssetTitle(" ", true), "No matches");
    EXPECT_EQ(emptyAssetTitle("", false), "No assets");
    EXPECT_EQ(emptyAssetTitle("", true), "No assets found");
}

TEST(AssetBrowserModel, ColumnWidthsAndTheFolderDragRule)
{
    struct Case {
        double requested, width, folder;
    };
    // The figures fit a request capped at 300 and at 30 percent of the width, then raised to at
    // least 180. For example, 500 in 800 gives 240, while 210 in 500 would come to 150 and gets
    // 180 instead.
    for (const Case& c : std::vector<Case> {{210, 500, 180}, {210, 2000, 210}, {500, 2000, 300}, {500, 800, 240},
             {241, 800, 240}, {100, 1200, 180}, {210, 599, 180}}) {
        SCOPED_TRACE(std::to_string(c.requested) + " in " + std::to_string(c.width));
        EXPECT_DOUBLE_EQ(AssetColumnLayout::folderWidth(c.requested, c.width), c.folder);
    }
    // The settings column has bounds of its own: 290 fits in 1100 but shrinks to 250 in 700, and a
    // request of 400 stops at 380.
    EXPECT_DOUBLE_EQ(AssetColumnLayout::settingsWidth(290, 1100), 290);
    EXPECT_DOUBLE_EQ(AssetColumnLayout::settingsWidth(290, 700), 250);
    EXPECT_DOUBLE_EQ(AssetColumnLayout::settingsWidth(400, 2000), 380);
    // The wide layout starts just above 1040, not at it.
    EXPECT_FALSE(AssetColumnLayout::isWide(1040));
    EXPECT_TRUE(AssetColumnLayout::isWide(1041));

    ExplorerFixture f;
    // A 210 request drawn at 180 in W 500: a drag of 10 starts from 180 and stores 180, not 220.
    AssetResizeHandle handle;
    // The drag starts from the width as drawn, so the stored 210 is passed through folderWidth
    // first.
    const double start = handle.dragChanged(AssetColumnLayout::folderWidth(f.explorer.folderSidebarWidth, 500));
    f.explorer.resizeFolderColumn(start, 10, 500);
    EXPECT_DOUBLE_EQ(f.explorer.folderSidebarWidth, 180);
    // Later movements of one drag reuse its start: right 40 and back leaves the width where it began.
    EXPECT_DOUBLE_EQ(handle.dragChanged(999), 180);
    // Ending the drag is what lets the handle take a new start, so the next call answers with the
    // 210 it is given.
    handle.dragEnded();
    EXPECT_DOUBLE_EQ(handle.dragChanged(210), 210);
    // The movement is added to the start before the bounds apply: 710 is cut to 300, and -290 is
    // raised to 180.
    f.explorer.resizeFolderColumn(210, 500, 1200);
    EXPECT_DOUBLE_EQ(f.explorer.folderSidebarWidth, 300);
    f.explorer.resizeFolderColumn(210, -500, 1200);
    EXPECT_DOUBLE_EQ(f.explorer.folderSidebarWidth, 180);

    using Cursor = AssetResizeHandle::Cursor;
    // Pushes and pops of the cursor must balance. A repeated hover therefore does not push again,
    // and disappear() pops only while a push is still open, or the cursor would stay changed after
    // the handle is gone.
    EXPECT_EQ(handle.updateCursor(true), Cursor::Push);
    EXPECT_EQ(handle.updateCursor(true), Cursor::Keep);
    EXPECT_EQ(handle.updateCursor(false), Cursor::Pop);
    EXPECT_EQ(handle.disappear(), Cursor::Keep);
    handle.updateCursor(true);
    EXPECT_EQ(handle.disappear(), Cursor::Pop);

    // Sizes snap to steps of 10 and stay between 100 and 220: 104 goes down to 100, 106 up to 110,
    // and 300 stops at 220.
    for (const auto& [asked, snapped] : std::vector<std::pair<double, double>> {
             {95, 100}, {104, 100}, {106, 110}, {120, 120}, {219, 220}, {300, 220}}) {
        f.explorer.setGridSize(asked);
        EXPECT_DOUBLE_EQ(f.explorer.gridSize, snapped) << asked;
    }
}

TEST(AssetBrowserModel, SelectedSettingsLoadApplyAndReimport)
{
    ExplorerFixture f;
    const AssetInfo rock = f.asset(f.assets / "rock.png", AssetType::Texture);
    const AssetInfo hum = f.asset(f.assets / "hum.wav", AssetType::Audio);
    const AssetInfo ship = f.asset(f.assets / "ship.fbx", AssetType::Model);
    f.list({rock, hum, ship});
    // The number under "model" is the wrong kind for options and must not disturb the reading of
    // the texture block beside it.
    f.bridge.metas[rock.path] = {{"guid", "G1"}, {"texture", {{"srgb", false}, {"maxSize", 512}}}, {"model", 3}};
    f.bridge.metas[ship.path] = {{"guid", "G2"}, {"model", {{"scale", 4}}}};
    f.bridge.metas[hum.path] = {{"guid", 7}};

    // Selecting loads the settings at once, so the checks below need no settle().
    f.explorer.setSelectedAssetID(rock.path);
    EXPECT_EQ(f.explorer.selectedAssetGuid, "G1");
    EXPECT_FALSE(f.explorer.selectedTextureOptions.srgb);
    EXPECT_EQ(f.explorer.selectedTextureOptions.maxSize, 512);
    EXPECT_TRUE(f.explorer.showsSettings());

    // Reimport stores first: two lines, in that order.
    f.explorer.selectedTextureOptions.normalMap = true;
    f.explorer.reimportSelectedAsset();
    EXPECT_EQ(f.settle(), (Calls {"Texture import settings saved.", "Reimported rock.png"}));
    EXPECT_EQ(f.bridge.takeCalls(), Calls {"settings texture G1 " + f.explorer.selectedTextureOptions.toDictionary().dump()});
    // A failed save does not stop the reimport, which still runs and reports its own result on the
    // second line.
    f.bridge.settingsResult = false;
    f.bridge.reimportResult = false;
    f.explorer.reimportSelectedAsset();
    EXPECT_EQ(f.settle(), (Calls {"Failed to save texture import settings.", "Reimport skipped: rock.png"}));

    f.explorer.setSelectedAssetID(ship.path);
    EXPECT_DOUBLE_EQ(f.explorer.selectedModelOptions.scale, 4);
    f.bridge.settingsResult = true;
    f.explorer.applySelectedAssetSettings();
    EXPECT_EQ(f.settle(), Calls {"Model import settings saved."});

    // A GUID that is no text counts as none: options reset, no form, and apply does nothing.
    f.explorer.setSelectedAssetID(hum.path);
    EXPECT_EQ(f.explorer.selectedAssetGuid, "");
    // The scale of 4 loaded for ship.fbx must not carry over to the next selection.
    EXPECT_EQ(f.explorer.selectedModelOptions, ModelImportOptions {});
    EXPECT_FALSE(f.explorer.showsSettings());
    // Clears the earlier calls, so that the empty list below speaks only for the apply and the
    // reimport that follow.
    f.bridge.takeCalls();
    f.explorer.applySelectedAssetSettings();
    f.explorer.reimportSelectedAsset();
    EXPECT_TRUE(f.settle().empty());
    EXPECT_TRUE(f.bridge.takeCalls().empty());

    // The selection keeps its text when its asset leaves the list; the next load hides the form.
    f.explorer.setSelectedAssetID(rock.path);
    f.list({hum});
    f.explorer.loadSelectedAssetSettings();
    EXPECT_EQ(f.explorer.selectedAssetID(), rock.path);
    EXPECT_EQ(f.explorer.selectedAsset(), nullptr);
    EXPECT_EQ(f.explorer.selectedAssetGuid, "");
}

TEST(AssetBrowserModel, OpeningLoadsScenesCreatesVolumeEffectsAndTheHoverFollowsStraightMoves)
{
    ExplorerFixture f;
    const AssetInfo scene = f.asset(f.scenes / "Main.sscene", AssetType::Scene);
    const AssetInfo fog = f.asset(f.assets / "fog.svol", AssetType::Volume);
    f.bridge.takeCalls();
    // Opening does nothing for these five kinds, so one path that does not exist is enough for
    // them.
    for (AssetType type : {AssetType::Model, AssetType::Texture, AssetType::Hdri, AssetType::Audio, AssetType::Material})
        f.explorer.openItem(f.asset(f.assets / "x", type));
    f.settle();
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    // A volume asset becomes an effect with its fire light.
    f.explorer.openItem(fog);
    f.settle();
    const Calls created = f.bridge.takeCalls();
    // The call is searched for, since opening an item may cause other calls around it.
    EXPECT_NE(std::find(created.begin(), created.end(), "createVolumeEffect " + fog.path + " light"), created.end());
    f.explorer.openItem(scene);
    f.settle();
    const Calls calls = f.bridge.takeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "load " + scene.path), calls.end());

    const AssetInfo a = f.asset(f.assets / "a.png", AssetType::Texture);
    const AssetInfo b = f.asset(f.assets / "b.png", AssetType::Texture);
    // When the pointer goes straight from a to b, the entry into b can be reported before the exit
    // from a. That late exit must not clear b, so an exit counts only for the item now hovered.
    // The second round uses the opposite order.
    f.explorer.hoverItem(a, true);
    f.explorer.hoverItem(b, true);
    f.explorer.hoverItem(a, false);
    EXPECT_EQ(f.explorer.hoveredAsset->path, b.path);
    f.explorer.hoverItem(a, true);
    f.explorer.hoverItem(a, false);
    f.explorer.hoverItem(b, true);
    EXPECT_EQ(f.explorer.hoveredAsset->path, b.path);
    f.explorer.hoverItem(b, false);
    EXPECT_FALSE(f.explorer.hoveredAsset);
}

TEST(AssetBrowserImport, ChosenItemsImportInOrderEachByItsKind)
{
    ExplorerFixture f;
    const std::string model = (f.outside / "ship.fbx").string();
    const std::string texture = (f.outside / "rock.PNG").string();
    const fs::path props = f.outside / "Props";
    writeFile(model, "m");
    writeFile(texture, "t");
    writeFile((props / "crate.obj").string(), "c");
    // The fake needs a path to answer with before the texture counts as imported. In the next test
    // hum.ogg has none and is reported as failed.
    f.bridge.importedPaths[texture] = (f.assets / "Textures/rock.PNG").string();
    // The doubled braces make a single dialog answer that holds three chosen items.
    f.dialogs.itemAnswers = {{model, texture, props.string()}};
    f.bridge.takeCalls();
    f.explorer.openImporter();
    const OpenPanelRequest& panel = f.dialogs.openPanels.back();
    EXPECT_TRUE(panel.canChooseFiles && panel.canChooseDirectories && panel.allowsMultipleSelection);
    EXPECT_EQ(panel.prompt, "Import");
    // The model's outcome follows its read, after the lines of the items behind it.
    EXPECT_EQ(f.settle(), (Calls {"Imported asset: rock.PNG", "Imported folder: Props", "Imported model: ship.fbx"}));
    Calls calls = f.bridge.takeCalls();
    // The model is read on the import thread, so its call may land anywhere among the main thread's.
    const std::string read = "importModel " + model + " " + ModelImportOptions {}.toDictionary().dump();
    EXPECT_NE(std::find(calls.begin(), calls.end(), read), calls.end());
    // With the import thread's call taken out, the remaining calls have a fixed order and can be
    // checked by position.
    std::erase(calls, read);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "importAsset " + model + " model");
    // The extension is matched without regard to case, so rock.PNG goes in as a texture.
    EXPECT_EQ(calls[1], "importAsset " + texture + " texture");
    EXPECT_EQ(readFile((f.assets / "Props/crate.obj").string()), "c");

    // Twice more: the first free names, the suffix after the whole name.
    f.explorer.handleImportURL(props.string());
    f.explorer.handleImportURL(props.string());
    EXPECT_EQ(f.settle(), (Calls {"Imported folder: Props_1", "Imported folder: Props_2"}));
    // A path function would take ".2" for an extension and could produce "v1_1.2". For a folder
    // the whole name counts, which gives "v1.2_1".
    const fs::path dotted = f.outside / "v1.2";
    fs::create_directories(dotted);
    f.explorer.handleImportURL(dotted.string());
    f.explorer.handleImportURL(dotted.string());
    EXPECT_EQ(f.settle(), (Calls {"Imported folder: v1.2", "Imported folder: v1.2_1"}));
    // No half-made copy is left beside them.
    for (const auto& entry : fs::directory_iterator(f.assets))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

TEST(AssetBrowserImport, VolumesUnsupportedFilesMissingRootsAndFailedImports)
{
    ExplorerFixture f;
    // Two kinds of folder are set against each other: one holding .vdb frames is a volume source
    // and opens the sheet, while one holding a .svol file is copied like an ordinary folder.
    const fs::path frames = f.outside / "Smoke";
    writeFile((frames / "frame_000.vdb").string(), "v");
    writeFile((frames / "frame_001.vdb").string(), "v");
    const fs::path manifests = f.outside / "Fire";
    writeFile((manifests / "fire.svol").string(), "{}");
    const std::string psd = (f.outside / "layers.psd").string();
    writeFile(psd, "p");
    const std::string hum = (f.outside / "hum.ogg").string();
    writeFile(hum, "a");

    // Volume sources present the import sheet, each with a fresh selection; nothing is copied or logged.
    std::vector<VolumeImportSelection> presented;
    // Each selection is copied as it arrives, because the model holds just one and the next import
    // replaces it.
    f.explorer.onVolumeImportSelection = [&] { presented.push_back(*f.explorer.volumeImportSelection); };
    // This file is never written to disk: its extension, in either case, is enough to present the
    // sheet.
    f.explorer.handleImportURL((f.outside / "smoke.VDB").string());
    f.explorer.handleImportURL(frames.string());
    f.explorer.handleImportURL((f.outside / "smoke.VDB").string());
    f.explorer.handleImportURL(manifests.string());
    f.explorer.handleImportURL(psd);
    f.explorer.handleImportURL(hum);
    const Calls lines = f.settle();
    ASSERT_EQ(presented.size(), 3u);
    EXPECT_EQ(presented[0].url, (f.outside / "smoke.VDB").string());
    // Directory listings come in no fixed order, so either frame may stand for the folder.
    EXPECT_TRUE(presented[1].url == (frames / "frame_000.vdb").string()
        || presented[1].url == (frames / "frame_001.vdb").string())
        << presented[1].url;
    // Both selections name the same file. The fresh id is what tells the second request from the
    // first.
    EXPECT_NE(presented[0].id, presented[2].id);
    // Six items went in. The three volume sources opened the sheet without a line, which leaves
    // one line for each of the others.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Imported folder: Fire");
    EXPECT_EQ(lines[1], "Unsupported import: layers.psd");
    EXPECT_EQ(lines[2], "Asset import failed: hum.ogg");
    EXPECT_FALSE(fs::exists(f.assets / "Smoke"));
    EXPECT_TRUE(fs::exists(f.assets / "Fire/fire.svol"));

    // A file already inside the assets folder counts as imported even without a registry answer.
    const std::string inside = (f.assets / "Audio/hum.ogg").string();
    writeFile(inside, "a");
    f.explorer.importAssetFile(inside);
    EXPECT_EQ(f.settle(), Calls {"Imported asset: hum.ogg"});

    // A copy that fails names the system's reason and rescans nothing.
    f.e.projectAssetsURL.set(f.project / "Missing");
    f.explorer.importFolder(manifests.string());
    const Calls failed = f.settle();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind("Folder import failed: ", 0), 0u) << failed[0];
    // The wording of the reason differs between systems, so the test asks only that some text
    // follows the prefix.
    EXPECT_GT(failed[0].size(), std::string("Folder import failed: ").size());
    EXPECT_FALSE(fs::exists(f.project / "Missing"));

    // With both roots gone, a sound and a folder have no destination and are turned away with the
    // same line.
    f.e.projectRootURL.set(std::nullopt);
    f.e.projectAssetsURL.set(std::nullopt);
    const std::string model = (f.outside / "ship.glb").string();
    writeFile(model, "m");
    f.bridge.takeCalls();
    f.explorer.handleImportURL(hum);
    f.explorer.handleImportURL(manifests.string());
    f.explorer.handleImportURL(model);
    const Calls rootless = f.settle();
    EXPECT_EQ(rootless[0], "Select a project or asset root first.");
    EXPECT_EQ(rootless[1], "Select a project or asset root first.");
    // A model is still handed to the bridge without a root. Its call being the first also shows
    // that the two refused items made none.
    EXPECT_EQ(f.bridge.takeCalls().front(), "importAsset " + model + " model");
}

TEST(AssetBrowserImport, DropsAreQueuedForTheMainQueueAndAlwaysAccepted)
{
    ExplorerFixture f;
    EXPECT_TRUE(f.explorer.handleDrop({}));
    const std::string psd = (f.outside / "a.psd").string();
    EXPECT_TRUE(f.explorer.handleDrop({psd}));
    // The console is read before the queues are drained, so an import carried out inside
    // handleDrop would already show here.
    EXPECT_TRUE(f.messages().empty());
    EXPECT_EQ(f.settle(), Calls {"Unsupported import: a.psd"});
}

TEST(AssetBrowserRename, TheTypedNameKeepsOrTakesAnExtensionAndStaysInTheFolder)
{
    ExplorerFixture f;
    const fs::path textures = f.assets / "Textures";
    writeFile((textures / "rock.png").string(), "png");
    writeFile((textures / "rock.png.meta").string(), "meta");
    AssetInfo rock = f.asset(textures / "rock.png", AssetType::Texture);

    // The typed text is trimmed, and as it has no extension it takes the old one, so the file
    // becomes cliff.png.
    f.dialogs.promptAnswers = {std::string("  cliff \n")};
    f.bridge.takeCalls();
    f.explorer.promptRename(rock);
    const TextPromptRequest& prompt = f.dialogs.prompts.back();
    EXPECT_EQ(prompt.message, "Rename Asset");
    EXPECT_EQ(prompt.informativeText, "rock.png");
    EXPECT_EQ(prompt.text, "rock.png");
    EXPECT_EQ(prompt.buttons, (Calls {"Rename", "Cancel"}));
    EXPECT_EQ(f.bridge.takeCalls(), Calls {"moveAsset " + rock.path + " -> " + (textures / "cliff.png").string()});
    // The .meta file has to travel with its asset, or the renamed file would be left without its
    // settings.
    EXPECT_TRUE(fs::exists(textures / "cliff.png.meta"));
    EXPECT_TRUE(f.settle().empty());

    rock = f.asset(textures / "cliff.png", AssetType::Texture);
    // An extension that was typed is kept as it is and .png is not added. The bytes are not
    // converted, so the content still reads "png".
    f.explorer.renameAsset(rock, "cliff.jpg");
    EXPECT_EQ(readFile((textures / "cliff.jpg").string()), "png");
    rock = f.asset(textures / "cliff.jpg", AssetType::Texture);
    f.bridge.takeCalls();
    for (const char* nothing : {"   ", ""})
        f.explorer.renameAsset(rock, nothing);
    EXPECT_TRUE(f.settle().empty()) << "an empty name stops without a line";
    EXPECT_TRUE(fs::exists(textures / "cliff.jpg"));
    f.dialogs.promptAnswers = {std::nullopt};
    f.explorer.promptRename(rock);
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    EXPECT_TRUE(f.settle().empty()) << "Cancel says nothing";
    EXPECT_TRUE(fs::exists(textures / "cliff.jpg"));

    // The same name or a taken one: the existing file stays.
    writeFile((textures / "moss.jpg").string(), "moss");
    // "cliff" is completed to cliff.jpg, the name the file already has, so it is reported as taken
    // like the name of any other file.
    f.explorer.renameAsset(rock, "cliff");
    f.explorer.renameAsset(rock, "moss.jpg");
    // The refusal is switched on only now, so the first two lines come from the check of the name
    // and the third from the registry's answer.
    f.bridge.moveResult = false;
    f.explorer.renameAsset(rock, "boulder");
    EXPECT_EQ(f.settle(), (Calls {"Asset already exists: cliff.jpg", "Asset already exists: moss.jpg", "Rename failed: boulder.jpg"}));
    EXPECT_EQ(readFile((textures / "moss.jpg").string()), "moss");

    // Every kind the asset registry tracks is moved through it: models, textures, HDR images and sounds.
    f.bridge.moveResult = true;
    f.bridge.takeCalls();
    const std::pair<const char*, AssetType> kinds[] = {{"tree.glb", AssetType::Model},
        {"sky.hdr", AssetType::Hdri}, {"hit.wav", AssetType::Audio}};
    for (const auto& [file, type] : kinds) {
        writeFile((textures / file).string(), "x");
        f.explorer.renameAsset(f.asset(textures / file, type), std::string("renamed-") + file);
        EXPECT_EQ(f.bridge.takeCalls(),
            Calls {"moveAsset " + (textures / file).string() + " -> " + (textures / (std::string("renamed-") + file)).string()});
    }
    // Outside the assets folder the registry has no entry: the file itself is renamed.
    writeFile((f.scenes / "shot.png").string(), "shot");
    f.explorer.renameAsset(f.asset(f.scenes / "shot.png", AssetType::Texture), "still");
    // An empty call list together with the content found under the new name shows that the rename
    // took place without the registry.
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    EXPECT_EQ(readFile((f.scenes / "still.png").string()), "shot");
}

// Whether the registry moves the file is the old file's kind, not the typed name's: a texture renamed to a
// material's extension still leaves through the registry, a material renamed to a texture's does not.
TEST(AssetBrowserRename, ARenameAcrossTrackedAndUntrackedKindsTakesTheOldFilesKind)
{
    ExplorerFixture f;
    const fs::path textures = f.assets / "Textures";
    struct Case {
        const char* file;
        AssetType type;
        const char* typed;
        bool throughRegistry;
    };
    const Case cases[] = {
        {"rock.png", AssetType::Texture, "rock.mat", true},
        {"tree.glb", AssetType::Model, "tree.sscene", true},
        {"wood.mat", AssetType::Material, "wood.png", false},
        {"level.sscene", AssetType::Scene, "level.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The old file name serves as the content, so the read at the end can tell that this very
        // file was moved.
        writeFile((textures / c.file).string(), c.file);
        f.bridge.takeCalls();
        f.explorer.renameAsset(f.asset(textures / c.file, c.type), c.typed);
        const Calls registry {"moveAsset " + (textures / c.file).string() + " -> " + (textures / c.typed).string()};
        EXPECT_EQ(f.bridge.takeCalls(), c.throughRegistry ? registry : Calls {});
        // For the tracked kinds the call itself is the result to check. The others make no call,
        // so their result is looked up on the disk.
        if (!c.throughRegistry) {
            EXPECT_EQ(readFile((textures / c.typed).string()), c.file);
        }
    }
}

TEST(AssetBrowserRename, NamesThatLeaveTheFolderAreRefused)
{
    ExplorerFixture f;
    const fs::path scene = f.scenes / "Levels/Main.sscene";
    writeFile(scene.string(), "scene");
    const AssetInfo main = f.asset(scene, AssetType::Scene);
    // The refused names hold a slash or a backslash, consist of dots alone, or contain a control
    // character. The last one is U+0085, written as its two UTF-8 bytes, so a check of single
    // bytes below 0x20 would miss it. Each is reported exactly as it was typed.
    for (const char* name : {"../../x", "../Main", "a/b", "a\\b", "tab\there", ".", "..", "bell\x07", "c1\xc2\x85"}) {
        SCOPED_TRACE(name);
        f.explorer.renameAsset(main, name);
        EXPECT_EQ(f.settle(), Calls {std::string("Rename failed: ") + name});
        EXPECT_TRUE(fs::exists(scene));
    }
    // From Scenes/Levels, "../../x" would land in the project folder, so a file that slipped
    // through would turn up there. The folder above it is checked as well.
    EXPECT_FALSE(fs::exists(f.project / "x.sscene"));
    EXPECT_FALSE(fs::exists(f.temp.path() / "x.sscene"));

    // A scene is moved by the file system, not the registry; it takes its extension along.
    f.bridge.takeCalls();
    f.explorer.renameAsset(main, "Intro");
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    EXPECT_EQ(readFile((f.scenes / "Levels/Intro.sscene").string()), "scene");
    EXPECT_TRUE(f.settle().empty());
    // A plain move that fails names the system's reason.
    f.explorer.renameAsset(main, "Outro");
    EXPECT_EQ(f.settle(), Calls {"Rename failed: " + std::string(std::strerror(ENOENT))});
}

TEST(AssetFolderTree, FoldersSortedHiddenAndLinksLeftOutDepthBounded)
{
    TempFolder temp;
    const fs::path root = temp.path() / "Game";
    for (const char* folder : {"b", "A", "c", ".git", "A/Inner"})
        fs::create_directories(root / folder);
    writeFile((root / "image.png").string(), "x");
    // Following the link would show the content of A a second time, and a link to a parent folder
    // could make the walk go in circles.
    fs::create_directory_symlink(root / "A", root / "Linked");
    PlainCollation collation;
    const FolderNode tree = AssetFolderTree::buildFolderTree(root.string(), 0, collation);
    EXPECT_EQ(tree.name, "Game");
    Calls names;
    for (const FolderNode& child : tree.children)
        names.push_back(child.name);
    // The order ignores case, since plain byte order would give "A", "b", "c" too but only by the
    // luck of these letters; image.png is missing because files are not part of the tree.
    EXPECT_EQ(names, (Calls {"A", "b", "c"}));
    EXPECT_EQ(tree.children[0].children.size(), 1u);

    fs::path deep = root / "c";
    // The chain goes 30 folders below c, deeper than the tree is read.
    for (int i = 0; i < 30; ++i)
        deep /= "d" + std::to_string(i);
    fs::create_directories(deep);
    const FolderNode chain = AssetFolderTree::buildFolderTree((root / "c").string(), 0, collation);
    std::set<std::string> expanded;
    const FolderNode* node = &chain;
    int levels = 0;
    // Each folder here has one child, so following the first one visits the whole chain. Every
    // node with children is marked open, because visibleRows leaves out what lies below a closed
    // one.
    while (!node->children.empty()) {
        expanded.insert(node->id());
        node = &node->children.front();
        ++levels;
    }
    // Reading stops 24 levels below c, which with c itself gives 25 rows on levels 0 to 24. The
    // last node looks childless although its folder on disk has more below it.
    EXPECT_EQ(levels, 24);
    const std::vector<FolderRow> rows = AssetFolderTree::visibleRows(chain, expanded);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows.back().level, 24);
    EXPECT_TRUE(rows.back().node->children.empty());

    // A folder that is not there gives a node with its name and no children, not a failure.
    const FolderNode missing = AssetFolderTree::buildFolderTree((root / "gone").string(), 0, collation);
    EXPECT_EQ(missing.name, "gone");
    EXPECT_TRUE(missing.children.empty());
}

TEST(AssetFolderTree, OnlyTheNewestReloadAppliesAndOpensRootAssetsAndScenes)
{
    ExplorerFixture f;
    fs::create_directories(f.scenes / "Levels");
    fs::create_directories(f.assets / "Models");
    // This build is left waiting in the background on purpose, so that it is still pending when
    // the project changes.
    f.explorer.reloadFolderTree();
    const fs::path other = f.temp.path() / "Other";
    fs::create_directories(other / "Only");
    f.e.projectRootURL.set(other);
    f.e.projectAssetsURL.set(std::nullopt);
    f.e.projectScenesURL.set(std::nullopt);
    f.explorer.reloadFolderTree();
    // The second build finishes first; the first finishes after it and is dropped all the same.
    ASSERT_EQ(f.scheduler.backgroundCount(), 2u);
    f.settle();
    ASSERT_TRUE(f.explorer.folderTree);
    EXPECT_EQ(f.explorer.folderTree->name, "Other");
    EXPECT_EQ(f.explorer.selectedFolderURL, other.string());
    // Assets and scenes folders are unset for this project, so only its root starts open.
    EXPECT_EQ(f.explorer.expandedFolders, std::set<std::string> {other.string()});

    f.e.projectRootURL.set(f.project);
    f.e.projectAssetsURL.set(f.assets);
    f.e.projectScenesURL.set(f.scenes);
    f.explorer.reloadFolderTree();
    f.settle();
    EXPECT_EQ(f.explorer.expandedFolders, (std::set<std::string> {f.project.string(), f.assets.string(), f.scenes.string()}));
    // Each row is written as its name and level, so "Models2" is the folder Models two levels
    // below Game. A folder's children follow it before its next sibling.
    Calls rows;
    for (const FolderRow& row : f.explorer.folderRows())
        rows.push_back(row.node->name + std::to_string(row.level));
    EXPECT_EQ(rows, (Calls {"Game0", "Assets1", "Models2", "Scenes1", "Levels2"}));

    // Closing a parent keeps an open child open for when the parent opens again.
    const FolderNode assetsNode = f.explorer.folderTree->children[0];
    f.explorer.toggleFolderExpanded(*f.explorer.folderTree);
    EXPECT_EQ(f.explorer.folderRows().size(), 1u);
    EXPECT_TRUE(f.explorer.expandedFolders.count(assetsNode.id()));
    // Selecting a folder inside a closed parent does not open that parent, so the row count stays
    // at 1.
    f.explorer.selectFolder(assetsNode);
    EXPECT_TRUE(f.explorer.isFolderSelected(assetsNode));
    EXPECT_EQ(f.explorer.folderRows().size(), 1u);

    // A reload without any root clears at once and drops a build still running.
    f.explorer.reloadFolderTree();
    f.e.projectRootURL.set(std::nullopt);
    f.e.projectAssetsURL.set(std::nullopt);
    f.explorer.reloadFolderTree();
    // These checks run before the queues do, which shows that clearing does not wait for a build.
    EXPECT_FALSE(f.explorer.folderTree);
    EXPECT_FALSE(f.explorer.selectedFolderURL);
    EXPECT_TRUE(f.explorer.expandedFolders.empty());
    // Lets the outdated build finish. Its result must be dropped, or the tree of the closed
    // project would come back.
    f.settle();
    EXPECT_FALSE(f.explorer.folderTree);
}
