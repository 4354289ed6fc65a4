/*
 * Runs the asset browser panel in a real window over a fake engine and a small project on disk,
 * then checks the widgets, the model, the files and the calls made to the engine. The panel tests
 * build an ExplorerPanelFixture, act through mouse, keyboard or direct calls, and call settle()
 * before reading anything that is updated later. Layout and colour are judged from pixels of a
 * window grab as well as from widget geometry. The later tests cover the scale parser, thumbnails,
 * name collation and modal dialogs without the panel. Dialog tests queue their script before
 * opening the dialog, because the opening call blocks until it closes.
 */
#include "Widgets/Assets/AssetBrowserPanel.h"
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/MouseInput.h"
#include "Support/TempFolder.h"
#include "UI/State/EditorState.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Widgets/Assets/AssetBrowserParts.h"
#include "Widgets/Assets/QtAssetCollation.h"
#include "Widgets/Shell/EditorKeyboardRouter.h"
#include "Widgets/State/QtEditorSeams.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

namespace {

/// Writes a valid image of `w` by `h` pixels.
void writeImage(const fs::path& path, int w, int h)
{
    // QImage::save does not create folders, so they must exist first. A failed ASSERT here returns
    // from this helper only, and the calling test runs on.
    fs::create_directories(path.parent_path());
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
}

/// An asset explorer in a shown test window over the fake engine, with a scanned project on disk.
struct ExplorerPanelFixture : ModelFixture {
    // Member order matters. The application must exist before `window`, a QWidget, is built, and
    // `project`, `assets` and `scenes` are each derived from a member above them. Destruction runs
    // backwards, so the window and its panel go while the temporary folder still exists.
    QApplication& application = widgetTestApp();
    TempFolder temp;
    EditorState& e = make();
    fs::path project = temp.path() / "Game";
    fs::path assets = project / "Assets";
    fs::path scenes = project / "Scenes";
    QWidget window;
    // Owned by `window` through the Qt parent link, so the fixture must not delete it. A test that
    // deletes the panel itself must not use this pointer afterwards.
    AssetBrowserPanel* panel = nullptr;
    std::vector<QString> revealed;

    explicit ExplorerPanelFixture(int width = 900)
    {
        // These three files are the whole listing the tests count on: one texture, one model and
        // one scene.
        writeImage(assets / "Textures/rock.png", 8, 8);
        writeFile((assets / "Models/ship.fbx").string(), "m");
        writeFile((scenes / "Main.sscene").string(), "{}");
        e.projectRootURL.set(project);
        e.projectAssetsURL.set(assets);
        e.projectScenesURL.set(scenes);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        panel = new AssetBrowserPanel(e, &window);
        // Collects the folders that would be revealed, so that a test can compare them.
        panel->setRevealRunner([this](const QString& folder) { revealed.push_back(folder); });
        column->addWidget(panel);
        // The main window's dark scheme, which the panel's controls must keep.
        window.setPalette(EditorTheme::windowPalette());
        window.resize(width, 600);
        window.show();
        // The rescan comes after the files, the URLs and the panel are in place. Its log lines are
        // then wiped, so lines() reports only what the test itself causes.
        e.rescanAssetRoot();
        settle();
        e.consoleLogs.set({});
    }
    // Brings scheduled work and Qt events to rest. It makes three rounds because a drained task
    // can post events and an event can schedule another task. DeferredDelete is sent by name since
    // processEvents() alone does not deliver it here, and replaced widgets would otherwise linger
    // and be found by findChild.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            scheduler.drain();
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Settles, returns the messages logged since the last call and empties the log, so each call
    // sees only new lines.
    Calls lines()
    {
        settle();
        Calls out = messages();
        e.consoleLogs.set({});
        return out;
    }
    // Keeps the panel's own order, so comparisons with this list check sorting as well as
    // filtering.
    Calls shown() const
    {
        Calls names;
        for (const AssetInfo& a : panel->items())
            names.push_back(a.name);
        return names;
    }
    std::string path(const std::string& relative) const { return (project / relative).string(); }
    // Throws for a name that is filtered out or absent, which ends the test with that name in the
    // failure message instead of using a wrong item.
    const AssetInfo& item(const std::string& name) const
    {
        for (const AssetInfo& a : panel->items())
            if (a.name == name)
                return a;
        throw std::runtime_error(name + " is not shown");
    }
    QWidget* viewport() const { return panel->assetView()->viewport(); }
    // The point is used as a viewport position, so it must go with viewport() as the event target.
    // Take it afresh after a filter, view-mode or size change, since the item may have moved.
    QPoint at(const std::string& name) const { return panel->itemRect(item(name).path).center(); }
    QWidget* dropArea() const { return panel->findChild<QWidget*>("assetDropArea"); }
    /// Sends a drag of `data` over the asset area and, with `drop`, drops it; true when the area took it.
    bool dragOver(QMimeData& data, bool drop)
    {
        // A refused enter ends the attempt, as in a real drag, where no drop follows a refusal.
        // With `drop` false the drag stays open over the area, and the caller sends the leave
        // event.
        const QPoint centre = dropArea()->rect().center();
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dropArea(), &enter);
        if (!enter.isAccepted())
            return false;
        if (drop) {
            QDropEvent event(QPointF(centre), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(dropArea(), &event);
            return event.isAccepted();
        }
        return true;
    }
    static std::string titles(QMenu& menu)
    {
        std::string text;
        for (QAction* action : menu.actions())
            text += (text.empty() ? "" : "|") + action->text().toStdString();
        return text;
    }
};

/// Lightness (0-255) of the pixels of `part` in `picture`, a grab of `root`, in rising order.
std::vector<int> lightness(const QImage& picture, QWidget* root, QWidget* part, QRect inside = {})
{
    // A null `inside` stands for the whole part. Otherwise it is in the part's own coordinates,
    // which are mapped to `root` because the picture shows all of it. The area is clipped to the
    // picture, so a part wholly outside gives an empty list.
    const QRect local = inside.isNull() ? part->rect() : inside;
    const QRect area = QRect(part->mapTo(root, local.topLeft()), local.size()).intersected(picture.rect());
    std::vector<int> out;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            out.push_back(picture.pixelColor(x, y).lightness());
    // Once sorted, the first value is the darkest pixel, the last the lightest and the middle one
    // the median.
    std::sort(out.begin(), out.end());
    return out;
}

/// The box of a toggle, where its tick is drawn.
QRect indicator(QCheckBox* box)
{
    // The style needs the box's current size and state to place the indicator. The result is in
    // the box's coordinates, as lightness() expects for `inside`.
    QStyleOptionButton option;
    option.initFrom(box);
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
}

} // namespace

