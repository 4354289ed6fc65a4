/*
 * Tests the comparison card, the run sheet's Compare Runs mode and the build comparison sheet,
 * with folder pickers answered from a list and workspace calls recorded. The first fixture builds
 * one fixed report whose numbers the card must turn into text and colours; the second extends it
 * with a tool root, a recorded run and two builds on disk. Card tests work on data alone, while
 * build comparisons launch the task host with a fake regression tool and wait for its result.
 * Settling comes before most checks, because widgets are rebuilt and deleted through queued
 * events.
 */
#include "Editor/Widgets/Kit/WidgetTestApp.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Widgets/Spatial/Benchmarks/DadevudOzurumarkSheets.h"
#include "Widgets/Kit/WidgetHelpers.h"
#include "Widgets/Spatial/Comparisons/SpatialComparisonViews.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

// Root of the source tree, used to find the task host and the fake tool that the tests copy or
// launch.
const fs::path kComparisonViewsSource = SOLVARIN_SOURCE_ROOT;
using ComparisonReport = DadevudOzurumarkComparison::Report;

/// The comparison views offscreen over the editor's fakes, with the workspace calls recorded.
struct SpatialComparisonViewsTest : ::testing::Test {
    ModelFixture f;
    TempFolder temp;
    // Grows in call order and is not cleared between steps, so a test checks both its size and the
    // entry at each index.
    std::vector<std::pair<std::string, fs::path>> workspaceCalls;

