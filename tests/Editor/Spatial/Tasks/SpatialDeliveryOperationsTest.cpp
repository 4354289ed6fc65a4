/*
 * Exercises dataset export and paired delivery reports from three levels: the workbench model, the
 * helpers that read run archives, and the menu and form built over them. The fixture places a
 * recording tool where the model looks for its scripts, so a launch really runs and leaves its
 * arguments in a file. Tests start an operation, check the status shown while it runs, wait
 * through lastCall() and compare the recorded arguments. Dialog answers are queued beforehand and
 * are consumed in the order the panels open.
 */
#include "Spatial/Tasks/SpatialCustomTaskSheetState.h"
#include "Spatial/Tasks/SpatialDeliveryReports.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace Solvarin::Testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Strings = std::vector<std::string>;

/// A run folder as the custom-task tools leave it: a manifest, the report and the evidence file.
fs::path deliveryRunFolder(const fs::path& run, const json& report)
{
    // No folder is created first, so this relies on writeFile to make missing parents such as
    // `task` under the run.
    writeFile((run / "manifest.json").string(), "{}");
    writeFile((run / "report.json").string(), report.dump());
    // The evidence file has to match the report's kind: a report with a `suite` key gets
    // suite.json, and one without gets task/task.json.
    writeFile((run / (report.contains("suite") ? "suite.json" : "task/task.json")).string(), "{}");
    return run;
}

/// A workbench whose repository holds the recording stand-in under the dataset and delivery tools' names.
struct SpatialDeliveryOperationsTest : ::testing::Test {
    ManualEditorScheduler scheduler;
    MemorySettings settings;
    FakeDialogs dialogs;
    TempFolder temp;
    fs::path root;
    // Declared after the scheduler, settings, dialogs and folder it uses, so it would be destroyed
    // before them even without TearDown.
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        root = temp.path() / "root";
        const fs::path tools = root / SpatialToolLaunch::kToolFolder;
        fs::create_directories(tools);
        // Both names are copies of one recorder. The `script` value in each recorded call tells
        // which of them was launched.
        for (const char* script : {SpatialWorkbenchModel::kDatasetScript, SpatialWorkbenchModel::kDeliveryReportScript})
            fs::copy_file(fs::path(SOLVARIN_SOURCE_ROOT) / "tests/fixtures/spatial_tools/recording_tool.py", tools / script);
        // Only the presence of the library is set up here; the file has no content. Without the
        // runtime libraries a launch stops at its own check before any tool starts.
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "state", root, std::nullopt}, &dialogs);
        // A fixed clock makes the time stored with a verified report predictable, both in the
        // record itself and in the menu title made from it.
        model->deliveryClock = [] { return 1000.0; };
    }
    void TearDown() override
    {
        // The model holds a reference to the scheduler, so it goes first, and the drain then
        // empties what is still queued.
        model.reset();
        scheduler.drain();
    }
    /// Waits for the launched stand-in and answers what it recorded.
    json lastCall()
    {
        // Background work runs inside the condition, so each poll also moves the launch forward.
        // EXPECT is used because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE(scheduler.pumpUntil([&] {
            scheduler.runBackground();
            return !model->benchmarkInProgress();
        })) << "the tool hangs";
        scheduler.drain();
        // The file holds one JSON document per line and grows with each launch in the same test,
        // so the last line is the most recent call.
        std::istringstream lines(readFile((root / "calls.jsonl").string()));
        std::string line, last;
        while (std::getline(lines, line))
            last = line;
        // With nothing recorded the answer is a null JSON value, because parsing an empty string
        // would throw.
        return last.empty() ? json() : json::parse(last);
    }
};