TEST(AssetBrowserPanel, ListsTheScannedProjectAndScopesItByTheFolderRows)
{
    ExplorerPanelFixture f;
    EXPECT_EQ(f.panel->findChild<QLabel*>("explorerTitle")->text(), "Explorer");
    EXPECT_EQ(f.panel->findChild<QToolButton*>("importAssets")->toolTip(), "Import Assets");
    EXPECT_EQ(f.panel->findChild<QCheckBox*>("autoReimport")->toolTip(), "Auto reimport assets on disk changes");
    // The assets folder is the base until a folder is chosen: the scene under Scenes waits.
    ASSERT_TRUE(f.panel->model().folderTree);
    EXPECT_EQ(f.panel->model().selectedFolderURL, f.project.string());
    EXPECT_EQ(f.shown(), (Calls {"Main.sscene", "rock.png", "ship.fbx"}));

    QWidget* folders = f.panel->folderView()->viewport();
    const QRect textures = f.panel->folderRect((f.assets / "Textures").string());
    ASSERT_FALSE(textures.isEmpty());
    // Clicking a folder row narrows the listing to that folder, so the model and the scene drop
    // out.
    QTest::mouseClick(folders, Qt::LeftButton, {}, textures.center());
    f.settle();
    EXPECT_EQ(f.shown(), Calls {"rock.png"});
    // The disclosure opens and closes a row without selecting it.
    const QRect assetsRow = f.panel->folderRect(f.assets.string());
    // Presses 19 pixels in from the row's left edge, on the disclosure and not on the name. The
    // unchanged listing afterwards shows that the folder selection stayed on Textures.
    QTest::mouseClick(folders, Qt::LeftButton, {}, QPoint(assetsRow.left() + 12 + 7, assetsRow.center().y()));
    f.settle();
    EXPECT_TRUE(f.panel->folderRect((f.assets / "Textures").string()).isEmpty());
    EXPECT_EQ(f.shown(), Calls {"rock.png"});

    // Rescan lists new files but leaves the tree as it is.
    const uint64_t load = f.panel->model().folderTreeLoadID();
    // The new folder and the new image test two different things: the image must appear in the
    // listing, while the folder must stay out of the tree until that is reloaded.
    fs::create_directories(f.assets / "Sounds");
    writeImage(f.assets / "Textures/moss.png", 4, 4);
    f.panel->findChild<QPushButton*>("rescan")->click();
    f.settle();
    // The same load ID means that the tree was not read again, which is also why Sounds has no
    // row.
    EXPECT_EQ(f.panel->model().folderTreeLoadID(), load);
    EXPECT_EQ(f.shown(), (Calls {"moss.png", "rock.png"}));
    EXPECT_TRUE(f.panel->folderRect((f.assets / "Sounds").string()).isEmpty());

    // A new asset root reloads the tree; none at all shows "Select Folder".
    f.e.projectRootURL.set(std::nullopt);
    f.e.projectAssetsURL.set(std::nullopt);
    f.settle();
    EXPECT_FALSE(f.panel->model().folderTree);
    EXPECT_TRUE(f.panel->findChild<QPushButton*>("selectFolder")->isVisible());
}

TEST(AssetBrowserPanel, KeepsAPictureOfTheWideLayout)
{
    ExplorerPanelFixture f(1100);
    const QImage picture = f.window.grab().toImage();
    // A grab is measured in device pixels, so this holds only at a pixel ratio of 1.
    ASSERT_EQ(picture.width(), 1100);
    // Kept for a look: build/test-output/editor/asset_browser.png.
    QDir().mkpath(SOLVARIN_BINARY_DIR "/test-output/editor");
    EXPECT_TRUE(picture.save(SOLVARIN_BINARY_DIR "/test-output/editor/asset_browser.png"));
}

