/*
 * Exercises the benchmark run and export sheets, and the menu rules that lead to them, over a fake
 * editor and a workbench model. A test changes the model or acts on a named child widget, calls
 * settle() so queued work and Qt events run, then reads the widgets back by object name. The run
 * sheet takes its suite, result and running tool from the shared model, so several tests set the
 * model directly and expect the sheet to follow. The export sheet instead waits for a bridge reply
 * that the test releases by hand.
 */
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "Spatial/Workbench/SpatialWorkbenchViewState.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorState.h"
#include "Widgets/Spatial/Benchmarks/DadevudOzurumarkSheets.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

// Points at the source tree, from which the real task host script and the fake benchmark tool are
// taken.
const fs::path kBenchSheetSource = SOLVARIN_SOURCE_ROOT;

/// Both benchmark sheets offscreen over the editor's fakes and a workbench model.
struct DadevudOzurumarkSheetsWidgetTest : ::testing::Test {
    ModelFixture f;
    TempFolder temp;
    fs::path suite;
    // Keeps references into the scheduler, settings and dialogs of `f`, so it must be destroyed
    // before them.
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        widgetTestApp();
        f.make();
        model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
            std::make_unique<EditorTaskRunner>(f.scheduler, kBenchSheetSource / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "State", temp.path(), std::nullopt}, &f.dialogs);
        // The folder name matters: the sheet shows "Kitchen Benchmark" as the suite's name and
        // keeps the full path for the tooltip.
        suite = temp.path() / "Kitchen Benchmark" / "suite.json";
        writeFile(suite.string(), "{}");
    }
    void TearDown() override
    {
        // The order counts: finish queued work while the model exists, destroy the model, then
        // drain what its destruction queued while the fakes are still alive.
        settle();
        model.reset();
        f.scheduler.drain();
    }
    void settle()
    {
        // Scheduler work can post Qt events and the events can queue more scheduler work, so a
        // single round may leave the widgets half updated.
        for (int i = 0; i < 4; ++i) {
            f.scheduler.drain();
            QApplication::processEvents();
        }
    }
    template <class T>
    static T* find(QWidget& sheet, const char* name)
    {
        // A missing widget is reported by name, but EXPECT does not stop the test and null is
        // still returned.
        T* widget = sheet.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QString text(QWidget& sheet, const char* name)
    {
        auto* label = sheet.findChild<QLabel*>(name);
        // A missing label gives text such as "<no run>" instead of a crash, so the failed
        // comparison itself tells which name was not found.
        return label ? label->text() : QString("<no %1>").arg(name);
    }
    static void shoot(QWidget& widget, const char* name)
    {
        // Pictures are written when the variable names a folder; an ordinary run skips this.
        if (const char* folder = std::getenv("SOLVARIN_WIDGET_SHOTS"))
            widget.grab().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
    static bool shown(QWidget& sheet, const char* name)
    {
        // False means hidden or absent alike. Visibility is asked relative to the sheet, so it
        // does not depend on the sheet itself being on screen.
        QWidget* widget = sheet.findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(&sheet);
    }
};

TEST_F(DadevudOzurumarkSheetsWidgetTest, RunSheetEnablesRunByItsRulesAndDropsTheKey)
{
    DadevudOzurumarkRunSheet sheet(*model, f.dialogs);
    sheet.show();
    settle();
    EXPECT_FALSE(find<QPushButton>(sheet, "run")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(sheet, "openRun")->isEnabled());
    EXPECT_EQ(text(sheet, "suiteValue"), "No file selected");
    EXPECT_EQ(text(sheet, "emptyTitle"), "Choose a benchmark suite");

    model->selectBenchmarkSuite(suite);
    settle();
    EXPECT_EQ(text(sheet, "suiteValue"), "Kitchen Benchmark");
    EXPECT_EQ(find<QLabel>(sheet, "suiteValue")->toolTip().toStdString(), suite.string());
    EXPECT_EQ(text(sheet, "emptyTitle"), "Evaluate a local vision model");
    auto* source = find<QComboBox>(sheet, "modelSource");
    // Emits the signal a user's pick would send without changing the box's current index, so the
    // sheet has to act on the index it is handed.
    source->activated(2);
    settle();
    EXPECT_EQ(find<QPushButton>(sheet, "run")->text(), "Run Reference…");
    EXPECT_TRUE(find<QPushButton>(sheet, "run")->isEnabled());

    source->activated(1);
    find<QComboBox>(sheet, "provider")->activated(3); // Custom
    settle();
    EXPECT_TRUE(shown(sheet, "customEndpoint"));
    EXPECT_FALSE(shown(sheet, "endpointText"));
    // The plain http endpoint is deliberate: without a token it may run, but once a token is typed
    // Run turns off and the note asks for https.
    QTest::keyClicks(find<QLineEdit>(sheet, "customEndpoint"), "http://192.0.2.7/v1/chat/completions");
    QTest::keyClicks(find<QLineEdit>(sheet, "modelID"), "m");
    settle();
    EXPECT_TRUE(find<QPushButton>(sheet, "run")->isEnabled()) << "custom runs without a key";
    QTest::keyClicks(find<QLineEdit>(sheet, "apiKey"), "sk-secret");
    settle();
    EXPECT_FALSE(find<QPushButton>(sheet, "run")->isEnabled());
    EXPECT_TRUE(shown(sheet, "apiNote"));
    EXPECT_EQ(text(sheet, "apiNote"), "Use an https endpoint to send an API token.");
    EXPECT_EQ(find<QLineEdit>(sheet, "apiKey")->placeholderText(), "Bearer token (optional)");

    // A key belongs to the provider it was typed for, so a switch must clear it along with the
    // model ID; otherwise it could be sent to a different endpoint.
    find<QComboBox>(sheet, "provider")->activated(0); // OpenAI
    settle();
    EXPECT_EQ(find<QLineEdit>(sheet, "apiKey")->text(), "") << "another provider drops the key";
    EXPECT_EQ(find<QLineEdit>(sheet, "modelID")->text(), "");
    EXPECT_EQ(text(sheet, "endpointText"), "https://api.openai.com/v1/chat/completions");
    QTest::keyClicks(find<QLineEdit>(sheet, "apiKey"), "sk-2");
    // Hiding must clear the key in the field and in the sheet's state, since either copy would
    // outlive the closed sheet.
    sheet.hide();
    settle();
    EXPECT_EQ(find<QLineEdit>(sheet, "apiKey")->text(), "") << "closing drops the key";
    EXPECT_EQ(sheet.state().apiKey, "");
}

TEST_F(DadevudOzurumarkSheetsWidgetTest, RunSheetShowsAPublishedReferenceResult)
{
    model->selectBenchmarkSuite(suite);
    DadevudOzurumarkRunSheet sheet(*model, f.dialogs);
    sheet.show();
    settle();
    DadevudOzurumarkResult result;
    result.archive = temp.path() / "Reference Run";
    // One case with two outcomes: the first succeeds after 30 ticks and gives "Reference reached ·
    // 30 ticks" and "Open 1/1", while the second fails with policy_timeout and gives "Timed out".
    result.report = {1, "world-obstacle", "evaluation",
        {{"physics_reference", "world-obstacle", "42", {true, "complete", 30, 5, std::nullopt},
            {false, "policy_timeout", 40, 2, std::nullopt}}}};
    result.model = "Physics Reference";
    result.actions = 7;
    result.isReferenceOnly = true;
    model->benchmarkResult.set(result);
    settle();
    EXPECT_EQ(find<QComboBox>(sheet, "modelSource")->currentIndex(), 2) << "a reference result selects its source";
    EXPECT_EQ(text(sheet, "resultModel"), "Physics Reference");
    EXPECT_EQ(text(sheet, "resultSubtitle"), "world-obstacle · Evaluation · 7 decisions");
    EXPECT_EQ(text(sheet, "openTotal"), "Open 1/1");
    EXPECT_TRUE(shown(sheet, "referenceNote"));
    EXPECT_FALSE(shown(sheet, "referenceSummary"));
    EXPECT_EQ(text(sheet, "archiveValue"), "Reference Run");
    QStringList lines;
    for (auto* label : sheet.findChildren<QLabel*>("referenceLine"))
        lines << label->text();
    EXPECT_EQ(lines, (QStringList {"Reference reached · 30 ticks", "Timed out"}));
    // A reference result is shown through the reference lines, so the labels used for other
    // outcomes must be absent.
    EXPECT_TRUE(sheet.findChildren<QLabel*>("outcome").isEmpty());
    shoot(sheet, "benchmark-run-sheet.png");

    find<QPushButton>(sheet, "logToggle")->click();
    settle();
    EXPECT_TRUE(shown(sheet, "log"));
    EXPECT_EQ(find<QPlainTextEdit>(sheet, "log")->toPlainText(), "No tool output.");
    EXPECT_EQ(find<QPushButton>(sheet, "logToggle")->text(), "Hide Log");
}

TEST_F(DadevudOzurumarkSheetsWidgetTest, WhileAToolRunsEscapeCancelsInsteadOfClosing)
{
    // The fake tool is copied under the name and folder where the model looks for the real one, so
    // the model's normal launch path is used.
    const fs::path tools = temp.path() / SpatialToolLaunch::kToolFolder;
    fs::create_directories(tools);
    fs::copy_file(kBenchSheetSource / "tests/fixtures/spatial_tools/fake_benchmark_tool.py", tools / "spatial_suite.py");
    writeFile((temp.path() / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
    // Set before the run starts, because a child process gets its environment at launch. The guard
    // restores the variable when the test ends.
    ScopedEnv wait("FAKE_BENCH_MODE", "wait");
    model->selectBenchmarkSuite(suite);
    DadevudOzurumarkRunSheet sheet(*model, f.dialogs);
    sheet.show();
    model->runBenchmarkReference("evaluation", temp.path() / "Runs" / "reference");
    settle();
    ASSERT_TRUE(model->isBusy());
    EXPECT_EQ(find<QPushButton>(sheet, "closeButton")->text(), "Cancel");
    EXPECT_TRUE(shown(sheet, "progress"));
    EXPECT_FALSE(find<QWidget>(sheet, "configuration")->isEnabled());
    // Escape goes to the sheet itself. The status changes at once, but the process needs time to
    // stop, so the test pumps until the runner is idle before it expects the button to read
    // "Done".
    QTest::keyClick(&sheet, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(sheet.isVisible()) << "Escape cancels the run and keeps the sheet";
    EXPECT_EQ(text(sheet, "benchmarkStatus"), "Benchmark cancelled.");
    ASSERT_TRUE(f.scheduler.pumpUntil([&] { return !model->runner().isRunning(); })) << "the tool does not stop";
    settle();
    EXPECT_EQ(find<QPushButton>(sheet, "closeButton")->text(), "Done");
}

TEST_F(DadevudOzurumarkSheetsWidgetTest, ExportSheetReadsTheWorldAndEnablesExport)
{
    f.editor->entityList.set({{"agent-00a1", "Crate", ""}, {"wall-0000b1", "Wall", ""}, {"cam-0000e1", "Cam", ""}});
    f.editor->primarySelectionUUID.set(std::string("agent-00a1"));
    f.editor->sceneURL.set(temp.path() / "Push.sscene");
    // The reply links body ids to entity UUIDs: 1 is the selected crate with mass 1, and 2 is the
    // wall with mass 0. The camera UUID resolves to "Cam" through the entity list, and the goal's
    // 2.5 appears in the field as "2.5000".
    f.bridge.inspectorAnswers["spatialExport"] = {{"info", {{"ok", true}, {"spec", {
        {"source", {{"entity_uuids", {{"1", "agent-00a1"}, {"2", "wall-0000b1"}}}}},
        {"bodies", {{{"id", 1}, {"mass", 1}}, {{"id", 2}, {"mass", 0}}}},
        {"cameras", {{{"entity_uuid", "cam-0000e1"}}}}, {"goal", {{"position", {2.5, 0.5, 0}}}}}}}}};
    // Parks the read in heldReads instead of answering it, which lets the test see the sheet while
    // it waits. Calling the stored function later delivers the reply.
    f.bridge.holdReads = true;
    DadevudOzurumarkExportSheet sheet(*f.editor, *model);
    sheet.show();
    settle();
    EXPECT_TRUE(shown(sheet, "reading")) << "Checking World physics… until the reply";
    EXPECT_FALSE(find<QPushButton>(sheet, "export")->isEnabled());
    ASSERT_EQ(f.bridge.heldReads.size(), 1u);
    f.bridge.heldReads.front()();
    settle();
    EXPECT_FALSE(shown(sheet, "reading"));
    EXPECT_EQ(text(sheet, "sceneName"), "Push.sscene");
    auto* obstacle = find<QComboBox>(sheet, "obstaclePicker");
    // Three entities are listed, yet the picker has two rows: the prompt and a single choice.
    ASSERT_EQ(obstacle->count(), 2);
    EXPECT_EQ(obstacle->itemText(0), "Choose an entity");
    EXPECT_EQ(find<QComboBox>(sheet, "cameraPicker")->currentText(), "Cam");
    EXPECT_EQ(find<QLineEdit>(sheet, "targetX")->text(), "2.5000");
    EXPECT_FALSE(find<QPushButton>(sheet, "export")->isEnabled());
    obstacle->activated(1);
    QTest::keyClicks(find<QPlainTextEdit>(sheet, "instruction"), "Reach the marker");
    settle();
    EXPECT_TRUE(find<QPushButton>(sheet, "export")->isEnabled());
    shoot(sheet, "benchmark-export-sheet.png");
    // Cleared first because typed keys would join the existing text. The value 1000.5 alone turns
    // Export off again while the other fields stay filled in.
    find<QLineEdit>(sheet, "radius")->clear();
    QTest::keyClicks(find<QLineEdit>(sheet, "radius"), "1000.5");
    settle();
    EXPECT_FALSE(find<QPushButton>(sheet, "export")->isEnabled());
}

TEST_F(DadevudOzurumarkSheetsWidgetTest, BenchmarkMenuOpensTheWorkspaceAlwaysAndExportsOnlyASavedIdleWorld)
{
    using Action = SpatialMenuItem::Action;
    // An action that is not in the menu counts as disabled, so the positive checks below also
    // prove that their items exist.
    const auto enabled = [&](const SpatialEditorFacts& facts, Action action) {
        for (const auto& item : SpatialWorkbenchRules::benchmarkMenu(*model, facts))
            if (item.action == action)
                return item.enabled;
        return false;
    };
    SpatialEditorFacts saved;
    saved.sceneURL = temp.path() / "Push.sscene";
    EXPECT_TRUE(enabled(SpatialEditorFacts {}, Action::OpenBenchmarkWorkspace));
    EXPECT_TRUE(enabled(saved, Action::ExportMatchedBenchmark));
    // Each entry breaks one condition of an otherwise exportable world, so a failure points at a
    // single rule.
    const std::pair<const char*, std::function<void(SpatialEditorFacts&)>> spoilers[] = {
        {"never saved", [](SpatialEditorFacts& e) { e.sceneURL.reset(); }},
        {"unsaved edits", [](SpatialEditorFacts& e) { e.sceneDirty = true; }},
        {"playing", [](SpatialEditorFacts& e) { e.isPlaying = true; }},
        {"busy editor", [](SpatialEditorFacts& e) { e.operationActive = true; }},
    };
    for (const auto& [name, spoil] : spoilers) {
        SCOPED_TRACE(name);
        // A fresh copy per round keeps one spoiler from hiding the effect of the next.
        SpatialEditorFacts facts = saved;
        spoil(facts);
        EXPECT_FALSE(enabled(facts, Action::ExportMatchedBenchmark));
    }
}

} // namespace
} // namespace Solvarin::Testing