TEST_F(SpatialDeliveryOperationsTest, DatasetExportPassesItsFlagsOnlyWhenSet)
{
    const fs::path run = temp.path() / "run";
    fs::create_directories(run);
    const fs::path out = temp.path() / "data";
    // An empty controller adds no flag at all, rather than a flag with an empty value. When both
    // options are set, the controller comes before the success flag.
    const std::vector<std::tuple<std::string, bool, Strings>> cases {
        {"", false, {}},
        {"model-2", false, {"--controller", "model-2"}},
        {"", true, {"--success-only"}},
        {"model-2", true, {"--controller", "model-2", "--success-only"}},
    };
    for (const auto& [controller, successOnly, tail] : cases) {
        SCOPED_TRACE(controller + (successOnly ? " success only" : ""));
        model->exportCustomTaskDataset(run, controller, successOnly, out);
        // The running text has to be checked before lastCall(), which waits for the end of the run
        // and so sees the final status.
        EXPECT_EQ(model->benchmarkStatus(), "Replaying development episodes for export…");
        const json call = lastCall();
        EXPECT_EQ(call["script"], SpatialWorkbenchModel::kDatasetScript);
        Strings expected {"--run", run.string(), "--output", out.string()};
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(Strings(call["argv"]), expected);
        // The stand-in writes no report, so nothing is published.
        EXPECT_EQ(model->benchmarkStatus(), SpatialToolLaunch::kReportUnreadable);
        EXPECT_FALSE(model->customTaskReport());
    }
    // The output may not be the run, lie inside it or contain it: temp.path() is the parent of
    // `run`. The refusal comes at once, so there is no tool to wait for.
    for (const fs::path& refused : {run, run / "inside", temp.path()}) {
        SCOPED_TRACE(refused.string());
        model->exportCustomTaskDataset(run, "", false, refused);
        EXPECT_EQ(model->benchmarkStatus(), SpatialToolLaunch::kOutputRefused);
        EXPECT_FALSE(model->benchmarkInProgress());
    }
}

TEST_F(SpatialDeliveryOperationsTest, ReportsAreBuiltIntoNewFoldersAndVerifiedInPlace)
{
    const fs::path run = temp.path() / "delivery-42";
    // The run is an empty folder and the launch still goes ahead. The check that a folder really
    // is a delivery run is made by the menu, not by this call.
    fs::create_directories(run);
    const fs::path out = temp.path() / "delivery-42 Paired Orders";

    model->runDeliveryReport(run, out, 2, false);
    EXPECT_EQ(model->benchmarkStatus(), "Replaying the saved delivery orders offline…");
    json call = lastCall();
    EXPECT_EQ(call["script"], SpatialWorkbenchModel::kDeliveryReportScript);
    EXPECT_EQ(Strings(call["argv"]), (Strings {"--run", run.string(), "--output", out.string(), "--jobs", "2"}));
    EXPECT_TRUE(model->recentDeliveryReports().empty()) << "a report folder without report.html is not recorded";

    // A new report may not be written into the run it is built from.
    model->runDeliveryReport(run, run / "report", 1, false);
    EXPECT_EQ(model->benchmarkStatus(), SpatialToolLaunch::kOutputRefused);
    EXPECT_FALSE(model->benchmarkInProgress());

    // Verifying uses the existing folder unchanged, and a verified report goes first in the list.
    const fs::path saved = temp.path() / "saved";
    // The page must be there beforehand: verifying passes this folder with --verify-report in
    // place of --output, and the model records it only when report.html exists.
    writeFile((saved / "report.html").string(), "<html></html>");
    model->runDeliveryReport(run, saved, 4, true);
    call = lastCall();
    EXPECT_EQ(Strings(call["argv"]), (Strings {"--run", run.string(), "--verify-report", saved.string(), "--jobs", "4"}));
    EXPECT_EQ(model->benchmarkStatus(), SpatialWorkbenchModel::kDeliveryReportVerified);
    ASSERT_EQ(model->recentDeliveryReports().size(), 1u);
    // The record stores canonical paths, so they can differ in spelling from the arguments above
    // when the temporary folder is reached through a link.
    EXPECT_EQ(model->recentDeliveryReports()[0],
        (SpatialDeliveryReportRecord {fs::canonical(run), fs::canonical(saved), 1000.0}));
}