TEST(AssetBrowserPanel, FileDropsImportAndTheHighlightFollowsTheDrag)
{
    ExplorerPanelFixture f;
    const fs::path outside = f.temp.path() / "Downloads";
    writeImage(outside / "moss.png", 4, 4);
    writeFile((outside / "notes.psd").string(), "p");
    // Tells the fake engine where the imported image ends up. The .psd gets no entry because it is
    // never handed to the engine.
    f.bridge.importedPaths[(outside / "moss.png").string()] = (f.assets / "Textures/moss.png").string();
    QWidget* highlight = f.panel->findChild<QWidget*>("dropHighlight");

    QMimeData files;
    // One supported file, one unsupported file and one URL that is not local. The last leaves no
    // trace: three URLs give two log lines and one engine call.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString((outside / "moss.png").string())),
        QUrl::fromLocalFile(QString::fromStdString((outside / "notes.psd").string())), QUrl("https://example.com/a.png")});
    ASSERT_TRUE(f.dragOver(files, false));
    EXPECT_TRUE(f.panel->model().isDropping);
    EXPECT_TRUE(highlight->isVisible());
    // The enter event above was not followed by a drop, so the leave must be sent by hand. It
    // alone has to take the highlight away.
    QDragLeaveEvent leave;
    QApplication::sendEvent(f.dropArea(), &leave);
    EXPECT_FALSE(highlight->isVisible());

    // Discards the engine calls made so far, so the check after the drop sees only the import.
    f.bridge.takeCalls();
    EXPECT_TRUE(f.dragOver(files, true));
    EXPECT_FALSE(f.panel->model().isDropping);
    EXPECT_FALSE(highlight->isVisible());
    EXPECT_EQ(f.lines(), (Calls {"Imported asset: moss.png", "Unsupported import: notes.psd"}));
    EXPECT_EQ(f.bridge.takeCalls(), Calls {"importAsset " + (outside / "moss.png").string() + " texture"});

    // A text clipping carries no file URL: the area does not take it.
    QMimeData text;
    text.setText("hello");
    EXPECT_FALSE(f.dragOver(text, true));
    EXPECT_TRUE(f.lines().empty());
}

TEST(AssetBrowserPanel, ItemsSelectOpenRevealAndRenameAlikeInGridAndList)
{
    ExplorerPanelFixture f;
    // Writing the model's field does not update the view by itself, so refresh() follows. The
    // project root is chosen so that files under both Assets and Scenes are listed.
    f.panel->model().selectedFolderURL = f.project.string();
    f.panel->refresh();
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.at("rock.png"));
    f.settle();
    EXPECT_EQ(f.panel->model().selectedAssetID(), f.item("rock.png").path);

    // The selection is held in the model as the asset's path, so it outlives the switch to the
    // other view.
    f.panel->findChild<QToolButton*>("viewMode:list")->click();
    f.settle();
    EXPECT_EQ(f.panel->model().viewMode, AssetViewMode::List);
    EXPECT_FALSE(f.panel->findChild<QSlider*>("tileSize")->isVisible());
    EXPECT_EQ(f.panel->model().selectedAssetID(), f.item("rock.png").path);
    // Rows stack in one column.
    const QRect first = f.panel->itemRect(f.item("Main.sscene").path), second = f.panel->itemRect(f.item("rock.png").path);
    EXPECT_EQ(first.left(), second.left());
    EXPECT_GT(second.top(), first.top());
    EXPECT_LT(first.height(), 60);
    f.bridge.takeCalls();
    // Opening a model asks nothing of the engine, while opening a scene loads it.
    doubleClick(f.viewport(), f.at("ship.fbx"));
    f.settle();
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    doubleClick(f.viewport(), f.at("Main.sscene"));
    f.settle();
    const Calls opened = f.bridge.takeCalls();
    // Looks for the load among the calls instead of comparing the whole list, so other calls made
    // while opening a scene do not matter.
    EXPECT_NE(std::find(opened.begin(), opened.end(), "load " + f.path("Scenes/Main.sscene")), opened.end());

    // A copy and not a reference, because the listing changes with the rename while `rock` is
    // still in use.
    const AssetInfo rock = f.item("rock.png");
    std::unique_ptr<QMenu> menu = f.panel->contextMenu(rock);
    EXPECT_EQ(ExplorerPanelFixture::titles(*menu), "Reveal in Finder|Rename");
    menu->actions()[0]->trigger();
    EXPECT_EQ(f.revealed, std::vector<QString> {QString::fromStdString((f.assets / "Textures").string())});
    // The answer must be queued before the action is triggered, since the rename asks for the name
    // as it runs. Only the stem is typed: "cliff" becomes cliff.png, with the extension kept.
    f.dialogs.promptAnswers = {std::string("cliff")};
    f.panel->contextMenu(rock)->actions()[1]->trigger();
    f.settle();
    EXPECT_TRUE(fs::exists(f.assets / "Textures/cliff.png"));
    // The new name also moves the item: "cliff.png" sorts before "Main.sscene" because case is
    // ignored.
    EXPECT_EQ(f.shown(), (Calls {"cliff.png", "Main.sscene", "ship.fbx"}));
    // The selection keeps the old path, so no item is selected after the rescan.
    EXPECT_EQ(f.panel->model().selectedAsset(), nullptr);

    f.panel->findChild<QToolButton*>("viewMode:grid")->click();
    f.settle();
    QSlider* slider = f.panel->findChild<QSlider*>("tileSize");
    EXPECT_TRUE(slider->isVisible());
    // The slider value is rounded to a step before it becomes the tile size: 157 gives 160, and
    // the item's width follows.
    slider->setValue(157);
    EXPECT_DOUBLE_EQ(f.panel->model().gridSize, 160);
    EXPECT_EQ(f.panel->itemRect(f.item("ship.fbx").path).width(), 160);
}

