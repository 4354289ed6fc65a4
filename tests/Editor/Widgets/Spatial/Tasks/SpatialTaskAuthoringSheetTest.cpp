/*
 * Takes the task authoring sheet through one complete flow on a running engine: the sample scene
 * is loaded, its entities are read, a task is filled in and the resulting spec is checked in the
 * workbench model. Answers travel through the main queue, the scheduler and the Qt event loop, and
 * none of them moves unless the test turns it. settleUntil does so until a condition holds. The
 * test is skipped where the engine cannot start.
 */
#include "Editor/Widgets/Kit/RealEngineSession.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Host/MainQueue.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorState.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/SharedEditorBridge.h"
#include "Widgets/Spatial/Tasks/SpatialTaskAuthoringSheet.h"

#include "Support/TempFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

const fs::path kAuthoringSource = SOLVARIN_SOURCE_ROOT;

/// The sheet over the real engine with the spatial sample's World scene open, and a workbench model.
struct SpatialTaskAuthoringSheetTest : ::testing::Test {
    // Declared first, because members are built in this order and the application has to exist
    // before the engine session and the widgets.
    QApplication& application = widgetTestApp();
    RealEngineSession session;
    SharedEditorBridge bridge;
    ManualEditorScheduler scheduler;
    FakeDialogs dialogs;
    MemorySettings settings;
    TempFolder temp;
    std::unique_ptr<EditorState> editor;
    std::unique_ptr<SpatialWorkbenchModel> model;

    // The editor is built before the scene is loaded into it, and loading runs in the background,
    // so the test waits until no operation is active before it trusts the scene's path.
    void SetUp() override
    {
        if (!session.started || !session.scene)
            GTEST_SKIP() << "the engine cannot start here";
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, kAuthoringSource / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path(), temp.path(), std::nullopt}, &dialogs);
        // The scene is copied into the temporary folder, which keeps the sample in the source tree
        // untouched.
        const fs::path scene = temp.path() / "Push.sscene";
        fs::copy_file(kAuthoringSource / "samples/SpatialSample/Scenes/Push.sscene", scene);
        editor->setUnattended([](const std::string&) {});
        editor->loadScene(scene, false);
        ASSERT_TRUE(settleUntil([&] { return !editor->activeOperation(); })) << "the scene does not load";
        ASSERT_EQ(editor->sceneURL(), scene);
    }
    // Also runs after a skip, when both pointers are still null and resetting them does nothing.
    // What is left in the main queue is discarded last, because it may refer to the objects just
    // destroyed.
    void TearDown() override
    {
        model.reset();
        editor.reset();
        MainQueue::discardPending();
    }
    /// Runs both queues and the event loop until `done` holds; gives up after a bounded number of turns.
    bool settleUntil(const std::function<bool()>& done)
    {
        // Each failed turn waits about a millisecond, so giving up takes at least some four
        // seconds. The condition is tested after the queues have moved, so at least one turn runs
        // even if it already holds.
        for (int turn = 0; turn < 4000; ++turn) {
            quietly([&] {
                MainQueue::pump();
                scheduler.drain();
            });
            QApplication::processEvents();
            if (done())
                return true;
            QTest::qWait(1);
        }
        return false;
    }
    // Saves a picture only when the environment variable names a folder. That folder must exist,
    // as saving an image does not create it.
    static void shoot(QWidget& widget, const char* name)
    {
        if (const char* folder = std::getenv("SOLVARIN_WIDGET_SHOTS"))
            widget.grab().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
};

TEST_F(SpatialTaskAuthoringSheetTest, ASampleWorldTaskIsAuthoredAndInstalled)
{
    SpatialTaskAuthoringSheet sheet(*editor, *model);
    sheet.show();
    QApplication::processEvents();
    auto* progress = sheet.findChild<QLabel*>("progress");
    ASSERT_NE(progress, nullptr);
    // Only Qt events have been processed so far and neither queue has been turned, so the sheet is
    // still waiting for its catalogue.
    EXPECT_EQ(progress->text(), "Reading World entities…");
    shoot(sheet, "task-authoring-reading.png");
    ASSERT_TRUE(settleUntil([&] { return sheet.state().catalog.has_value(); })) << "no catalogue arrived";
    QApplication::processEvents();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(sheet.findChild<QLabel*>("sceneName")->text(), "Push");

    auto* agent = sheet.findChild<QComboBox*>("agentPicker");
    auto* marker = sheet.findChild<QComboBox*>("markerPicker");
    auto* create = sheet.findChild<QPushButton*>("createTask");
    EXPECT_EQ(agent->currentText(), "Crate") << "the only agent is chosen";
    EXPECT_EQ(marker->currentText(), "Choose an entity");
    EXPECT_EQ(marker->findText("Crate"), -1) << "the agent is never its own goal";
    EXPECT_FALSE(create->isEnabled());
    marker->setCurrentIndex(marker->findText("Marker"));
    // setCurrentIndex does not send activated, which Qt keeps for a choice made by the user, so
    // the test sends it itself.
    emit marker->activated(marker->currentIndex());
    QApplication::processEvents();
    auto* wall = sheet.findChild<QCheckBox*>("forbid:Wall");
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(sheet.findChild<QCheckBox*>("forbid:Crate"), nullptr);
    wall->setChecked(true);
    EXPECT_EQ(sheet.findChild<QLabel*>("forbiddenCount")->text(), "1");
    auto* steps = sheet.findChild<QLineEdit*>("episodeLimit");
    // The field is emptied and then typed into, because typed keys pass through a validator and
    // setText does not. 10000 is the highest accepted limit: 10001 keeps Create off, 10000 and 600
    // turn it on.
    steps->setText("");
    QTest::keyClicks(steps, "10001");
    EXPECT_FALSE(create->isEnabled());
    steps->setText("");
    QTest::keyClicks(steps, "10000");
    EXPECT_TRUE(create->isEnabled());
    steps->setText("");
    QTest::keyClicks(steps, "600");
    EXPECT_TRUE(create->isEnabled());
    shoot(sheet, "task-authoring-sheet.png");

    QTest::mouseClick(create, Qt::LeftButton);
    // The sheet hides itself once the task is installed, so its visibility tells when the work is
    // done. On a timeout the status text explains why.
    ASSERT_TRUE(settleUntil([&] { return !sheet.isVisible(); })) << sheet.state().status;
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    const nlohmann::json spec = model->spec();
    EXPECT_EQ(spec["version"], 3);
    EXPECT_EQ(spec["goal"]["radius"], 0.5);
    EXPECT_EQ(spec["max_episode_steps"], 600);
    ASSERT_EQ(spec["forbidden_contacts"].size(), 1u);
    // JSON object keys are text, so the numeric id is written out first: an id of 5 is looked up
    // as "5".
    const std::string wallID = spec["forbidden_contacts"][0].dump();
    EXPECT_EQ(spec["source"]["entity_names"][wallID], "Wall");
    EXPECT_EQ(spec["source"]["goal_marker"]["name"], "Marker");
    EXPECT_EQ(model->status(), "Task created from the saved World.");
    // The spec records the digest of the saved scene, which ties the task to exactly that file
    // content.
    EXPECT_EQ(spec["source"]["scene_sha256"], *editor->savedSceneDigest());
}

} // namespace
} // namespace Solvarin::Testing