TEST_F(SpatialDeliveryOperationsTest, OpeningAReportRefusesLinksAndMissingFiles)
{
    const fs::path report = temp.path() / "report";
    writeFile((report / "report.html").string(), "<html></html>");
    // Two kinds of link are prepared: `linked` is a link to a good report folder, while
    // `elsewhere` is a real folder whose report.html is a link to another file.
    fs::create_directory_symlink(report, temp.path() / "linked");
    const fs::path elsewhere = temp.path() / "elsewhere";
    writeFile((elsewhere / "target.html").string(), "<html></html>");
    fs::create_symlink(elsewhere / "target.html", elsewhere / "report.html");
    std::vector<fs::path> opened;
    bool accepts = true;
    // The hook replaces the desktop's opener. It records what it was asked to open and answers
    // with the current value of `accepts`, which each row sets.
    model->openWithDefaultApplication = [&](const fs::path& path) {
        opened.push_back(path);
        return accepts;
    };
    // Starting from the canonical folder leaves the links made above as the only ones in these
    // paths, so a refusal can only come from them.
    const fs::path base = fs::canonical(temp.path());
    // Folder, whether the workspace accepts, whether the workspace is asked, whether the report opens.
    const std::vector<std::tuple<fs::path, bool, bool, bool>> cases {
        {base / "report", true, true, true},
        {base / "missing", true, false, false},
        {base / "linked", true, false, false},
        {base / "elsewhere", true, false, false},
        {base / "report", false, true, false},
    };
    for (const auto& [folder, accepting, asked, opens] : cases) {
        SCOPED_TRACE(folder.string() + (accepting ? "" : " refused by the workspace"));
        accepts = accepting;
        opened.clear();
        // A successful opening leaves the status alone, so it is cleared first. Otherwise the
        // message of an earlier failed row would still be there.
        model->benchmarkStatus.set("");
        model->openDeliveryReport({base / "run", folder, 0});
        EXPECT_EQ(model->benchmarkStatus(), opens ? "" : SpatialWorkbenchModel::kDeliveryReportUnopenable);
        EXPECT_EQ(opened, asked ? std::vector<fs::path> {folder / "report.html"} : std::vector<fs::path> {});
    }

    std::vector<fs::path> revealed;
    model->revealInFileViewer = [&](const fs::path& path) {
        revealed.push_back(path);
        return true;
    };
    // The manifest gives the run folder something to be found by. The second call names a folder
    // that does not exist, so it sets a status and never reaches the viewer.
    writeFile((temp.path() / "run/manifest.json").string(), "{}");
    model->benchmarkStatus.set("");
    model->revealDeliveryRun({temp.path() / "run", report, 0});
    EXPECT_EQ(revealed, std::vector<fs::path> {temp.path() / "run"});
    EXPECT_EQ(model->benchmarkStatus(), "");
    model->revealDeliveryRun({temp.path() / "gone", report, 0});
    EXPECT_EQ(model->benchmarkStatus(), SpatialWorkbenchModel::kDeliveryRunMissing);
    EXPECT_EQ(revealed.size(), 1u);
}

TEST(SpatialArchiveRows, ChoicesSummariesAndLabels)
{
    TempFolder temp;
    // Only the first controller names a provider model. Its label therefore becomes `model-1 ·
    // fake-1`, while the second is labelled by its id alone.
    const json controllers = json::array({{{"id", "model-1"}, {"provider", {{"model_id", "fake-1"}}}}, {{"id", "shortcut"}}});
    const fs::path evaluation = deliveryRunFolder(temp.path() / "run-7",
        {{"suite", "delivery"}, {"partition", "evaluation"}, {"controllers", controllers}});
    const fs::path development = deliveryRunFolder(temp.path() / "dev",
        {{"suite", "delivery"}, {"partition", "development"}, {"controllers", controllers}});
    // The same partition with a capital letter. It is refused for a dataset because that
    // comparison is exact, although the summary shows `Development` for it like any other.
    const fs::path capitalised = deliveryRunFolder(temp.path() / "cap",
        {{"suite", "delivery"}, {"partition", "Development"}, {"controllers", controllers}});
    const fs::path task = deliveryRunFolder(temp.path() / "task", {{"task", "dispatch"}, {"controllers", controllers}});
    const fs::path empty = temp.path() / "empty";
    fs::create_directories(empty);

    struct Case {
        fs::path folder;
        bool forDataset;
        std::optional<std::string> controller;
        std::optional<std::string> error;
    };
    // A comparison row starts on the archive's first controller, here `model-1`. A dataset starts
    // on the empty string, which means all controllers, and a refused folder gives an error with
    // neither selection nor controller.
    const std::vector<Case> cases {
        {evaluation, false, "model-1", std::nullopt},
        {task, false, "model-1", std::nullopt},
        {empty, false, std::nullopt, "Baseline requires a completed custom task or suite archive."},
        {development, true, "", std::nullopt},
        {evaluation, true, std::nullopt, SpatialArchiveRows::kDatasetNotDevelopment},
        {task, true, std::nullopt, SpatialArchiveRows::kDatasetNotDevelopment},
        {capitalised, true, std::nullopt, SpatialArchiveRows::kDatasetNotDevelopment},
        {empty, true, std::nullopt, SpatialArchiveRows::kDatasetUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.filename().string() + (c.forDataset ? " for the dataset" : ""));
        const auto choice = SpatialArchiveRows::choose("Baseline", c.folder, c.forDataset);
        EXPECT_EQ(choice.selection.has_value(), !c.error);
        EXPECT_EQ(choice.controller, c.controller);
        EXPECT_EQ(choice.error, c.error);
        if (choice.selection) {
            EXPECT_EQ(choice.selection->first, c.folder);
        }
    }

    // value() throws when the archive cannot be read, so a broken run folder fails the test
    // instead of giving an empty summary.
    const auto archive = [](const fs::path& folder) { return SpatialCustomRunArchive::read(folder).value(); };
    EXPECT_EQ(SpatialArchiveRows::summary(evaluation, archive(evaluation)), "run-7 · delivery · Evaluation");
    EXPECT_EQ(SpatialArchiveRows::summary(capitalised, archive(capitalised)), "cap · delivery · Development");
    EXPECT_EQ(SpatialArchiveRows::summary(task, archive(task)), "task · dispatch");
    EXPECT_EQ(SpatialArchiveRows::datasetName(archive(development)), "delivery Dataset");
    EXPECT_EQ(SpatialArchiveRows::controllerLabel(archive(task).controllers[0]), "model-1 · fake-1");
    EXPECT_EQ(SpatialArchiveRows::controllerLabel(archive(task).controllers[1]), "shortcut");
}

