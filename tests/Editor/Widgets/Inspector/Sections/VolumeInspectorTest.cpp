/*
 * Checks the volume effect inspector and its import sheet at two levels. One group drives the
 * widgets over fakes that answer the "volume" section and record bridge calls as strings, so a
 * click or a typed value is judged by the exact command it sends. The other runs the sheet against
 * a real engine session and judges it by the selected entity, the files under the asset root and
 * the console. Both use a scheduler turned by hand, so a test settles before it reads what a
 * scheduled refresh shows. The two tests that start from VDB files are built only when both cooker
 * macros are defined.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/WidgetSettle.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"
#include "Host/MainQueue.h"

#include "Assets/AssetDatabase.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Support/ScopedEnv.h"
#include "Support/VolumeEffectFiles.h"
#include "UI/Inspector/Sections/VolumeEffectInspectorModel.h"
#include "UI/Inspector/Sections/VolumeImportSheetModel.h"
#include "UI/State/SharedEditorBridge.h"
#include "Widgets/Assets/AssetBrowserPanel.h"
#include "Widgets/Inspector/Sections/VolumeEffectInspector.h"
#include "Widgets/Inspector/Sections/VolumeImportSheet.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

namespace {

/// The inspector over the fakes: an answered "volume" section and recorded writes.
struct VolumeWidgetFixture : ModelFixture {
    QApplication& application = widgetTestApp();
    EditorState& e = make();

    // Scheduled work can post Qt events and Qt events can schedule more work, so the two are run
    // in turn. Four rounds is a fixed bound, not a wait for idleness.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            scheduler.drain();
            QApplication::processEvents();
        }
    }
    // Empties the recorder and leaves out the section reads, which come from refreshing and would
    // make exact comparisons depend on how often the view polled. A second call returns only what
    // was sent since the first.
    Calls writes()
    {
        Calls out;
        for (std::string& call : bridge.takeCalls())
            if (!call.starts_with("readInspector"))
                out.push_back(std::move(call));
        return out;
    }
};

TEST(VolumeInspectorWidget, ShowsTheReadOutsAndSendsTypedValuesAndButtons)
{
    VolumeWidgetFixture f;
    // The values are chosen so that formatting shows: 1.5 must gain a second decimal, and 3145728
    // bytes divided by 1048576 is the 3.0 MiB expected below. The empty error must produce no
    // error label at all.
    f.bridge.inspectorAnswers["volume"] = {{"info", {{"asset", "Volumes/Plume.svol"}, {"time", 1.5}, {"duration", 4},
        {"frameCount", 120}, {"residentBytes", 3145728}, {"playing", true}, {"raySteps", 256}, {"error", ""}}}};
    VolumeEffectInspector view(f.e, "fx");
    view.show();
    f.settle();
    QLabel* time = visibleChild<QLabel>(view, "Time");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->text().toStdString(), "1.50 / 4.00 s \u00b7 120 frames");
    ASSERT_TRUE(visibleChild<QLabel>(view, "Cache"));
    EXPECT_EQ(visibleChild<QLabel>(view, "Cache")->text().toStdString(), "Decoded frame cache: 3.0 MiB");
    EXPECT_FALSE(visibleChild<QLabel>(view, "Error"));
    ASSERT_TRUE(visibleChild<QPushButton>(view, "Restart"));
    // The button is found under the name "Resume" whatever it says; only its text follows
    // `playing`, here true and so "Pause".
    EXPECT_EQ(visibleChild<QPushButton>(view, "Resume")->text().toStdString(), "Pause");
    EXPECT_EQ(visibleChild<QLineEdit>(view, "Volume asset (.svol)")->text().toStdString(), "Volumes/Plume.svol");
    // Throws away whatever opening the view sent, so that the next comparison sees the click
    // alone.
    f.writes();

    QTest::mouseClick(visibleChild<QPushButton>(view, "Restart"), Qt::LeftButton);
    EXPECT_EQ(f.writes(), Calls {"controlVolumeEffect fx play 0"});

    // The quality rows sit in the collapsed group; what is typed goes out as typed.
    EXPECT_FALSE(visibleChild<QWidget>(view, QString::fromUtf8("Ray steps (16\u2013256)")));
    QTest::mouseClick(visibleChild<QToolButton>(view, "Quality and visibility"), Qt::LeftButton);
    QWidget* steps = visibleChild<QWidget>(view, QString::fromUtf8("Ray steps (16\u2013256)"));
    ASSERT_TRUE(steps);
    QLineEdit* field = steps->findChild<QLineEdit*>("field");
    EXPECT_EQ(field->text().toStdString(), "256");
    field->setFocus();
    field->selectAll();
    // 300 lies above the 256 named in the row's title, so a widget that clamped the entry would
    // send 256 and fail the comparison below.
    QTest::keyClicks(field, "300");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(f.writes(), Calls {"setVolumeEffect fx {\"raySteps\":300}"});

    // A tick whose asset failed hides the time line and shows the error, leaving the typed value.
    f.bridge.inspectorAnswers["volume"] = {{"info", {{"time", 0}, {"playing", false}, {"error", "Cannot open"}}}};
    // One tick period on the manual clock makes the model read the section again, so the new
    // answer has to be in place before this.
    f.scheduler.advance(VolumeEffectInspectorModel::kTickSeconds);
    f.settle();
    EXPECT_FALSE(visibleChild<QLabel>(view, "Time"));
    ASSERT_TRUE(visibleChild<QLabel>(view, "Error"));
    EXPECT_EQ(visibleChild<QLabel>(view, "Error")->text().toStdString(), "Cannot open");
    // The failed answer carries no `raySteps`, and the field must keep its text instead of falling
    // back to a default or to the earlier 256.
    EXPECT_EQ(field->text().toStdString(), "300");
    EXPECT_EQ(visibleChild<QPushButton>(view, "Resume")->text().toStdString(), "Resume");
}

TEST(VolumeInspectorWidget, AManifestOutsideTheAssetsOpensTheSheetAndSendsNothing)
{
    VolumeWidgetFixture f;
    f.e.projectAssetsURL.set(fs::path("/work/Game/Assets"));
    VolumeEffectInspector view(f.e, "fx");
    view.show();
    f.settle();
    f.writes();
    // This folder shares the leading text "/work/Game/Assets" with the project's root but is a
    // sibling of it, so comparing plain string prefixes would wrongly count the manifest as
    // inside. The fake dialog hands out queued answers, so the path is queued before the click.
    f.dialogs.panelAnswers.push_back("/work/Game/AssetsOld/fire.svol");
    QTest::mouseClick(visibleChild<QPushButton>(view, QString::fromUtf8("Choose Asset\u2026")), Qt::LeftButton);
    f.settle();
    EXPECT_TRUE(f.writes().empty());
    ASSERT_TRUE(view.sheet());
    VolumeImportSheet& sheet = *view.sheet();
    EXPECT_TRUE(sheet.isVisible());
    // The sheet was opened from the inspector of "fx", so it carries that entity as the one to
    // receive the asset.
    EXPECT_EQ(sheet.model().targetEntity(), std::optional<std::string>("fx"));
    // A manifest has no cook options, and a target no scene toggles.
    EXPECT_FALSE(visibleChild<QWidget>(sheet, "Resolution"));
    EXPECT_FALSE(visibleChild<QWidget>(sheet, "Add to scene"));
    // `sheet` refers to the object the view holds, so it is not touched after this click settles:
    // by then the view reports no sheet, and the model's selection has to be gone as well.
    QTest::mouseClick(visibleChild<QPushButton>(sheet, "Cancel"), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(view.sheet());
    EXPECT_FALSE(view.model().importSelection);
}

TEST(VolumeInspectorWidget, TheExplorerOpensASheetWithoutATargetForAVolumeSource)
{
    VolumeWidgetFixture f;
    AssetBrowserPanel panel(f.e);
    panel.show();
    f.settle();
    panel.model().handleImportURL("/downloads/fire.svol");
    f.settle();
    VolumeImportSheet* sheet = nullptr;
    // The panel's children may include sheets that are not showing, so only a visible one counts;
    // the pointer stays null if none was opened.
    for (VolumeImportSheet* child : panel.findChildren<VolumeImportSheet*>())
        if (child->isVisible())
            sheet = child;
    ASSERT_TRUE(sheet) << "no sheet for a volume source";
    EXPECT_EQ(sheet->model().source(), "/downloads/fire.svol");
    EXPECT_FALSE(sheet->model().targetEntity());
    EXPECT_TRUE(visibleChild<QWidget>(*sheet, "Add to scene"));
    QTest::mouseClick(visibleChild<QPushButton>(*sheet, "Cancel"), Qt::LeftButton);
    f.settle();
    EXPECT_FALSE(panel.model().volumeImportSelection);
    // Stored once because taking the calls empties the recorder, and both ends of the range must
    // come from the same list.
    const Calls calls = f.writes();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
        [](const std::string& call) { return call.starts_with("importVolume"); }));
}

/// The sheet over the real engine and bridge, importing into the session's project.
struct VolumeSheetFixture {
    // Members are destroyed in reverse order, so the editor goes before the bridge, scheduler,
    // dialogs and settings it was built from, and the application and the session outlast them
    // all.
    QApplication& application = widgetTestApp();
    RealEngineSession session;
    SolvarinEngineBridge& engine = SolvarinEngineBridge::shared();
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    std::unique_ptr<EditorState> editor;
    fs::path assets;

    // False means that the session has no running engine or no scene; the tests turn that into a
    // skip. `editor` and `assets` are set only on success, so nothing else in the fixture may be
    // used before this returns true.
    bool start()
    {
        if (!session.started || !session.scene)
            return false;
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        // The root is read inside the engine call and used on the next line, which relies on the
        // call having finished when it returns.
        engine.performSync([&] { assets = AssetDatabase::getInstance().getRootPath(); });
        editor->projectAssetsURL.set(assets);
        return true;
    }
    // Pending main-queue work is dropped while the editor still exists, so none of it is left to
    // run after the editor is gone.
    ~VolumeSheetFixture()
    {
        MainQueue::discardPending();
        editor.reset();
    }
    // Qt events are handled before each check, so a condition that depends on a posted event can
    // become true. The result tells whether it did, and callers assert on it.
    bool settleUntil(const std::function<bool()>& done)
    {
        return settleWidgets(scheduler, [&] {
            QApplication::processEvents();
            return done();
        });
    }
    /// The selected entity's effect asset; "" without one.
    std::string selectedAsset()
    {
        // The placeholder differs from "", so a lambda that never ran cannot be mistaken for an
        // entity without an effect. Only the string leaves the engine call, never a pointer to the
        // entity or its component.
        std::string asset = "-";
        engine.performSync([&] {
            Entity* selected = SelectionSystem::getSelectedEntity();
            const VolumeEffect* effect = selected ? selected->getComponent<VolumeEffect>() : nullptr;
            asset = effect ? effect->asset : "";
        });
        return asset;
    }
};

TEST(VolumeImportSheetWidget, ACookedManifestIsImportedAndItsEffectCreatedAndSelected)
{
    VolumeSheetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    VolumeTestFiles::Effect cooked;
    cooked.frames = 3;
    cooked.resolution[0] = cooked.resolution[1] = cooked.resolution[2] = 8;
    // The extension is written in upper case, while the asset expected below is
    // Volumes/Smoke/Smoke.svol: the sheet must recognise the manifest regardless of case, and the
    // import must name its copy in lower case.
    const std::string manifest = VolumeTestFiles::write((f.session.folder.path() / "Downloads").string(), "Smoke.SVOL", cooked);

    // Without a target entity the import has to create one, which is why the check below looks at
    // the selection.
    VolumeImportSheet sheet(*f.editor, manifest, std::nullopt);
    sheet.open();
    ASSERT_TRUE(f.settleUntil([&] { return sheet.isVisible(); }));
    EXPECT_FALSE(visibleChild<QWidget>(sheet, "Resolution"));
    EXPECT_TRUE(visibleChild<QWidget>(sheet, "Add to scene"));
    QTest::mouseClick(visibleChild<QPushButton>(sheet, "Import"), Qt::LeftButton);
    // A successful import hides the sheet and a failed one leaves it open, so this wait fails on
    // an error and prints the model's message.
    ASSERT_TRUE(f.settleUntil([&] { return !sheet.isVisible(); })) << sheet.model().error;
    EXPECT_EQ(f.selectedAsset(), "Volumes/Smoke/Smoke.svol");
    EXPECT_TRUE(fs::exists(f.assets / "Volumes/Smoke/frames"));
    // The log line may arrive after the sheet has closed, and back() on an empty list is
    // undefined, so the list is waited for first.
    ASSERT_TRUE(f.settleUntil([&] { return !f.editor->consoleLogs().empty(); }));
    EXPECT_EQ(f.editor->consoleLogs().back().message, "Imported volume: Smoke.svol");
}

#if defined(SOLVARIN_TEST_VOLUME_COOKER) && defined(SOLVARIN_MAKE_TEST_VDB)
TEST(VolumeImportSheetWidget, AVdbCookCancelledMidwayKeepsTheSheetOpenThenCooksOnImport)
{
    VolumeSheetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    const fs::path frames = f.session.folder.path() / "Downloads";
    fs::create_directories(frames);
    // The paths are quoted for the shell. A non-zero status stops the test here, because without
    // the generated frames there is nothing to cook.
    const std::string make = std::string(SOLVARIN_MAKE_TEST_VDB) + " '" + frames.string() + "' plume 2";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    // The first cook waits at a gate the test never opens, so the cancel lands while it runs; the second
    // runs the real cooker.
    const fs::path started = f.session.folder.path() / "started";
    const fs::path cooker = f.session.folder.path() / "cooker";
    // The first run finds no `started` file, so it traps TERM, creates the file and loops 6000
    // times 0.01 s, at least 60 s, before failing. The trap comes before the touch, so a cancel
    // sent once the file exists meets it. The sleeps are short because a shell runs a trap only
    // after the current command ends. The second run finds the file and becomes the real cooker
    // with the same arguments. The temporary stream closes at the end of the statement, so the
    // script is complete before it is launched.
    std::ofstream(cooker) << "#!/bin/sh\nif [ ! -e '" << started.string() << "' ]; then\n  trap 'exit 3' TERM\n  touch '"
                          << started.string() << "'\n  i=0\n  while [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n"
                          << "  exit 1\nfi\nexec '" << SOLVARIN_TEST_VOLUME_COOKER << "' \"$@\"\n";
    // A file made by a stream has no execute permission, and the script could not be launched
    // without it.
    fs::permissions(cooker, fs::perms::owner_all);
    ScopedEnv variable("SOLVARIN_VOLUME_COOKER", cooker.c_str());

    VolumeImportSheet sheet(*f.editor, (frames / "plume_0001.vdb").string(), std::nullopt);
    sheet.open();
    ASSERT_TRUE(f.settleUntil([&] { return sheet.isVisible(); }));
    EXPECT_TRUE(visibleChild<QWidget>(sheet, "Resolution"));
    QTest::mouseClick(visibleChild<QPushButton>(sheet, "Import"), Qt::LeftButton);
    ASSERT_TRUE(f.settleUntil([&] { return fs::exists(started); })) << "the cook never started";
    QPushButton* cancel = visibleChild<QPushButton>(sheet, "Cancel");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text().toStdString(), "Cancel Import");
    // A disabled Import button keeps a second cook from being started over the running one.
    EXPECT_FALSE(visibleChild<QPushButton>(sheet, "Import")->isEnabled());
    // During a cook this button stops the import and leaves the sheet open; when idle it closes
    // the sheet. The same widget serves both, so the pointer stays good for the label check
    // afterwards.
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_TRUE(f.settleUntil([&] { return !sheet.model().importing(); }));
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(visibleChild<QLabel>(sheet, "Error"));
    EXPECT_EQ(visibleChild<QLabel>(sheet, "Error")->text().toStdString(), "Volume import cancelled");
    EXPECT_EQ(cancel->text().toStdString(), "Cancel");

    QTest::mouseClick(visibleChild<QPushButton>(sheet, "Import"), Qt::LeftButton);
    // Read without settling in between, so the click itself must clear the old error; clearing it
    // on a later tick would fail here.
    EXPECT_FALSE(visibleChild<QLabel>(sheet, "Error")) << "the error line is cleared at once";
    ASSERT_TRUE(f.settleUntil([&] { return !sheet.isVisible(); })) << sheet.model().error;
    // Folder and manifest take their name from the chosen frame, so plume_0001.vdb becomes
    // Volumes/plume_0001/plume_0001.svol.
    EXPECT_EQ(f.selectedAsset(), "Volumes/plume_0001/plume_0001.svol");
}

TEST(VolumeImportSheetWidget, AVdbThatDoesNotCookShowsTheImportersMessageAndCreatesNothing)
{
    VolumeSheetFixture f;
    if (!f.start())
        GTEST_SKIP() << "the engine cannot start here";
    ScopedEnv variable("SOLVARIN_VOLUME_COOKER", SOLVARIN_TEST_VOLUME_COOKER);
    const fs::path broken = f.session.folder.path() / "Downloads/broken.vdb";
    fs::create_directories(broken.parent_path());
    std::ofstream(broken) << "not a volume";
    size_t before = 0;
    // The scene may already hold entities, so the count is compared before and after instead of
    // with a fixed number.
    f.engine.performSync([&] { before = SceneManager::getInstance().getActiveScene()->getEntities().size(); });

    VolumeImportSheet sheet(*f.editor, broken.string(), std::nullopt);
    sheet.open();
    QTest::mouseClick(visibleChild<QPushButton>(sheet, "Import"), Qt::LeftButton);
    // Waits for the import to end and not for the sheet to hide, since a failed import keeps it
    // open.
    ASSERT_TRUE(f.settleUntil([&] { return !sheet.model().importing(); }));
    EXPECT_TRUE(sheet.isVisible());
    ASSERT_TRUE(visibleChild<QLabel>(sheet, "Error"));
    EXPECT_FALSE(sheet.model().error.empty());
    // The wording belongs to the importer, so the test asks only for some message that is not the
    // cancel text.
    EXPECT_NE(sheet.model().error, "Volume import cancelled");
    size_t after = 0;
    f.engine.performSync([&] { after = SceneManager::getInstance().getActiveScene()->getEntities().size(); });
    EXPECT_EQ(after, before);
    // A failed cook must not leave a folder for the asset behind in the project.
    EXPECT_FALSE(fs::exists(f.assets / "Volumes/broken"));
}
#endif

} // namespace