TEST(AssetBrowserPanel, F2RenamesTheSelectedAssetWhileTheKeyboardIsInThePanel)
{
    ExplorerPanelFixture f;
    EditorKeyboardRouter router(f.e, &f.window);
    // Installed on the application, the router sees a key before the focused widget does. It is
    // declared after the fixture and so is destroyed first, while the state it refers to is still
    // alive.
    f.application.installEventFilter(&router);
    f.e.hasProject.set(true);
    auto* outside = new QPushButton("elsewhere", &f.window);
    f.window.layout()->addWidget(outside);
    // QApplication::focusWidget() is null unless a window of the application is active, and the F2
    // helper below sends its key there.
    f.window.activateWindow();
    f.panel->model().selectedFolderURL = f.project.string();
    f.panel->refresh();
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.at("rock.png"));
    f.panel->assetView()->setFocus();
    f.settle();
    ASSERT_EQ(f.e.focusedAssetPath(), f.item("rock.png").path);
    // An entity is selected as well, so F2 has two possible targets and the keyboard focus has to
    // decide between them.
    f.e.primarySelectionUUID.set(std::string("A"));
    const auto f2 = [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        f.settle();
    };

    f.dialogs.promptAnswers = {std::string("cliff")};
    f2();
    ASSERT_EQ(f.dialogs.prompts.size(), 1u);
    EXPECT_EQ(f.dialogs.prompts.back().informativeText, "rock.png");
    EXPECT_TRUE(fs::exists(f.assets / "Textures/cliff.png"));
    // The counter must stay at 0 here and reach 1 further down, which shows that one key press
    // never serves both targets.
    EXPECT_EQ(f.e.renameRequest(), 0u) << "the entity is left alone";

    // Away from the panel F2 is the entity's again.
    QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.at("ship.fbx"));
    outside->setFocus();
    f.settle();
    EXPECT_EQ(f.e.focusedAssetPath(), std::nullopt);
    f2();
    EXPECT_EQ(f.dialogs.prompts.size(), 1u);
    EXPECT_EQ(f.e.renameRequest(), 1u);
    f.application.removeEventFilter(&router);
}

TEST(AssetBrowserPanel, TabsSearchAndEmptyTitles)
{
    ExplorerPanelFixture f;
    std::string order;
    // Finds the tabs by object name prefix and joins their titles in creation order, so a missing,
    // extra or moved tab changes the string.
    for (QToolButton* tab : f.panel->findChildren<QToolButton*>(QRegularExpression("^filter:")))
        order += tab->text().toStdString() + " ";
    EXPECT_EQ(order, "All Models Textures HDRIs Audio Materials Scenes Volumes ");
    // Each tab is its title's line padded by 8 across and 4 above and below.
    const QFontMetrics body(EditorTheme::fontBody());
    for (QToolButton* tab : f.panel->findChildren<QToolButton*>(QRegularExpression("^filter:"))) {
        SCOPED_TRACE(tab->text().toStdString());
        // Vertical padding is 4 + 4 = 8 and horizontal padding 8 + 8 = 16, measured against the
        // body font so that the check holds for whatever font is installed.
        EXPECT_EQ(tab->height(), body.height() + 8);
        EXPECT_EQ(tab->width(), body.horizontalAdvance(tab->text()) + 16);
    }
    f.panel->findChild<QToolButton*>("filter:model")->click();
    f.settle();
    EXPECT_EQ(f.shown(), Calls {"ship.fbx"});
    f.panel->findChild<QToolButton*>("filter:material")->click();
    f.settle();
    EXPECT_EQ(f.panel->emptyTitle(), "No assets found");
    EXPECT_FALSE(f.panel->findChild<QLabel*>("emptySubtitle")->isVisible());
    f.panel->findChild<QToolButton*>("filter:all")->click();
    // A lone space counts as no search, so all three items remain. The next keys are appended to
    // it, which makes the search text " zebra", and that does match nothing.
    QTest::keyClicks(f.panel->findChild<QLineEdit*>("assetSearch"), " ");
    f.settle();
    EXPECT_EQ(f.shown().size(), 3u);
    QTest::keyClicks(f.panel->findChild<QLineEdit*>("assetSearch"), "zebra");
    f.settle();
    EXPECT_EQ(f.panel->emptyTitle(), "No matches");
    EXPECT_TRUE(f.panel->findChild<QLabel*>("emptySubtitle")->isVisible());
    EXPECT_EQ(f.panel->findChild<QLabel*>("emptySubtitle")->text(), "Try a different search term.");
    f.panel->findChild<QLineEdit*>("assetSearch")->clear();
    // The search is cleared first and then the root is taken away, so the third title comes from
    // having no project and not from a filter or a search.
    f.e.projectRootURL.set(std::nullopt);
    f.e.projectAssetsURL.set(std::nullopt);
    f.settle();
    EXPECT_EQ(f.panel->emptyTitle(), "No assets");
}