TEST(SpatialDeliveryRuns, OnlyDeliverySuiteRunsWithCasesQualify)
{
    TempFolder temp;
    // json::array is spelled out because nested braces alone can be read by the library as an
    // object instead of a list.
    const json controllers = json::array({{{"id", "reference"}}});
    const json cases = json::array({{{"id", "green-orders"}}, {{"id", "yellow-orders"}}});
    // One condition is broken per row: no case list, an empty list, another suite version, and the
    // right id stored under `task` instead of `suite`.
    const std::vector<std::pair<json, bool>> reports {
        {{{"suite", "spatial-control-delivery-v1"}, {"controllers", controllers}, {"cases", cases}}, true},
        {{{"suite", "spatial-control-delivery-v1"}, {"controllers", controllers}}, false},
        {{{"suite", "spatial-control-delivery-v1"}, {"controllers", controllers}, {"cases", json::array()}}, false},
        {{{"suite", "spatial-control-delivery-v2"}, {"controllers", controllers}, {"cases", cases}}, false},
        {{{"task", "spatial-control-delivery-v1"}, {"controllers", controllers}, {"cases", cases}}, false},
    };
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(reports[i].first.dump());
        EXPECT_EQ(SpatialDeliveryReports::isDeliveryRun(
                      deliveryRunFolder(temp.path() / ("run" + std::to_string(i)), reports[i].first)),
            reports[i].second);
    }
    // A folder that does not exist is simply not a delivery run; the check answers false instead
    // of throwing.
    EXPECT_FALSE(SpatialDeliveryReports::isDeliveryRun(temp.path() / "missing"));
    EXPECT_EQ(SpatialDeliveryReports::proposedReportName(temp.path() / "delivery-42"), "delivery-42 Paired Orders");
}

/// The titles of a menu level; "-" for a divider.
Strings deliveryMenuTitles(const std::vector<SpatialDeliveryReportsMenu::Entry>& entries)
{
    // Dividers are asked about first, so the result shows their position in the menu and not
    // whatever title they carry.
    Strings titles;
    for (const auto& entry : entries)
        titles.push_back(entry.divider() ? "-" : entry.title);
    return titles;
}

// Finds an entry by title, since positions shift as entries appear. The result refers into the
// caller's vector, so the vector must outlive its use; a temporary from menu.entries() lasts until
// the end of the statement, which is long enough to call run().
const SpatialDeliveryReportsMenu::Entry& deliveryMenuEntry(
    const std::vector<SpatialDeliveryReportsMenu::Entry>& entries, const std::string& title)
{
    for (const auto& entry : entries)
        if (entry.title == title)
            return entry;
    // ADD_FAILURE marks the test as failed but does not leave the function, so some entry must
    // still be returned. The list must not be empty.
    ADD_FAILURE() << "no entry " << title;
    return entries.front();
}

