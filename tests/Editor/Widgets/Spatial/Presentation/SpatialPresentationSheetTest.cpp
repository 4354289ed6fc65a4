/*
 * These tests run the HD replay export sheet against a scripted tool in a temporary root folder,
 * so real task processes start but no real video is rendered. Each run is a small folder with a
 * report, and the sheet fills its seed and controller pickers from the trials in it. Scheduler
 * work, Qt events and the tool's process advance separately: settle() flushes what is already
 * queued, while pump() keeps turning until a process has reached some state. The last test enters
 * through the custom task sheet and checks how it opens, hands over to and closes its child
 * sheets.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Assets/Images/PngWriter.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Spatial/Tasks/SpatialCustomTaskSheet.h"
#include "Widgets/Spatial/Runs/SpatialDecisionRecordingSheet.h"
#include "Widgets/Spatial/Presentation/SpatialPresentationSheet.h"

#include "Support/TempFolder.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace Solvarin::Testing {
namespace {

/// The sheet over a workbench whose HD replay tool is the stand-in of the state's tests.
struct SpatialPresentationSheetTest : ::testing::Test {
    ModelFixture f;
    TempFolder temp;
    fs::path root;
    std::unique_ptr<SpatialWorkbenchModel> model;

    // Lays out a private root shaped like the source tree: the real task host script, the fake
    // tool in the tool folder and a library file. The model is pointed at this root, so tests can
    // change the tool's behaviour without touching the sources.
    void SetUp() override
    {
        widgetTestApp();
        root = temp.path() / "root";
        const fs::path source(SOLVARIN_SOURCE_ROOT);
        fs::create_directories(root / SpatialToolLaunch::kToolFolder);
        fs::create_directories(root / "scripts");
        fs::copy_file(source / "scripts/editor_task_host.py", root / "scripts/editor_task_host.py");
        // The fake is copied under the name the sheet launches, kScript, so the sheet needs no
        // switch for testing.
        fs::copy_file(source / "tests/fixtures/spatial_tools/fake_presentation_tool.py",
            root / SpatialToolLaunch::kToolFolder / SpatialPresentationSheetState::kScript);
        // The file is empty, so only its presence can count here; there is nothing in it to load.
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        // By default an export finishes by itself. A test that has to look at a running render
        // switches to "wait" first.
        behave(R"({"mode": "write"})");
        model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, root / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "state", root, std::nullopt}, &f.dialogs);
    }
    // Pending callbacks are delivered while the model still exists, then the model goes, and the
    // last drain runs what its destruction queued.
    void TearDown() override
    {
        settle();
        model.reset();
        f.scheduler.drain();
    }
    // Replaces the whole behaviour file, so call it before the export it is meant for is started.
    void behave(const std::string& behaviour) { writeFile((root / "presentation-behaviour.json").string(), behaviour); }
    // Runs several rounds because scheduler work can post Qt events and Qt events can queue
    // scheduler work; a single pass could stop halfway along such a chain. It does not wait for a
    // tool process to end; use pump() for that.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            f.scheduler.drain();
            QApplication::processEvents();
        }
    }
    /// Pumps the scheduler and the event loop until `done`, for a bounded number of turns.
    bool pump(const std::function<bool()>& done)
    {
        // The condition is checked before the first turn, so a condition that already holds costs
        // no pumping. The limit turns a hang into a failed test.
        for (int turn = 0; turn < 20000 && !done(); ++turn) {
            // The predicate given here is constantly false, which leaves the decision to stop with
            // the loop's own condition.
            f.scheduler.pumpFor(1, [] { return false; });
            f.scheduler.runBackground();
            QApplication::processEvents();
        }
        settle();
        // The condition is asked again after settling, so a state that held for a moment and then
        // reverted counts as a failure.
        return done();
    }
    // Writes the least a run needs here: a report listing controller and seed pairs, and an empty
    // manifest. Seeds stay strings, which matters for their sorting in the picker. The folder is
    // not created explicitly, so this relies on writeFile making missing parent folders.
    fs::path run(const std::string& name, const std::vector<std::pair<std::string, std::string>>& trials,
        const std::string& task = "loading-bay")
    {
        const fs::path folder = temp.path() / name;
        json listed = json::array();
        for (const auto& [controller, seed] : trials)
            listed.push_back({{"controller", controller}, {"seed", seed}});
        writeFile((folder / "report.json").string(), json {{"version", 1}, {"task", task}, {"trials", listed}}.dump());
        writeFile((folder / "manifest.json").string(), "{}");
        return folder;
    }
    // Records a failure with the widget's name before handing back null, so the log tells which
    // lookup broke.
    template <typename W>
    static W* child(QWidget& sheet, const char* name)
    {
        auto* widget = sheet.findChild<W*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    // Asks whether the widget would show if the sheet did, so the answer depends on the sheet's
    // layout state and not on the window itself. A hidden section in between also makes its
    // contents count as hidden.
    static bool shown(QWidget& sheet, const char* name) { return child<QWidget>(sheet, name)->isVisibleTo(&sheet); }
    static QStringList options(QComboBox* picker)
    {
        QStringList texts;
        for (int i = 0; i < picker->count(); ++i)
            texts << picker->itemText(i);
        return texts;
    }
    // Saves a picture only if the environment variable names a folder; in an ordinary run this
    // does nothing.
    static void shoot(QWidget& widget, const char* name)
    {
        if (const char* folder = std::getenv("SOLVARIN_WIDGET_SHOTS"))
            widget.grab().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
};

TEST_F(SpatialPresentationSheetTest, WithoutARunOnlyTheTitleRunRowStatusAndDoneShow)
{
    // The two empty optionals mean no run to start with and no output path, so nothing is exported
    // automatically.
    SpatialPresentationSheet sheet(*model, std::nullopt, std::nullopt, f.dialogs);
    sheet.show();
    settle();
    EXPECT_TRUE(child<QLabel>(sheet, "title")->text().endsWith("HD Replay Video"));
    EXPECT_EQ(child<QLabel>(sheet, "runTask")->text(), "Choose a verified Custom Tasks run");
    EXPECT_EQ(child<QLabel>(sheet, "status")->text(), "");
    EXPECT_FALSE(shown(sheet, "replayOptions"));
    EXPECT_FALSE(shown(sheet, "progress"));
    EXPECT_FALSE(shown(sheet, "renderLogSection"));
    EXPECT_FALSE(shown(sheet, "playVideo"));
    EXPECT_FALSE(shown(sheet, "cancel"));
    EXPECT_TRUE(shown(sheet, "done"));
    EXPECT_FALSE(child<QPushButton>(sheet, "exportHDVideo")->isEnabled());
    EXPECT_EQ(sheet.width(), 540);

    // "Choose Run…" asks for a folder.
    f.dialogs.panelAnswers.push_back(run("run", {{"a", "9"}}).string());
    // The answer is queued before the click because the panel is opened within the click itself:
    // the checks below read its record without settling first.
    child<QPushButton>(sheet, "chooseRun")->click();
    ASSERT_EQ(f.dialogs.openPanels.size(), 1u);
    EXPECT_TRUE(f.dialogs.openPanels[0].canChooseDirectories);
    EXPECT_FALSE(f.dialogs.openPanels[0].canChooseFiles);
    EXPECT_EQ(f.dialogs.openPanels[0].prompt, "Choose Run");
    settle();
    EXPECT_EQ(child<QLabel>(sheet, "runTask")->text(), "loading-bay");
}

TEST_F(SpatialPresentationSheetTest, PickersOfferSeedsAsTextsAndRunBNeverOffersRunA)
{
    const std::string longTask(160, 'x');
    // Seed 9 was run by a and b, seed 10 only by b and seed 2 only by c. This gives one seed that
    // can be compared side by side and others that cannot.
    SpatialPresentationSheet sheet(*model, run("run", {{"a", "9"}, {"b", "10"}, {"c", "2"}, {"b", "9"}}, longTask),
        std::nullopt, f.dialogs);
    sheet.show();
    settle();
    EXPECT_EQ(sheet.width(), 540) << "a long task name is cut short, not widening the sheet";
    auto* seed = child<QComboBox>(sheet, "seed");
    auto* left = child<QComboBox>(sheet, "runA");
    auto* right = child<QComboBox>(sheet, "runB");
    // Sorted as texts, "10" comes before "2" and "2" before "9"; as numbers the order would be 2,
    // 9, 10. The selection starts on "9" although it is last in the list.
    EXPECT_EQ(options(seed), (QStringList {"10", "2", "9"}));
    EXPECT_EQ(seed->currentText(), "9");
    EXPECT_EQ(options(left), (QStringList {"a", "b"}));
    // Run B leaves out a, which run A holds, and starts on b, so the sheet opens ready for a
    // comparison.
    EXPECT_EQ(options(right), (QStringList {"Single run", "b"}));
    EXPECT_EQ(right->currentText(), "b");
    EXPECT_TRUE(shown(sheet, "pauseNote"));
    EXPECT_TRUE(shown(sheet, "formatNote"));

    // Run A moves to b, the very controller run B had selected. B can no longer offer it and falls
    // back to "Single run" instead of jumping to a, and the pause note goes with the second run.
    left->setCurrentIndex(1);
    settle();
    EXPECT_EQ(options(right), (QStringList {"Single run", "a"}));
    EXPECT_EQ(right->currentText(), "Single run");
    EXPECT_FALSE(shown(sheet, "pauseNote"));
    right->setCurrentIndex(1);
    settle();
    EXPECT_TRUE(shown(sheet, "pauseNote"));

    // Index 0 is seed "10", where only b has a trial. Run A's list shrinks to b and run B has no
    // partner left, but a single run is still enough to export.
    seed->setCurrentIndex(0);
    settle();
    EXPECT_EQ(options(left), (QStringList {"b"}));
    EXPECT_EQ(options(right), (QStringList {"Single run"}));
    EXPECT_FALSE(shown(sheet, "pauseNote"));
    EXPECT_TRUE(child<QPushButton>(sheet, "exportHDVideo")->isEnabled());
}

TEST_F(SpatialPresentationSheetTest, ARenderLocksTheSheetAndEscapeCancelsIt)
{
    // The behaviour must be set before the sheet is built, because the output path passed to the
    // constructor starts the export without a click.
    behave(R"({"mode": "wait"})");
    SpatialPresentationSheet sheet(*model, run("run", {{"a", "7"}, {"b", "7"}}), temp.path() / "auto.mp4", f.dialogs);
    sheet.show();
    // Waiting for the tool's own output proves that the process is running, not merely queued,
    // before the locked state is checked.
    ASSERT_TRUE(pump([&] { return sheet.state().runner().output.get().find("waiting") != std::string::npos; }))
        << "the automatic export never starts its render";
    for (const char* name : {"seed", "runA", "runB", "chooseRun"})
        EXPECT_FALSE(child<QWidget>(sheet, name)->isEnabled()) << name;
    EXPECT_TRUE(shown(sheet, "cancel"));
    EXPECT_FALSE(shown(sheet, "done"));
    EXPECT_FALSE(shown(sheet, "exportHDVideo"));
    EXPECT_TRUE(shown(sheet, "progress"));
    EXPECT_TRUE(shown(sheet, "renderLogSection"));
    EXPECT_FALSE(shown(sheet, "renderLog")) << "the log starts collapsed";
    child<QToolButton>(sheet, "renderLogToggle")->click();
    settle();
    EXPECT_TRUE(shown(sheet, "renderLog"));
    EXPECT_TRUE(child<QPlainTextEdit>(sheet, "renderLog")->toPlainText().contains("waiting"));

    // The event is sent synchronously, so its accepted flag can be read straight afterwards.
    QCloseEvent close;
    QApplication::sendEvent(&sheet, &close);
    EXPECT_FALSE(close.isAccepted()) << "no interactive dismissal while rendering";
    shoot(sheet, "presentation-sheet-rendering.png");
    // While rendering, Escape asks for a cancel instead of closing the sheet. The status changes
    // at once, but running() stays true until the process has stopped, hence the pump below.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.state().status(), SpatialPresentationSheetState::kCancelling);
    ASSERT_TRUE(pump([&] { return !sheet.state().running(); })) << "the render never stops";
    EXPECT_EQ(child<QLabel>(sheet, "status")->text().toStdString(), SpatialPresentationSheetState::kCancelled);
    EXPECT_TRUE(shown(sheet, "done"));
    EXPECT_TRUE(shown(sheet, "renderLogSection")) << "the last run's log stays";
}

TEST_F(SpatialPresentationSheetTest, ASuccessfulExportOffersPlayUntilTheNextExportStarts)
{
    const fs::path video = temp.path() / "hd.mp4";
    SpatialPresentationSheet sheet(*model, run("run", {{"a", "7"}}), std::nullopt, f.dialogs);
    std::vector<fs::path> opened;
    // Replaces the hook that opens the finished video, so the test records the path and starts no
    // player.
    sheet.openVideo = [&opened](const fs::path& file) { opened.push_back(file); };
    sheet.show();
    settle();
    f.dialogs.panelAnswers.push_back(video.string());
    child<QPushButton>(sheet, "exportHDVideo")->click();
    ASSERT_EQ(f.dialogs.savePanels.size(), 1u);
    // The proposed name is built from the task and the seed: "loading-bay" and "7" give
    // "loading-bay-seed-7.mp4".
    EXPECT_EQ(f.dialogs.savePanels[0].proposedName, "loading-bay-seed-7.mp4");
    // pump() checks its condition first, so this relies on the click alone having set the running
    // state; otherwise the wait would end before the export began.
    ASSERT_TRUE(pump([&] { return !sheet.state().running(); })) << "the export never ends";
    EXPECT_EQ(child<QLabel>(sheet, "status")->text().toStdString(), SpatialPresentationSheetState::kExported);
    ASSERT_TRUE(shown(sheet, "playVideo"));
    shoot(sheet, "presentation-sheet-exported.png");
    child<QPushButton>(sheet, "playVideo")->click();
    EXPECT_EQ(opened, std::vector<fs::path> {video});

    // The second export is held open so that the hidden play button can be observed; one that
    // finished quickly would bring the button back.
    behave(R"({"mode": "wait"})");
    f.dialogs.panelAnswers.push_back(video.string());
    child<QPushButton>(sheet, "exportHDVideo")->click();
    settle();
    EXPECT_FALSE(shown(sheet, "playVideo"));
    // The held render is cancelled and waited for, since the settling in TearDown does not wait
    // for a process.
    sheet.state().cancel();
    ASSERT_TRUE(pump([&] { return !sheet.state().running(); }));
}

TEST_F(SpatialPresentationSheetTest, TheCustomTaskSheetOpensRecordingsAndTheHDReplay)
{
    f.make();
    const fs::path folder = run("run", {{"reference", "7"}});
    const fs::path trial = folder / "trials" / "reference" / "7";
    fs::create_directories(trial);
    // One action with two steps: a frame before the action and one after it. The loop below writes
    // a real 16 by 16 PNG for each step, so the recording has pictures to load.
    json document = {{"controller", "reference"}, {"seed", "7"}, {"outcome", "success"},
        {"actions", {{{"action", "move"}, {"args", json::object()}}}}, {"steps", json::array()}};
    const std::vector<uint8_t> pixels(16 * 16 * 4, 120);
    for (const char* name : {"000.png", "001.png"}) {
        WriteRGBA8PNG((trial / name).string(), pixels.data(), 16, 16);
        document["steps"].push_back({{"image", name}, {"feedback", {{"reason", "r"}}}});
    }
    writeFile((trial / "trial.json").string(), document.dump());
    writeFile((folder / "report.html").string(), "<p>report</p>");
    // This makes the folder the latest run, which decides where the recording panel opens and what
    // the HD replay is opened over.
    model->customTaskReport.set(folder / "report.html");

    SpatialCustomTaskSheet custom(*model, f.settings, f.scheduler, f.dialogs);
    custom.show();
    settle();
    auto* openRecording = child<QPushButton>(custom, "openRecording");
    ASSERT_TRUE(openRecording->isEnabled());

    // A file the reader refuses gives the alert with its message.
    writeFile((temp.path() / "bad.json").string(), "{}");
    f.dialogs.panelAnswers.push_back((temp.path() / "bad.json").string());
    // No settling is needed here: the panel and the alert both come up within the click. By the
    // time it returns the alert has been answered and the stored error is cleared again.
    openRecording->click();
    ASSERT_EQ(f.dialogs.openPanels.size(), 1u);
    EXPECT_EQ(f.dialogs.openPanels[0].prompt, "Play");
    EXPECT_EQ(f.dialogs.openPanels[0].directory, folder.string());
    ASSERT_EQ(f.dialogs.alerts.size(), 1u);
    EXPECT_EQ(f.dialogs.alerts[0].message, "Couldn’t Open Recording");
    EXPECT_EQ(f.dialogs.alerts[0].buttons, std::vector<std::string> {"OK"});
    EXPECT_FALSE(custom.state().recordingError);
    EXPECT_FALSE(custom.recordingSheet());

    // A trial of the run: the recording sheet, whose hand-over shows the alternate-action mode.
    f.dialogs.panelAnswers.push_back((trial / "trial.json").string());
    openRecording->click();
    settle();
    ASSERT_TRUE(custom.recordingSheet());
    auto* alternate = child<QPushButton>(*custom.recordingSheet(), "tryAlternate");
    ASSERT_TRUE(alternate->isVisibleTo(custom.recordingSheet()));
    alternate->click();
    settle();
    EXPECT_FALSE(custom.recordingSheet()) << "the hand-over closes the recording sheet";
    EXPECT_EQ(custom.state().mode, SpatialCustomTaskSheetState::Mode::alternate);
    ASSERT_TRUE(custom.state().decision);
    EXPECT_EQ(custom.state().decision->step, 1);

    // "Export HD Video…" opens the HD replay over the latest run, without an automatic output.
    child<QPushButton>(custom, "exportHDVideo")->click();
    settle();
    ASSERT_TRUE(custom.presentationSheet());
    EXPECT_TRUE(custom.state().showPresentation);
    EXPECT_EQ(custom.presentationSheet()->state().archive(), folder);
    EXPECT_FALSE(custom.presentationSheet()->state().running());
    // Rejecting must clear the state's flag as well as the widget, so that the automatic opening
    // below starts from a closed sheet.
    custom.presentationSheet()->reject();
    settle();
    EXPECT_FALSE(custom.presentationSheet());
    EXPECT_FALSE(custom.state().showPresentation);

    // A run started with the HD switch on finishes: the sheet opens by itself, its video beside the run folder.
    custom.state().pendingHDReport = fs::weakly_canonical(folder / "report.html");
    // The path equals the one set earlier, so the assignment itself has to trigger the opening,
    // not a change of value. The pending path is canonical while this one is as built, so they
    // must also match where the temporary folder is reached through a link.
    model->customTaskReport.set(folder / "report.html");
    settle();
    ASSERT_TRUE(custom.presentationSheet());
    ASSERT_TRUE(pump([&] { return !custom.presentationSheet()->state().running(); })) << "the automatic export never ends";
    EXPECT_EQ(custom.presentationSheet()->state().exported(), temp.path() / "run.mp4");
}

} // namespace
} // namespace Solvarin::Testing