TEST(AssetBrowserPanel, SettingsStandBesideTheGridOnlyAbove1040)
{
    // The panel's content is 12 narrower than the window, so these widths give 1040 and 1041. The
    // form stays below the grid at exactly 1040 and moves beside it one pixel later.
    for (const auto& [width, beside] : std::vector<std::pair<int, bool>> {{1052, false}, {1053, true}}) {
        SCOPED_TRACE(width);
        ExplorerPanelFixture f(width);
        EXPECT_DOUBLE_EQ(f.panel->contentWidth(), width - 12);
        // Stored before the click, so that selecting the asset picks it up. The 256 must still be
        // there after the toggle below.
        f.bridge.metas[f.item("rock.png").path] = {{"guid", "G"}, {"texture", {{"maxSize", 256}}}};
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.at("rock.png"));
        f.settle();
        // Every refresh rebuilds the form; it keeps its full height.
        f.panel->refresh();
        f.settle();
        ASSERT_TRUE(f.panel->settingsPanel()->isVisible());
        EXPECT_TRUE(f.panel->settingsPanel()->findChild<QCheckBox*>("Normal Map")->isVisible());
        EXPECT_GT(f.panel->settingsPanel()->height(), 100);
        EXPECT_EQ(f.panel->settingsBeside(), beside);
        EXPECT_EQ(f.panel->folderColumnWidth(), 210);
        // "Normal Map" writes its own field only; Reimport stores first, then reimports: two lines.
        f.panel->settingsPanel()->findChild<QCheckBox*>("Normal Map")->click();
        const TextureImportOptions& edited = f.panel->model().selectedTextureOptions;
        EXPECT_TRUE(edited.normalMap);
        // The metadata named only maxSize, so these three are at their defaults. The toggle must
        // not disturb them.
        EXPECT_TRUE(edited.srgb && edited.generateMipmaps && !edited.flipY);
        EXPECT_EQ(edited.maxSize, 256);
        f.panel->settingsPanel()->findChild<QPushButton*>("reimportAsset")->click();
        EXPECT_EQ(f.lines(), (Calls {"Texture import settings saved.", "Reimported rock.png"}));
    }
    // Content of 500 gives a folder column of 180, and a drag of 10 leaves the stored width at 180
    // too.
    ExplorerPanelFixture narrow(512);
    EXPECT_EQ(narrow.panel->folderColumnWidth(), 180);
    narrow.panel->handleDrag(10);
    narrow.panel->handleDragEnd();
    EXPECT_DOUBLE_EQ(narrow.panel->model().folderSidebarWidth, 180);
    ExplorerPanelFixture wide(2012);
    // A drag of 500 is stopped at 300, and the real sidebar widget must agree with the computed
    // width.
    wide.panel->handleDrag(500);
    EXPECT_EQ(wide.panel->folderColumnWidth(), 300);
    EXPECT_EQ(wide.panel->findChild<QWidget*>("folderSidebar")->width(), 300);
}

TEST(AssetBrowserPanel, ControlsAndTheFormKeepTheDarkSchemeBelowTheGridAndBesideIt)
{
    // Content widths are 888, 1088 and 1588, so the form is seen below the grid once and beside it
    // twice.
    for (const auto& [width, beside] : std::vector<std::pair<int, bool>> {{900, false}, {1100, true}, {1600, true}}) {
        SCOPED_TRACE(width);
        ExplorerPanelFixture f(width);
        f.bridge.metas[f.item("rock.png").path] = {{"guid", "G"}, {"texture", {{"srgb", true}}}};
        QTest::mouseClick(f.viewport(), Qt::LeftButton, {}, f.at("rock.png"));
        f.settle();
        AssetImportSettingsPanel* form = f.panel->settingsPanel();
        ASSERT_TRUE(form->isVisible());
        ASSERT_EQ(f.panel->settingsBeside(), beside);
        // One grab serves all the pixel checks below, so nothing may change the window between
        // here and the last of them.
        const QImage picture = f.window.grab().toImage();
        // The median stands for a control's fill, because text and symbols cover less than half of
        // its pixels.
        auto median = [](const std::vector<int>& values) { return values.empty() ? -1 : values[values.size() / 2]; };

        // The search field, both view-mode segments and "Apply" are dark under their text and symbols.
        std::vector<QWidget*> dark {f.panel->findChild<QLineEdit*>("assetSearch"),
            f.panel->findChild<QToolButton*>("viewMode:grid"), f.panel->findChild<QToolButton*>("viewMode:list"),
            form->findChild<QPushButton*>("applySettings")};
        for (QWidget* part : dark) {
            ASSERT_TRUE(part);
            SCOPED_TRACE(part->objectName().toStdString());
            EXPECT_LT(median(lightness(picture, &f.window, part)), 90);
        }
        // The toolbar's items keep together from the leading edge: the search field at its widest, then the
        // view-mode switch, then the tile-size icon beside its slider.
        auto* search = f.panel->findChild<QWidget*>("assetSearch")->parentWidget();
        auto* modes = f.panel->findChild<QWidget*>("viewMode:grid")->parentWidget();
        auto* slider = f.panel->findChild<QSlider*>("tileSize");
        QWidget* icon = slider->parentWidget()->layout()->itemAt(0)->widget();
        EXPECT_EQ(search->width(), 250);
        // QRect::right() is the last pixel inside the rectangle, so a difference of 10 means at
        // most 9 free pixels in between.
        EXPECT_LE(modes->x() - search->geometry().right(), 10);
        EXPECT_LE(slider->parentWidget()->x() - modes->geometry().right(), 10);
        // The icon is no wider than its glyph: spare width inside it would push the slider off.
        EXPECT_EQ(icon->width(), icon->sizeHint().width());
        EXPECT_LE(slider->x() - icon->geometry().right(), 10);
        // "Reimport" is the prominent one: most of it is filled with the accent, under white text.
        auto* reimport = form->findChild<QPushButton*>("reimportAsset");
        ASSERT_TRUE(reimport);
        const QColor accent = EditorTheme::accent();
        const QRect button(reimport->mapTo(&f.window, QPoint(0, 0)), reimport->size());
        int filled = 0, white = 0;
        for (int y = button.top(); y <= button.bottom(); ++y)
            for (int x = button.left(); x <= button.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // A pixel counts as accent when each channel is within 30 of it, and as white when
                // each is above 225. The slack allows for antialiased edges and slight shading.
                filled += std::abs(c.red() - accent.red()) < 30 && std::abs(c.green() - accent.green()) < 30
                    && std::abs(c.blue() - accent.blue()) < 30;
                white += c.red() > 225 && c.green() > 225 && c.blue() > 225;
            }
        // More than half of the button's area must be accent. A mere accent border or accent text
        // would fall well short of that.
        EXPECT_GT(filled, button.width() * button.height() / 2) << "the button is not filled with the accent";
        EXPECT_GT(white, 0) << "no white title on the fill";
        // Each toggle's box is dark, and a tick that shows reads on at a glance: sRGB on, the other two off.
        for (const auto& [title, on] : std::vector<std::pair<QString, bool>> {
                 {"sRGB", true}, {"Flip Y", false}, {"Normal Map", false}}) {
            SCOPED_TRACE(title.toStdString());
            auto* box = form->findChild<QCheckBox*>(title);
            ASSERT_TRUE(box);
            ASSERT_EQ(box->isChecked(), on);
            // The values are sorted, so the front is the box's darkest pixel and the back its
            // lightest. A ticked box needs at least one pixel above 170, while an unticked one may
            // have none at 120 or more.
            const std::vector<int> shades = lightness(picture, &f.window, box, indicator(box));
            ASSERT_FALSE(shades.empty());
            EXPECT_LT(shades.front(), 60) << "the box is not dark";
            if (on)
                EXPECT_GT(shades.back(), 170) << "no tick to see";
            else
                EXPECT_LT(shades.back(), 120) << "an unticked box shows ink";
        }

        // The header's name stands at the trailing edge of the row.
        auto* name = form->findChild<QLabel*>("settingsAssetName");
        ASSERT_TRUE(name);
        // In the row's own coordinates, so the ink position is mapped to the same parent before
        // the two are compared.
        const QRect row = name->parentWidget()->rect();
        // Ink: the light text over the form's dark fill, as the window shows it.
        const int ground = median(lightness(picture, &f.window, name));
        // Start values that any ink pixel replaces, so the first one found sets both ends. If none
        // is found, inkRight stays at -1 and the ASSERT below stops the test before the numbers
        // are used.
        int inkLeft = INT_MAX, inkRight = -1;
        const QPoint origin = name->mapTo(&f.window, QPoint(0, 0));
        for (int y = 0; y < name->height(); ++y)
            for (int x = 0; x < name->width(); ++x)
                if (picture.pixelColor(origin + QPoint(x, y)).lightness() > ground + 40) {
                    inkLeft = std::min(inkLeft, x);
                    inkRight = std::max(inkRight, x);
                }
        ASSERT_GE(inkRight, 0) << "the name shows no ink";
        const int right = name->mapTo(name->parentWidget(), QPoint(inkRight, 0)).x();
        // Measures the drawn letters and not the label's rectangle, since a wide label with its
        // text at the left would also reach the edge.
        EXPECT_GE(right, row.right() - 4);
        // The ink may be no wider than the name itself plus 2 pixels for antialiasing, so stray
        // light pixels elsewhere in the label would show up here.
        EXPECT_LE(inkRight - inkLeft, QFontMetrics(name->font()).horizontalAdvance("rock.png") + 2);
    }
}