TEST_F(SpatialDeliveryOperationsTest, TheDeliveryMenuFollowsAcceptedRunsAndRecentReports)
{
    SpatialCustomTaskSheetState sheet(*model, settings, scheduler, &dialogs);
    SpatialDeliveryReportsMenu menu(*model, sheet, &dialogs);
    const json controllers = json::array({{{"id", "reference"}}});
    const fs::path run = deliveryRunFolder(temp.path() / "runs/delivery-42",
        {{"suite", SpatialDeliveryReports::kSuiteID}, {"partition", "development"}, {"controllers", controllers},
            {"cases", json::array({{{"id", "green-orders"}}, {{"id", "yellow-orders"}}})}});
    const fs::path other = deliveryRunFolder(temp.path() / "runs/other",
        {{"suite", "dispatch-suite"}, {"controllers", controllers}, {"cases", json::array({{{"id", "dispatch"}}})}});
    EXPECT_EQ(deliveryMenuTitles(menu.entries()), (Strings {"Create from Saved Run…", "Verify Saved Report…"}));

    // An accepted run stays the latest even when the save panel is cancelled, and is proposed again.
    dialogs.panelAnswers = {run.string(), std::nullopt};
    // The open panel takes the first queued answer and the save panel the second, where nullopt
    // means cancelled.
    menu.entries()[0].run();
    EXPECT_EQ(sheet.latestDeliveryArchive, run);
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.openPanels.back().prompt, "Choose Delivery Run");
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "delivery-42 Paired Orders");
    // The panel starts in the run's parent, which puts the report beside the run. A folder inside
    // the run would be refused as output.
    EXPECT_EQ(dialogs.savePanels[0].directory, run.parent_path().string());
    EXPECT_EQ(dialogs.savePanels[0].prompt, "Create Report");
    EXPECT_FALSE(model->benchmarkInProgress());
    auto entries = menu.entries();
    EXPECT_EQ(deliveryMenuTitles(entries),
        (Strings {"Create from Latest Delivery Run…", "Create from Saved Run…", "Verify Saved Report…"}));

    // Another suite is refused and the latest run stays.
    for (const fs::path& refused : {other, temp.path() / "runs"}) {
        SCOPED_TRACE(refused.string());
        dialogs.panelAnswers = {refused.string()};
        deliveryMenuEntry(menu.entries(), "Create from Saved Run…").run();
        EXPECT_EQ(sheet.deliveryArchiveError, std::optional<std::string>(SpatialDeliveryReports::kChooseDeliveryRun));
        EXPECT_EQ(sheet.latestDeliveryArchive, run);
        EXPECT_EQ(dialogs.savePanels.size(), 1u) << "nothing was started";
    }

    sheet.trialJobs = 2;
    const fs::path out = temp.path() / "runs/delivery-42 Paired Orders";
    dialogs.panelAnswers = {out.string()};
    // The first entry is now the one for the latest run. It needs no open panel, so the single
    // queued answer goes to the save panel.
    menu.entries()[0].run();
    EXPECT_EQ(dialogs.savePanels.back().proposedName, "delivery-42 Paired Orders");
    EXPECT_EQ(Strings(lastCall()["argv"]), (Strings {"--run", run.string(), "--output", out.string(), "--jobs", "2"}));

    const fs::path saved = temp.path() / "saved";
    writeFile((saved / "report.html").string(), "<html></html>");
    // Verifying asks for two existing folders, first the run and then its report, and shows no
    // save panel.
    dialogs.panelAnswers = {run.string(), saved.string()};
    deliveryMenuEntry(menu.entries(), "Verify Saved Report…").run();
    EXPECT_EQ(dialogs.openPanels.back().prompt, "Choose Paired Report");
    EXPECT_EQ(Strings(lastCall()["argv"]), (Strings {"--run", run.string(), "--verify-report", saved.string(), "--jobs", "2"}));
    EXPECT_FALSE(sheet.deliveryArchiveError);

    // Entries are built anew on each call, so the list has to be fetched again to show the report
    // that was just verified.
    entries = menu.entries();
    EXPECT_EQ(deliveryMenuTitles(entries), (Strings {"Create from Latest Delivery Run…", "Create from Saved Run…",
                                              "Verify Saved Report…", "-", "Open Latest Paired Report", "Recent Reports"}));
    const auto& recent = deliveryMenuEntry(entries, "Recent Reports").children;
    ASSERT_EQ(recent.size(), 1u);
    // The title joins the folder name and the recorded time. The fixed clock gives 1000 seconds,
    // which is 16 minutes 40 seconds, counted from the start of 2001 and shown without the
    // seconds.
    EXPECT_EQ(recent[0].title, "saved · 2001-01-01 00:16");
    EXPECT_EQ(deliveryMenuTitles(recent[0].children),
        (Strings {"Open Report", "Reveal Source Run", "Verify Offline", "-", "Remove from Recent Reports"}));
    // Verify Offline takes the job count of the moment it is chosen.
    sheet.trialJobs = 8;
    deliveryMenuEntry(recent[0].children, "Verify Offline").run();
    // The paths come from the stored record, so they are canonical here, unlike those taken
    // straight from the panels.
    EXPECT_EQ(Strings(lastCall()["argv"]),
        (Strings {"--run", fs::canonical(run).string(), "--verify-report", fs::canonical(saved).string(), "--jobs", "8"}));
    // `Recent Reports` is the last entry while there is a record, and its first child is the
    // submenu of the newest report.
    deliveryMenuEntry(menu.entries().back().children[0].children, "Remove from Recent Reports").run();
    EXPECT_TRUE(model->recentDeliveryReports().empty());
    // With the last record gone, the divider, the latest-report entry and the submenu disappear
    // together. The three creation and verification entries stay, because the latest run is still
    // known.
    EXPECT_EQ(menu.entries().size(), 3u);
}