    void SetUp() override
    {
        widgetTestApp();
        f.make();
    }
    void TearDown() override { settle(); }
    void settle()
    {
        // Each round runs scheduler work, then Qt events, then pending deletions, as each of these
        // can queue more of the others.
        for (int i = 0; i < 4; ++i) {
            f.scheduler.drain();
            QApplication::processEvents();
            // Rebuilt areas delete their old widgets later; drop them so lookups see only the current ones.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    SpatialWorkspaceActions workspace()
    {
        // The order is fixed by position: open first, reveal second. Both functions capture the
        // fixture, so views that hold them must be gone before it is.
        return {[this](const fs::path& file) { workspaceCalls.emplace_back("open", file); },
            [this](const fs::path& file) { workspaceCalls.emplace_back("reveal", file); }};
    }
    // Without a mode the report has no comparison method and the card uses its general title; with
    // a bundle it counts as evidence read back from disk.
    DadevudOzurumarkComparison comparison(std::optional<std::string> mode = std::nullopt,
        std::optional<fs::path> bundle = std::nullopt) const
    {
        DadevudOzurumarkComparison made;
        made.directory = temp.path() / "Cmp";
        made.baselineArchive = temp.path() / "Runs" / "ref";
        made.candidateArchive = temp.path() / "Runs" / "api";
        made.evidenceBundle = std::move(bundle);
        auto& report = made.report;
        report.version = 1;
        report.suite = "world-obstacle";
        report.partition = "evaluation";
        if (mode)
            report.comparison = ComparisonReport::Method {*mode};
        // The card shortens these values: the host label leaves out scheme, port and path, and
        // 812.4 becomes "Median 812 ms". The full URL stays in the tooltip.
        report.baseline = {"qwen2-vl-7b.gguf", std::string("http://127.0.0.1:8080/v1/chat/completions"), 812.4};
        report.candidate = {"gpt-4o", std::string("https://api.openai.com/v1/chat/completions"), 1460.0};
        // The second number over the first gives the matched column, so open reads "3/4" and
        // barrier "4/4". Barrier is listed first here while the card puts Open first, which shows
        // that the card sets the row order itself.
        report.summary = {{"barrier", {4, 4, 1, 2, 1, 0, 0}}, {"open", {4, 3, 2, 2, 2, 1, 1}}};
        // Four trials cover four outcome words and three decision forms: both replies present, the
        // candidate's reply missing ("No reply"), and no decision at all (a dash).
        report.trials = {
            {"kitchen", "open", "17", "gain", ComparisonReport::Trial::Decision {12, std::string("forward"), std::string("left")}},
            {"kitchen", "barrier", "17", "same_success", std::nullopt},
            {"hall", "open", "29", "regression", ComparisonReport::Trial::Decision {37, std::string("push"), std::nullopt}},
            {"hall", "barrier", "29", "timeout", std::nullopt},
        };
        return made;
    }
    template <class T>
    static T* find(QWidget& root, const char* name)
    {
        T* widget = root.findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    static QString text(QWidget& root, const char* name)
    {
        auto* label = root.findChild<QLabel*>(name);
        return label ? label->text() : QString("<no %1>").arg(name);
    }
    static QStringList texts(QWidget& root, const char* name)
    {
        QStringList all;
        // Gathers the labels that share one object name, so a repeated row or column can be
        // compared as a single list, including its length.
        for (auto* label : root.findChildren<QLabel*>(name))
            all << label->text();
        return all;
    }
    static bool shown(QWidget& root, const char* name)
    {
        QWidget* widget = root.findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(&root);
    }
    static QColor colour(QWidget& root, const char* name, int index)
    {
        // The index must belong to an existing label, because value() yields null past the end and
        // the result is used at once. Callers compare the texts first, which fixes how many there
        // are.
        return root.findChildren<QLabel*>(name).value(index)->palette().color(QPalette::WindowText);
    }
    static void shoot(QWidget& widget, const char* name)
    {
        if (const char* folder = std::getenv("SOLVARIN_WIDGET_SHOTS"))
            widget.grab().save(QString::fromStdString((fs::path(folder) / name).string()));
    }
};

TEST_F(SpatialComparisonViewsTest, ComparisonCardShowsTheReportAndItsButtonsAct)
{
    int exports = 0;
    // The arguments are the comparison, whether work is in progress, the export callback and the
    // workspace calls.
    DadevudOzurumarkComparisonView view(comparison(std::string("across_api_providers")), false, [&] { ++exports; }, workspace());
    view.resize(760, 460);
    view.show();
    settle();
    EXPECT_EQ(text(view, "comparisonTitle"), "Verified API comparison");
    EXPECT_EQ(text(view, "comparisonSubtitle"), "world-obstacle · Evaluation · 4 trials");
    EXPECT_TRUE(shown(view, "providerNote"));
    EXPECT_EQ(text(view, "baselineHost"), "127.0.0.1");
    EXPECT_EQ(find<QLabel>(view, "candidateHost")->toolTip(), "https://api.openai.com/v1/chat/completions");
    EXPECT_EQ(text(view, "baselineMedian"), "Median 812 ms");
    EXPECT_EQ(texts(view, "summaryCondition"), (QStringList {"Open", "Obstacle"}));
    EXPECT_EQ(texts(view, "summaryMatched"), (QStringList {"3/4", "4/4"}));
    EXPECT_EQ(texts(view, "summaryGains"), (QStringList {"2", "1"}));
    EXPECT_EQ(colour(view, "summaryGains", 0), WidgetHelpers::rgb(0.2, 0.78, 0.35));
    EXPECT_EQ(colour(view, "summaryGains", 1), WidgetHelpers::rgb(0.2, 0.78, 0.35)) << "one gain is already green";
    // Open has one regression and is drawn orange; barrier has none and keeps the ordinary
    // near-white text, so a zero does not look like a warning.
    EXPECT_EQ(colour(view, "summaryRegressions", 0), WidgetHelpers::rgb(1, 0.58, 0));
    EXPECT_EQ(colour(view, "summaryRegressions", 1), WidgetHelpers::rgb(1, 1, 1, 0.9));
    EXPECT_EQ(texts(view, "trialScenario"), (QStringList {"kitchen · Open", "kitchen · Obstacle", "hall · Open", "hall · Obstacle"}));
    EXPECT_EQ(texts(view, "trialOutcome"), (QStringList {"Improved", "Both reached", "Regressed", "Execution failure"}));
    EXPECT_EQ(texts(view, "trialDecision"),
        (QStringList {"forward → left · tick 12", "—", "push → No reply · tick 37", "—"}));
    shoot(view, "benchmark-comparison-view.png");

    find<QPushButton>(view, "exportEvidence")->click();
    EXPECT_EQ(exports, 1);
    find<QPushButton>(view, "revealReport")->click();
    ASSERT_EQ(workspaceCalls.size(), 1u);
    // No report.html has been written yet, so the card offers the Markdown report and reveals it
    // in its folder.
    EXPECT_EQ(workspaceCalls[0], std::make_pair(std::string("reveal"), temp.path() / "Cmp" / "report.md"));

    // This view is not shown, so its parts are checked by whether they exist and are enabled.
    // Without a mode the provider note is not created at all.
    DadevudOzurumarkComparisonView busy(comparison(), true, [&] { ++exports; }, workspace());
    EXPECT_FALSE(find<QPushButton>(busy, "exportEvidence")->isEnabled());
    EXPECT_FALSE(busy.findChild<QLabel*>("providerNote"));
    EXPECT_EQ(text(busy, "comparisonTitle"), "Verified comparison");

    // Read from a bundle, with its report page written: reveal the bundle, open the page.
    writeFile((temp.path() / "Cmp" / "report.html").string(), "<html></html>");
    DadevudOzurumarkComparisonView evidence(comparison(std::nullopt, temp.path() / "Bundle"), false, [&] { ++exports; }, workspace());
    EXPECT_EQ(text(evidence, "comparisonTitle"), "Verified evidence");
    // Evidence that came from a bundle is already exported, so the button is left out instead of
    // being disabled.
    EXPECT_FALSE(evidence.findChild<QPushButton*>("exportEvidence"));
    find<QPushButton>(evidence, "revealEvidence")->click();
    find<QPushButton>(evidence, "openReport")->click();
    ASSERT_EQ(workspaceCalls.size(), 3u);
    EXPECT_EQ(workspaceCalls[1], std::make_pair(std::string("reveal"), temp.path() / "Bundle"));
    EXPECT_EQ(workspaceCalls[2], std::make_pair(std::string("open"), temp.path() / "Cmp" / "report.html"));
}

TEST_F(SpatialComparisonViewsTest, RunSheetCompareRunsEnablesByItsRulesAndShowsTheComparison)
{
    // Created outside the two blocks below because it must outlive both sheets; the second sheet
    // is expected to find what the first left in it.
    auto model = std::make_unique<SpatialWorkbenchModel>(f.scheduler, f.settings,
        std::make_unique<EditorTaskRunner>(f.scheduler, kComparisonViewsSource / "scripts/editor_task_host.py"),
        SpatialToolRoots {temp.path() / "State", temp.path(), std::nullopt}, &f.dialogs);
    const fs::path suite = temp.path() / "Kitchen Benchmark" / "suite.json";
    writeFile(suite.string(), "{}");
    {
        DadevudOzurumarkRunSheet sheet(*model, f.dialogs);
        // The card inside the sheet reaches the workspace through these calls, so they are set
        // before a comparison appears.
        sheet.setWorkspace(workspace());
        sheet.show();
        settle();
        EXPECT_FALSE(shown(sheet, "comparisonCard"));
        find<QComboBox>(sheet, "benchmarkMode")->activated(1);
        settle();
        EXPECT_TRUE(shown(sheet, "comparisonCard"));
        EXPECT_FALSE(shown(sheet, "configuration"));
        EXPECT_EQ(text(sheet, "emptyTitle"), "Compare two recorded runs");
        // Answers are used up one per dialog in the order of the clicks: the first goes to the
        // baseline, the second to the candidate.
        f.dialogs.panelAnswers = {(temp.path() / "Runs" / "ref").string(), (temp.path() / "Runs" / "api").string()};
        find<QPushButton>(sheet, "chooseBaseline")->click();
        find<QPushButton>(sheet, "chooseCandidate")->click();
        settle();
        EXPECT_EQ(text(sheet, "baselineValue"), "ref");
        EXPECT_EQ(text(sheet, "candidateValue"), "api");
        EXPECT_FALSE(find<QPushButton>(sheet, "compareRuns")->isEnabled()) << "no suite";
        // Verifying evidence does not depend on a chosen suite, whereas comparing two runs does.
        EXPECT_TRUE(find<QPushButton>(sheet, "verifyEvidence")->isEnabled());
        f.dialogs.panelAnswers = {suite.string()};
        find<QPushButton>(sheet, "comparisonChooseSuite")->click();
        settle();
        EXPECT_EQ(text(sheet, "comparisonSuiteValue"), "Kitchen Benchmark");
        // A new suite drops the runs picked under the old one, so both must be chosen again before
        // Compare is enabled.
        EXPECT_EQ(text(sheet, "baselineValue"), "No file selected");
        EXPECT_FALSE(find<QPushButton>(sheet, "compareRuns")->isEnabled());

        // The same folder twice: the model refuses and the footer says so.
        f.dialogs.panelAnswers = {(temp.path() / "Runs" / "ref").string(), (temp.path() / "Runs" / "ref").string(),
            (temp.path() / "Cmp").string()};
        find<QPushButton>(sheet, "chooseBaseline")->click();
        find<QPushButton>(sheet, "chooseCandidate")->click();
        settle();
        // The button goes by whether both sides are filled, not by whether they differ; the
        // duplicate is refused after the click.
        ASSERT_TRUE(find<QPushButton>(sheet, "compareRuns")->isEnabled());
        find<QPushButton>(sheet, "compareRuns")->click();
        settle();
        EXPECT_EQ(text(sheet, "benchmarkStatus"), "Choose two different run folders.");

        // An API comparison shows under API Providers only.
        model->benchmarkComparison.set(comparison(std::string("across_api_providers")));
        settle();
        EXPECT_FALSE(shown(sheet, "comparisonView"));
        EXPECT_EQ(text(sheet, "emptyTitle"), "Compare two recorded runs");
        find<QComboBox>(sheet, "comparisonMode")->activated(1);
        settle();
        EXPECT_TRUE(shown(sheet, "comparisonView"));
        EXPECT_FALSE(shown(sheet, "results"));
        EXPECT_TRUE(find<QPushButton>(sheet, "exportEvidence")->isEnabled());
        // Switching back hides the card again though the model still holds the comparison, so the
        // mode filters the view and discards nothing.
        find<QComboBox>(sheet, "comparisonMode")->activated(0);
        settle();
        EXPECT_FALSE(shown(sheet, "comparisonView"));

        // A verified bundle shows in either mode and selects the mode that fits it.
        model->benchmarkComparison.set(comparison(std::string("across_api_providers"), temp.path() / "Bundle"));
        settle();
        EXPECT_TRUE(shown(sheet, "comparisonView"));
        EXPECT_EQ(find<QComboBox>(sheet, "comparisonMode")->currentIndex(), 1);
        EXPECT_EQ(text(sheet, "comparisonTitle"), "Verified evidence");
        shoot(sheet, "benchmark-compare-runs.png");
    }
    {
        // The first sheet is gone, so this one starts from the model. Its last picks were "ref" on
        // both sides; the "api" shown here therefore comes from the archives of the published
        // comparison.
        DadevudOzurumarkRunSheet reopened(*model, f.dialogs);
        reopened.show();
        settle();
        EXPECT_EQ(find<QComboBox>(reopened, "benchmarkMode")->currentIndex(), 1) << "opens in Compare Runs";
        EXPECT_EQ(text(reopened, "baselineValue"), "ref");
        EXPECT_EQ(text(reopened, "candidateValue"), "api");
    }
    // Both sheets are destroyed by now. Pending work is finished first, then the model goes, and
    // the last drain runs what remains while the scheduler still exists.
    settle();
    model.reset();
    f.scheduler.drain();
}

/// A build comparison sheet over a tool root whose regression tool is the fake one, with one vision run
/// beside a runs folder and two bench builds.
struct SpatialBuildComparisonSheetTest : SpatialComparisonViewsTest {
    // Holds its own copy of the task host and tool, so launches made from it do not touch the
    // source tree.
    fs::path root;
    fs::path runFolder;
    fs::path build;
    fs::path other;

    void SetUp() override
    {
        // The base set-up comes first, since it creates the application and the fake editor that
        // the widgets need.
        SpatialComparisonViewsTest::SetUp();
        root = temp.path() / "root";
        fs::create_directories(root / SpatialToolLaunch::kToolFolder);
        // Copied under the script name the sheet looks up, so the fake is started just as the real
        // tool would be.
        fs::copy_file(kComparisonViewsSource / "tests/fixtures/spatial_tools/fake_regression_tool.py",
            root / SpatialToolLaunch::kToolFolder / SpatialBuildComparisonSheetState::kScript);
        fs::create_directories(root / "scripts");
        fs::copy_file(kComparisonViewsSource / "scripts/editor_task_host.py", root / "scripts/editor_task_host.py");
        runFolder = temp.path() / "runs" / "RUN";
        // The file name must match the episode named in run(). Together with the saved world it
        // makes this folder a usable recording.
        writeFile((runFolder / "episode-vision-7.json").string(), "{}");
        writeFile((runFolder / SpatialBuildComparisonSheetState::kSavedWorld).string(), "{}");
        // Both builds end in the same folder name, which is why the sheet's label includes the
        // parent, as in "Downloads/Solvarin-Spatial-Bench".
        build = makeBuild("Downloads/Solvarin-Spatial-Bench");
        other = makeBuild("Other/Solvarin-Spatial-Bench");
    }
    fs::path makeBuild(const std::string& name)
    {
        // Writes each file the sheet looks for in a build. Their content is one letter, so a
        // folder made here qualifies by its files being present.
        for (const char* file : SpatialBuildComparisonSheetState::kBuildFiles)
            writeFile((temp.path() / name / file).string(), "x");
        return temp.path() / name;
    }
    // Builds the report in memory and leaves the model name unset, which makes the sheet fall back
    // to "Vision Model". The folder is stored as given and not created.
    SpatialArchivedRun run(const fs::path& folder, const char* created = "2025-01-02T03:04:05Z") const
    {
        SpatialArchivedRun made;
        made.directory = folder;
        made.report.taskName = "Push the crate";
        made.report.createdAt = created;
        SpatialRunReport::Trial trial;
        trial.controller = "vision";
        trial.episode = std::string("episode-vision-7.json");
        trial.ticks = 1000;
        made.report.cases.push_back(trial);
        return made;
    }
    std::unique_ptr<SpatialBuildComparisonSheet> sheet(std::vector<SpatialArchivedRun> runs,
        std::optional<fs::path> initial = std::nullopt)
    {
        // The sheet takes over the runs and its own task runner but keeps using the fixture's
        // dialogs, so the returned pointer must be released before the fixture ends.
        auto made = std::make_unique<SpatialBuildComparisonSheet>(std::move(runs), initial, root,
            std::make_unique<EditorTaskRunner>(f.scheduler, root / "scripts/editor_task_host.py"), f.dialogs, workspace());
        made->show();
        settle();
        return made;
    }
    void finish(SpatialBuildComparisonSheet& shown)
    {
        // Waits for two things: the run has stopped, and a report or an error is there. Checking
        // the first alone could return before the outcome is stored. Qt events are handled inside
        // the condition, because the sheet's updates may depend on them.
        ASSERT_TRUE(f.scheduler.pumpUntil([&] {
            QApplication::processEvents();
            return !shown.state().isRunning() && (shown.state().report() || shown.state().errorMessage());
        })) << "the comparison never finished";
        settle();
    }
};

TEST_F(SpatialBuildComparisonSheetTest, WithoutRecordingsOnlyTheHintAndDoneShow)
{
    auto empty = sheet({});
    // The short form of the sheet: 250 high instead of 590, with the form not created, so it is
    // looked up directly rather than checked for visibility.
    EXPECT_EQ(empty->height(), 250);
    EXPECT_TRUE(shown(*empty, "noRecordings"));
    EXPECT_FALSE(empty->findChild<QWidget*>("form"));
    EXPECT_FALSE(shown(*empty, "compareBuilds"));
    EXPECT_TRUE(shown(*empty, "done"));
}

TEST_F(SpatialBuildComparisonSheetTest, ChoosesBuildsByTheirFilesAndComparesThem)
{
    // Differs from the first run in two ways: it has a model name, and its date cannot be parsed.
    // The label must then show the date text as it stands, "yesterday".
    SpatialArchivedRun unnamed = run(temp.path() / "runs" / "OTHER", "yesterday");
    unnamed.report.modelName = std::string("qwen-vl");
    auto shown = sheet({run(runFolder), unnamed}, temp.path() / "elsewhere");
    EXPECT_EQ(shown->height(), 590);
    auto* recording = find<QComboBox>(*shown, "recording");
    EXPECT_EQ(recording->currentIndex(), -1) << "an unknown initial run selects nothing";
    EXPECT_TRUE(recording->itemText(0).startsWith("Push the crate · Vision Model · "));
    // A valid timestamp must be turned into a readable date. The exact result is left open, as it
    // can vary with locale and time zone.
    EXPECT_NE(recording->itemText(0), "Push the crate · Vision Model · 2025-01-02T03:04:05Z");
    EXPECT_EQ(recording->itemText(1), "Push the crate · qwen-vl · yesterday");
    EXPECT_EQ(text(*shown, "referenceValue"), "Choose the build that made the recording");
    EXPECT_EQ(find<QPushButton>(*shown, "chooseCandidate")->accessibleName(), "Choose candidate build");
    recording->activated(0);

    // A runtime library that is a folder is refused and the earlier choice stays.
    const fs::path broken = temp.path() / "Broken";
    writeFile((broken / "lib/libSolvarinSpatial.so").string(), "x");
    // create_directories makes a folder with the library's file name, so a check for mere
    // existence would accept this build.
    fs::create_directories(broken / "lib/libSolvarinRuntime.so");
    // One answer per click: the good build for the reference, nullopt for a cancelled candidate
    // dialog, and the broken folder for the second reference click.
    f.dialogs.panelAnswers = {build.string(), std::nullopt, broken.string()};
    find<QPushButton>(*shown, "chooseReference")->click();
    find<QPushButton>(*shown, "chooseCandidate")->click(); // cancelled
    settle();
    ASSERT_EQ(f.dialogs.openPanels.size(), 2u);
    EXPECT_EQ(f.dialogs.openPanels[0].message, "Select the extracted Solvarin-Spatial-Bench folder.");
    EXPECT_EQ(f.dialogs.openPanels[0].prompt, "Select Build");
    EXPECT_FALSE(f.dialogs.openPanels[0].canChooseFiles);
    EXPECT_EQ(text(*shown, "referenceValue"), "Downloads/Solvarin-Spatial-Bench");
    EXPECT_EQ(find<QLabel>(*shown, "referenceValue")->toolTip().toStdString(), build.string());
    // The cancelled dialog left the candidate empty, so one build is not enough to compare.
    EXPECT_FALSE(find<QPushButton>(*shown, "compareBuilds")->isEnabled());
    find<QPushButton>(*shown, "chooseReference")->click();
    settle();
    // Searches within the message instead of comparing it whole, so text around the missing-files
    // wording may vary.
    EXPECT_EQ(text(*shown, "errorMessage").toStdString().find(SpatialBuildComparisonSheetState::kBuildMissingFiles) != std::string::npos,
        true);
    EXPECT_EQ(text(*shown, "referenceValue"), "Downloads/Solvarin-Spatial-Bench");

    // The same folder as the reference: allowed, but the sheet adds the sameBuild note, which goes
    // away once a different build is picked.
    f.dialogs.panelAnswers = {build.string()};
    find<QPushButton>(*shown, "chooseCandidate")->click();
    settle();
    EXPECT_FALSE(shown->findChild<QLabel*>("errorMessage")->isVisible()) << "a new choice clears the message";
    EXPECT_TRUE(shown->findChild<QLabel*>("sameBuild")->isVisible());
    ASSERT_TRUE(find<QPushButton>(*shown, "compareBuilds")->isEnabled()) << "one build twice is allowed";
    f.dialogs.panelAnswers = {other.string()};
    find<QPushButton>(*shown, "chooseCandidate")->click();
    settle();
    EXPECT_FALSE(shown->findChild<QLabel*>("sameBuild")->isVisible());

    find<QPushButton>(*shown, "compareBuilds")->click();
    // Handles Qt events without draining the scheduler, so the sheet can be seen while the
    // comparison is still running: form locked, Cancel in place of Done.
    QApplication::processEvents();
    EXPECT_FALSE(find<QWidget>(*shown, "form")->isEnabled());
    EXPECT_TRUE(shown->findChild<QPushButton*>("cancelComparison")->isVisible());
    EXPECT_FALSE(shown->findChild<QPushButton*>("done")->isVisible());
    finish(*shown);
    EXPECT_TRUE(find<QWidget>(*shown, "form")->isEnabled());
    // Only the ending is compared, so the verdict may begin with other text or a symbol.
    EXPECT_EQ(texts(*shown, "verdict").value(0).endsWith("Builds need review"), true);
    EXPECT_EQ(texts(*shown, "resultLine"), (QStringList {"First physics or reward change · Tick 61"}));
    EXPECT_EQ(texts(*shown, "resultCaption"), (QStringList {"Camera sampled every 2 ticks. Physics checked every tick."}));
    EXPECT_FALSE(shown->findChild<QWidget*>("timings")) << "timings that are not comparable get no grid";
    // This report names no evidence page, so revealing the report is the one action on offer.
    EXPECT_FALSE(shown->findChild<QPushButton*>("openEvidence")->isVisible());
    ASSERT_TRUE(shown->findChild<QPushButton*>("revealReport")->isVisible());
    shoot(*shown, "build-comparison-sheet.png");
    find<QPushButton>(*shown, "revealReport")->click();
    ASSERT_EQ(workspaceCalls.size(), 1u);
    EXPECT_EQ(workspaceCalls[0].first, "reveal");
    EXPECT_EQ(workspaceCalls[0].second, *shown->state().reportURL());

    // A report that points to its own evidence page offers it.
    {
        // The guard covers the click and the wait, so the setting is in place when the tool starts
        // and gone before the next run.
        ScopedEnv evidence("FAKE_REGRESSION_EVIDENCE", "1");
        find<QPushButton>(*shown, "compareBuilds")->click();
        finish(*shown);
    }
    ASSERT_TRUE(shown->findChild<QPushButton*>("openEvidence")->isVisible());
    find<QPushButton>(*shown, "openEvidence")->click();
    ASSERT_EQ(workspaceCalls.size(), 2u);
    EXPECT_EQ(workspaceCalls[1].first, "open");
    EXPECT_EQ(workspaceCalls[1].second.filename(), "index.html");
    // Going up twice from the page reaches the report's folder, so index.html must lie exactly one
    // folder below it.
    EXPECT_EQ(workspaceCalls[1].second.parent_path().parent_path(), shown->state().reportURL()->parent_path());

    // A failed run shows the tool's reason and no report.
    {
        // A failing status and a line of output make the tool report an error. The sheet is
        // expected to end its message with the reason that follows the colon.
        ScopedEnv status("FAKE_REGRESSION_STATUS", "1");
        ScopedEnv output("FAKE_REGRESSION_OUTPUT", "Spatial regression could not complete: the candidate build stopped\n");
        find<QPushButton>(*shown, "compareBuilds")->click();
        finish(*shown);
    }
    EXPECT_TRUE(text(*shown, "errorMessage").endsWith("the candidate build stopped"));
    // Two earlier runs succeeded in this same sheet, so their verdict and report button must be
    // cleared and not left beside the error.
    EXPECT_TRUE(texts(*shown, "verdict").isEmpty());
    EXPECT_FALSE(shown->findChild<QPushButton*>("revealReport")->isVisible());
}

TEST_F(SpatialBuildComparisonSheetTest, EscapeCancelsARunningComparisonAndKeepsTheSheet)
{
    auto shown = sheet({run(runFolder)});
    f.dialogs.panelAnswers = {build.string(), other.string()};
    find<QPushButton>(*shown, "chooseReference")->click();
    find<QPushButton>(*shown, "chooseCandidate")->click();
    settle();
    // Makes the fake tool wait, so the comparison is still running when Escape arrives. It must be
    // set before the click that launches the tool.
    ScopedEnv waits("FAKE_REGRESSION_WAIT", "1");
    find<QPushButton>(*shown, "compareBuilds")->click();
    QApplication::processEvents();
    ASSERT_TRUE(shown->state().isRunning());
    QTest::keyClick(shown.get(), Qt::Key_Escape);
    EXPECT_TRUE(shown->isVisible()) << "Escape cancels instead of closing";
    // A cancelled run ends through the same path as a failed one: it stores an error message,
    // which is what finish() waits for.
    finish(*shown);
    EXPECT_TRUE(text(*shown, "errorMessage").endsWith("Comparison cancelled."));
    // The same key now has its other meaning, because nothing is running any more.
    QTest::keyClick(shown.get(), Qt::Key_Escape);
    EXPECT_FALSE(shown->isVisible()) << "idle, Escape closes";
}

} // namespace
} // namespace Solvarin::Testing