TEST(AssetBrowserPanel, TheHoverPreviewFollowsThePointerAndTheHandleCursorIsPoppedOnce)
{
    ExplorerPanelFixture f;
    f.panel->model().selectedFolderURL = f.project.string();
    f.panel->refresh();
    QTest::mouseMove(f.viewport(), f.at("rock.png"));
    f.settle();
    // The same preview widget serves each hover in this test, so the pointer stays usable while
    // its asset changes.
    AssetHoverPreview* preview = f.panel->hoverPreview();
    ASSERT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->asset()->name, "rock.png");
    EXPECT_TRUE(preview->hasImage());
    EXPECT_EQ(preview->findChild<QLabel*>("previewType")->text(), "TEXTURE");
    EXPECT_EQ(preview->width(), 240);
    // The preview must let mouse events through. If it took them, appearing near the pointer could
    // end the very hover that opened it.
    EXPECT_TRUE(preview->testAttribute(Qt::WA_TransparentForMouseEvents));
    // A filter that drops the hovered item takes its preview along.
    f.panel->findChild<QToolButton*>("filter:model")->click();
    f.settle();
    EXPECT_FALSE(preview->isVisible());
    f.panel->findChild<QToolButton*>("filter:all")->click();
    f.settle();
    QTest::mouseMove(f.viewport(), f.at("ship.fbx"));
    f.settle();
    EXPECT_EQ(preview->asset()->name, "ship.fbx");
    EXPECT_FALSE(preview->hasImage());
    // Sent to the view itself and not to its viewport, unlike the mouse moves above.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.panel->assetView(), &leave);
    f.settle();
    EXPECT_FALSE(preview->isVisible());
    // The pointer leaves every window, so later windows open without a hover under it.
    QTest::mouseMove(&f.window, QPoint(-4000, -4000));
    QCursor::setPos(-4000, -4000);

    // Qt keeps override cursors on a stack. Two entries in a row must push only one cursor, or the
    // single exit below would leave one behind for the whole application.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    f.panel->handleHover(true);
    f.panel->handleHover(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::SplitHCursor);
    f.panel->handleHover(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    f.panel->handleHover(true);
    // Deleting the panel while the handle is hovered must restore the cursor too. Qt takes a
    // deleted child off its parent, so the window does not delete it again, but f.panel is
    // dangling from here on.
    delete f.panel;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(AssetBrowserPanel, ImportOptionsFormWritesTheEditorsOptions)
{
    ExplorerPanelFixture f;
    f.panel->findChild<QToolButton*>("importOptionsGroup")->click();
    f.settle();
    QWidget* group = f.panel->findChild<QWidget*>("importOptions");
    ASSERT_TRUE(group->isVisible());
    QLineEdit* scale = group->findChild<QLineEdit*>("scaleField");
    // The expected text is built with the current locale, because the field shows three decimals
    // with that locale's separator.
    EXPECT_EQ(scale->text(), QLocale().toString(1.0, 'f', 3));
    for (const char* typed : {"0", "-3", "0.00001"}) {
        SCOPED_TRACE(typed);
        scale->setText(typed);
        // setText() does not emit editingFinished, so the signal is raised by hand to commit the
        // typed value.
        emit scale->editingFinished();
        // Zero, negative and tiny input all end at the lower bound of 0.0001. With three decimals
        // the field shows that as zero, although the stored scale is not zero.
        EXPECT_DOUBLE_EQ(f.e.modelImportOptions().scale, 0.0001);
        EXPECT_EQ(scale->text(), QLocale().toString(0.0, 'f', 3));
    }
    scale->setText("2");
    emit scale->editingFinished();
    // Text that is no number leaves the last good value in place, so the scale is still 2
    // afterwards.
    scale->setText("two");
    emit scale->editingFinished();
    EXPECT_DOUBLE_EQ(f.e.modelImportOptions().scale, 2);
    group->findChild<QCheckBox*>("Merge Static Meshes")->click();
    group->findChild<QCheckBox*>("Flip UVs")->click();
    EXPECT_TRUE(f.e.modelImportOptions().mergeStaticMeshes && f.e.modelImportOptions().flipUVs);
    EXPECT_FALSE(f.e.modelImportOptions().onlyLOD0);
    group->findChild<QPushButton*>("resetOptions")->click();
    EXPECT_EQ(f.e.modelImportOptions(), ModelImportOptions {});
    // The options are reset at once, but the check box is read only after settling, when the form
    // has caught up with them.
    f.settle();
    EXPECT_FALSE(group->findChild<QCheckBox*>("Merge Static Meshes")->isChecked());
}

// The scale reads in the user's own locale only: in German "1.5" is no number and "2,5" is two and a half.
TEST(AssetBrowserPanel, TheScaleFieldReadsTheUsersLocale)
{
    // A default-constructed QLocale is a copy of the current default. That default is shared by
    // the whole process, so it has to be put back for the tests that follow.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // In German the dot groups thousands, and a group needs three digits, so "1.5" is refused and
    // not read as 15 or 1.5. Spaces around a number are ignored, as the next line shows.
    EXPECT_EQ(ScaleField::parse("1.5"), std::nullopt);
    EXPECT_EQ(ScaleField::parse(" 2,5 "), 2.5);
    EXPECT_EQ(ScaleField::parse("abc"), std::nullopt);
    QLocale::setDefault(before);
}

TEST(AssetThumbnail, ImagesOnlyForTexturesAndHdrisThatCanBeRead)
{
    TempFolder temp;
    writeImage(temp.path() / "ok.png", 64, 32);
    writeFile(temp / "broken.png", "not an image");
    // A BMP header of 20000 by 2 pixels: the reader's size comes from the header alone.
    {
        // The block closes the stream, so the whole header is on disk before the file is read.
        std::ofstream out(temp / "huge.bmp", std::ios::binary);
        const int32_t width = 20000, height = 2;
        // The file ends after its headers: 14 bytes for the file header and 40 for the image
        // header make 54, which is both the file size and the offset where pixels would start.
        const uint32_t fileSize = 54, offset = 54, header = 40, imageSize = 0, zero = 0;
        const uint16_t planes = 1, bits = 24;
        out.write("BM", 2);
        out.write(reinterpret_cast<const char*>(&fileSize), 4);
        out.write(reinterpret_cast<const char*>(&zero), 4);
        out.write(reinterpret_cast<const char*>(&offset), 4);
        out.write(reinterpret_cast<const char*>(&header), 4);
        out.write(reinterpret_cast<const char*>(&width), 4);
        out.write(reinterpret_cast<const char*>(&height), 4);
        out.write(reinterpret_cast<const char*>(&planes), 2);
        out.write(reinterpret_cast<const char*>(&bits), 2);
        // Six zero fields of 4 bytes fill the remaining 24 of the 40 header bytes, after 4 + 4 + 4
        // + 2 + 2 = 16 already written.
        for (int i = 0; i < 6; ++i)
            out.write(reinterpret_cast<const char*>(&imageSize), 4);
    }
    auto asset = [&](const char* name, AssetInfo::AssetType type) {
        AssetInfo info;
        info.name = name;
        info.path = temp / name;
        info.type = type;
        return info;
    };
    using T = AssetInfo::AssetType;
    const std::optional<QImage> ok = AssetThumbnail::read(asset("ok.png", T::Texture), QSize(28, 28));
    ASSERT_TRUE(ok);
    EXPECT_LE(ok->height(), 56);
    EXPECT_TRUE(AssetThumbnail::read(asset("ok.png", T::Hdri), QSize()));
    // The same readable file gives no image once it is typed as a model, so the type is decisive
    // and not the content.
    EXPECT_FALSE(AssetThumbnail::read(asset("ok.png", T::Model), QSize(28, 28)));
    // Undecodable content, a missing file and the oversized header each give an empty result that
    // the caller can test, not an exception.
    EXPECT_FALSE(AssetThumbnail::read(asset("broken.png", T::Texture), QSize(28, 28)));
    EXPECT_FALSE(AssetThumbnail::read(asset("missing.png", T::Texture), QSize(28, 28)));
    EXPECT_FALSE(AssetThumbnail::read(asset("huge.bmp", T::Texture), QSize(28, 28)));
    EXPECT_STREQ(AssetThumbnail::icon(T::Volume), "flame.fill");
    EXPECT_STREQ(AssetThumbnail::icon(T::Hdri), "sparkles");
}

TEST(QtAssetCollation, CaseInsensitiveStableOrderAndComposedSearch)
{
    widgetTestApp();
    QtAssetCollation collation;
    const std::vector<std::string_view> names = {"tree.fbx", "b", "Tree.fbx", "A", "c"};
    // The result holds positions in the input and not names: A (3), b (1), c (4), then the two
    // trees. Those are equal when case is ignored, so 0 stays ahead of 2.
    EXPECT_EQ(collation.stableOrder(names), (std::vector<size_t> {3, 1, 4, 0, 2}));
    // With the spellings swapped the order is again 0, 1, so ties really follow the input and not
    // upper or lower case.
    const std::vector<std::string_view> swapped = {"Tree.fbx", "tree.fbx"};
    EXPECT_EQ(collation.stableOrder(swapped), (std::vector<size_t> {0, 1}));
    // The search text holds é as one code point, and the first string has e followed by a
    // combining accent. They match across both case and composition, but a plain e does not match,
    // so accents still count.
    const auto search = collation.search("CAF\xC3\xA9");
    EXPECT_TRUE(search->foundIn("my cafe\xCC\x81 table"));
    EXPECT_FALSE(search->foundIn("my cafe table"));
}

TEST(TextPromptDialog, ScriptedTextIsAnsweredOnReturnAndNothingOnEscape)
{
    widgetTestApp();
    QtEditorDialogs dialogs;
    TextPromptRequest request {"Rename Asset", "rock.png", "rock.png", {"Rename", "Cancel"}};
    auto script = [](const QString& typed, int key, QSize* fieldSize) {
        // Queued before the dialog opens and run by the dialog's own event loop. The text and key
        // are captured by copy because the outer call has returned by then. The size is written
        // through a pointer, whose target lives on in the test while runTextPrompt blocks.
        QTimer::singleShot(0, [=] {
            auto* dialog = dynamic_cast<TextPromptDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            QLineEdit* field = dialog->field();
            *fieldSize = field->size();
            // The field starts with text in it, so everything is selected first and the typed name
            // replaces it.
            field->selectAll();
            QTest::keyClicks(field, typed);
            QTest::keyClick(field, Qt::Key(key));
        });
    };
    QSize size;
    script("cliff", Qt::Key_Return, &size);
    EXPECT_EQ(dialogs.runTextPrompt(request), std::optional<std::string>("cliff"));
    EXPECT_EQ(size, QSize(240, 24));
    EXPECT_FALSE(dialogs.isShowingModal());
    // Text is typed here as well, so the empty answer shows that Escape discards it.
    script("moss", Qt::Key_Escape, &size);
    EXPECT_EQ(dialogs.runTextPrompt(request), std::nullopt);
}

TEST(QtEditorDialogs, TheImportPanelConfirmsFilesAndFoldersSelectedTogether)
{
    widgetTestApp();
    TempFolder temp;
    writeFile(temp / "rock.png", "x");
    fs::create_directories(temp.path() / "Props");
    QtEditorDialogs dialogs;
    OpenPanelRequest request;
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    request.prompt = "Import";
    request.directory = temp.path().string();
    bool scripted = false;
    // A std::function, so that the script can queue itself again by name. It is captured by
    // reference and must outlive each pending timer, which holds because the dialog call below
    // blocks until the script has clicked Open.
    std::function<void()> script = [&] {
        auto* dialog = dynamic_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, script);
            return;
        }
        auto* model = dialog->findChild<QFileSystemModel*>();
        // Finds the list by the object name that Qt's own file dialog gives it. A native system
        // dialog has no such child widgets.
        auto* view = dialog->findChild<QAbstractItemView*>("listView");
        const QModelIndex folder = model->index(QString::fromStdString(temp / "Props"));
        const QModelIndex file = model->index(QString::fromStdString(temp / "rock.png"));
        // The file system model loads its folders in the background, so the script tries again
        // every 10 ms until both entries are valid and the folder has its two rows.
        if (!folder.isValid() || !file.isValid() || model->rowCount(folder.parent()) < 2) {
            QTimer::singleShot(10, script);
            return;
        }
        QPushButton* open = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
        EXPECT_EQ(open->text(), "Import");
        // Select without Clear adds to the selection, so the file joins the folder instead of
        // replacing it.
        view->selectionModel()->select(folder, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->selectionModel()->select(file, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Set before the click, which ends the dialog. It shows that the result came from the
        // script having run to its end.
        scripted = true;
        open->click();
    };
    QTimer::singleShot(0, script);
    std::vector<std::string> chosen = dialogs.runOpenPanelItems(request);
    ASSERT_TRUE(scripted);
    // Sorted because the dialog's order of the chosen paths is not part of what is checked.
    std::sort(chosen.begin(), chosen.end());
    EXPECT_EQ(chosen, (std::vector<std::string> {temp / "Props", temp / "rock.png"}));
}