TEST_F(SpatialDeliveryOperationsTest, TheDatasetFormExportsOnlyAChosenDevelopmentRun)
{
    SpatialCustomTaskSheetState sheet(*model, settings, scheduler, &dialogs);
    SpatialDatasetForm form(*model, sheet, &dialogs);
    const json controllers = json::array({{{"id", "reference"}}, {{"id", "shortcut"}}});
    const fs::path development = deliveryRunFolder(temp.path() / "dev",
        {{"suite", "delivery"}, {"partition", "development"}, {"controllers", controllers}});
    const fs::path evaluation = deliveryRunFolder(temp.path() / "eval",
        {{"suite", "delivery"}, {"partition", "evaluation"}, {"controllers", controllers}});
    EXPECT_FALSE(form.canExport());
    // Without a chosen run the call returns before it shows a save panel, so the form does not
    // depend on a disabled button alone.
    form.exportTrainingData();
    EXPECT_TRUE(dialogs.savePanels.empty());

    // A value other than the default is set first, so that the reset to all controllers by a
    // successful choice can be seen.
    form.trainingController = "shortcut";
    dialogs.panelAnswers = {development.string()};
    form.chooseArchive();
    EXPECT_EQ(dialogs.openPanels.back().prompt, "Choose Development Run Archive");
    EXPECT_TRUE(form.canExport());
    EXPECT_EQ(form.trainingController, "") << "all controllers";
    EXPECT_FALSE(sheet.archiveError);

    // A refused choice clears the earlier run; the controller keeps its value.
    form.trainingController = "shortcut";
    dialogs.panelAnswers = {evaluation.string()};
    form.chooseArchive();
    EXPECT_FALSE(form.canExport());
    EXPECT_EQ(form.trainingController, "shortcut");
    EXPECT_EQ(sheet.archiveError, std::optional<std::string>(SpatialArchiveRows::kDatasetNotDevelopment));

    dialogs.panelAnswers = {development.string()};
    form.chooseArchive();
    // An accepted choice also removes the error left by the refused one.
    EXPECT_FALSE(sheet.archiveError);
    sheet.successOnly = true;
    const fs::path out = temp.path() / "delivery Dataset";
    dialogs.panelAnswers = {out.string()};
    form.exportTrainingData();
    EXPECT_EQ(dialogs.savePanels.back().proposedName, "delivery Dataset");
    EXPECT_EQ(dialogs.savePanels.back().prompt, "Export");
    // The accepted run reset the controller again, so no --controller flag appears even though
    // `shortcut` was set before.
    EXPECT_EQ(Strings(lastCall()["argv"]), (Strings {"--run", development.string(), "--output", out.string(), "--success-only"}));
}

} // namespace
} // namespace Solvarin::Testing
