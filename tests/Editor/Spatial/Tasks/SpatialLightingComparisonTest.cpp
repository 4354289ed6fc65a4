/*
 * Covers the lighting and comparison parts of the custom-task sheet, from form checks to the
 * arguments of the launched tools and the handling of their reports. The recording tool only notes
 * its arguments, so tests write the report files themselves and publish them through the model's
 * customTaskReport. The sheet reacts to that value when the scheduler is drained, and takes up a
 * report only if its path is the one it expects. Most tests therefore choose inputs, launch or set
 * an expected output, publish, drain, and then read the sheet.
 */
#include "Spatial/Tasks/SpatialCustomTaskSheetState.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Comparisons/SpatialRunComparisonLaunch.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <sstream>

namespace Solvarin::Testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Strings = std::vector<std::string>;
using Mode = SpatialCustomTaskSheetState::Mode;

/// A workbench whose repository holds the recording stand-in under the lighting and comparison tools'
/// names, and a sheet over it.
struct SpatialLightingComparisonTest : ::testing::Test {
    ManualEditorScheduler scheduler;
    MemorySettings settings;
    FakeDialogs dialogs;
    TempFolder temp;
    fs::path root;
    std::unique_ptr<SpatialWorkbenchModel> model;
    std::unique_ptr<SpatialCustomTaskSheetState> sheet;

    void SetUp() override
    {
        root = temp.path() / "root";
        const fs::path tools = root / SpatialToolLaunch::kToolFolder;
        fs::create_directories(tools);
        // All three names hold the same recorder, so the recorded script name shows which tool the
        // sheet selected.
        for (const char* script : {SpatialWorkbenchModel::kLightingSuiteScript, SpatialRunComparisonRequest::kRunScript,
                 SpatialRunComparisonRequest::kLightingScript})
            fs::copy_file(fs::path(SOLVARIN_SOURCE_ROOT) / "tests/fixtures/spatial_tools/recording_tool.py", tools / script);
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "state", root, std::nullopt}, &dialogs);
        sheet = std::make_unique<SpatialCustomTaskSheetState>(*model, settings, scheduler, &dialogs);
        // A fixed id keeps selections the same from run to run.
        sheet->newID = [] { return std::string("selection-1"); };
        // Showing the sheet may queue work. Draining here finishes it before a test sets values of
        // its own.
        sheet->shown();
        scheduler.drain();
    }
    void TearDown() override
    {
        // The sheet refers to the model, and the model to the scheduler, so they are taken down in
        // that order.
        sheet.reset();
        model.reset();
        scheduler.drain();
    }
    /// Waits for the launched stand-in and answers what it recorded last.
    json lastCall()
    {
        // Each poll also runs background work, without which the launch could not finish and the
        // wait would end in a failure.
        EXPECT_TRUE(scheduler.pumpUntil([&] {
            scheduler.runBackground();
            return !model->benchmarkInProgress();
        })) << "the tool hangs";
        scheduler.drain();
        std::istringstream lines(readFile((root / "calls.jsonl").string()));
        std::string line, last;
        while (std::getline(lines, line))
            last = line;
        return last.empty() ? json() : json::parse(last);
    }
    /// A completed run archive: a task run, a suite run, or a suite run whose first case is a lighting variant.
    fs::path archive(const std::string& name, bool suite, bool lighting = false)
    {
        // The kind shows in two places that must agree: the key in the report (`suite` or `task`)
        // and the matching evidence file. `lighting` has no effect on a task run.
        const fs::path folder = temp.path() / name;
        writeFile((folder / "manifest.json").string(), "{}");
        // Two controllers are listed so that a test can switch away from the first, which the
        // sheet selects by default.
        json report {{"controllers", {{{"id", "reference"}}, {{"id", "shortcut"}}}}};
        if (suite) {
            report["suite"] = "s";
            report["cases"] = {{{"id", "dim"}}};
            writeFile((folder / "suite.json").string(), "{}");
            // The folder under `cases` must carry the id of the first case in the report, here
            // `dim`, for the variant to be found.
            if (lighting)
                writeFile((folder / "cases/dim/task/lighting-variant.json").string(), "{}");
        } else {
            report["task"] = "t";
            writeFile((folder / "task/task.json").string(), "{}");
        }
        writeFile((folder / "report.json").string(), report.dump());
        return folder;
    }
    /// A comparison report beside `report.html` in a new folder, published by the model as the last report.
    fs::path publishComparison(const std::string& name, const json& trials)
    {
        // The path is resolved in the same way as the sheet's expected output. A different
        // spelling of the same folder would make the report look like another run's.
        const fs::path folder = fs::weakly_canonical(temp.path()) / name;
        writeFile((folder / "report.json").string(), json {{"trials", trials}}.dump());
        writeFile((folder / "report.html").string(), "<html></html>");
        model->customTaskReport.set(folder / "report.html");
        scheduler.drain();
        return folder / "report.html";
    }
    static json trial(const std::string& caseID, const std::string& seed, std::optional<int> step = 1)
    {
        json entry {{"case", caseID}, {"seed", seed}};
        // Without a step the trial has no `first_difference`, which is how a report says that both
        // sides decided alike.
        if (step)
            entry["first_difference"] = {{"step", *step}, {"baseline_accepted", true}, {"candidate_accepted", false}};
        return entry;
    }
    std::vector<std::string> identities() const
    {
        // Each identity has the form `case/seed`, and the order is that of the sheet's own list.
        std::vector<std::string> ids;
        for (const auto& entry : sheet->differingTrials)
            ids.push_back(entry.identity());
        return ids;
    }
};

TEST(SpatialDecimalSeed, ReadsAsTheStandardUnsignedParser)
{
    // The limit is 2^64 - 1. One plus sign and leading zeros are accepted, and a minus sign only
    // in front of zero, while spaces, a lone sign and trailing letters give no value.
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    for (const auto& [text, value] : std::vector<std::pair<std::string, std::optional<uint64_t>>> {{"0", 0}, {"42", 42},
             {"+7", 7}, {"007", 7}, {"18446744073709551615", kMax}, {"18446744073709551616", std::nullopt},
             {"-0", 0}, {"-000", 0}, {"-1", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt},
             {"4 2", std::nullopt}, {"12a", std::nullopt}, {" 1", std::nullopt}, {"++1", std::nullopt}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseSpatialDecimalUInt64(text), value);
    }
}

TEST_F(SpatialLightingComparisonTest, LightingReadyHoldsOnlyInsideItsBounds)
{
    const fs::path task = temp.path() / "task";
    fs::create_directories(task);
    struct Case {
        const char* name;
        double minimum;
        double maximum;
        const char* seed;
        bool light;
        bool seeds;
        bool ready;
    };
    // NaN compares false with every number, so it only fails if readiness requires the ordering to
    // hold rather than looking for a violated bound.
    const double nan = std::nan("");
    // The range needs 0 <= minimum < maximum <= 16. Both ends are allowed, but equal values are
    // not, as the row with 1 and 1 shows.
    for (const Case& c : std::vector<Case> {
             {"the initial values", 0.35, 1.35, "42", true, true, true},
             {"exactly 0 to 16", 0, 16, "42", true, true, true},
             {"minimum equal to maximum", 1, 1, "42", true, true, false},
             {"negative minimum", -0.01, 1, "42", true, true, false},
             {"maximum just past 16", 0, 16.5, "42", true, true, false},
             {"not a number", nan, 1, "42", true, true, false},
             {"largest seed", 0, 1, "18446744073709551615", true, true, true},
             {"one past the largest seed", 0, 1, "18446744073709551616", true, true, false},
             {"empty seed", 0, 1, "", true, true, false},
             {"digits with a space", 0, 1, "4 2", true, true, false},
             {"no light", 0, 1, "42", false, true, false},
             {"no task seeds", 0, 1, "42", true, false, false}}) {
        SCOPED_TRACE(c.name);
        sheet->bundle = task;
        // The seeds are stored together with the folder they were read from, so the pair names the
        // same folder as the bundle. An empty list means there is no seed to run with.
        sheet->taskSchedule = std::make_pair(task, c.seeds ? std::vector<uint64_t> {3, 5} : std::vector<uint64_t> {});
        sheet->lightID = c.light ? "light-1" : "";
        sheet->lightingMinimum = c.minimum;
        sheet->lightingMaximum = c.maximum;
        sheet->lightingSeed = c.seed;
        EXPECT_EQ(sheet->lightingReady(), c.ready);
    }
}

TEST_F(SpatialLightingComparisonTest, GenerateStartsTheSuiteToolWithTheFormsValues)
{
    const fs::path task = temp.path() / "World Task";
    writeFile((task / "task.json").string(), "{}");
    sheet->bundle = task;
    sheet->taskSchedule = std::make_pair(task, std::vector<uint64_t> {3, 5});
    sheet->lightID = "light-1";
    sheet->lightingMinimum = 0.5;
    sheet->lightingMaximum = 2;
    // The sign is there on purpose: the tool receives `9`, so the seed is passed on as the parsed
    // number and not as typed. In the same way the maximum 2 arrives as `2.0`.
    sheet->lightingSeed = "+9";
    sheet->lightingPhysicsSeed = 5;
    sheet->lightingEvaluation = 3;

    // Cancelled, then inside the task: nothing starts; the pending report follows the chosen folder anyway.
    dialogs.panelAnswers = {std::nullopt, (task / "inside").string(), (temp.path() / "out").string()};
    // This call uses up the nullopt answer. The next takes the folder inside the task, and the
    // third the valid one.
    sheet->createLightingSuite();
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "World Task Lighting");
    EXPECT_EQ(dialogs.savePanels[0].prompt, "Generate");
    EXPECT_FALSE(sheet->pendingLightingReport);
    sheet->createLightingSuite();
    EXPECT_EQ(model->benchmarkStatus(), SpatialToolLaunch::kOutputRefused);
    // The recorder creates this file on its first run, so its absence proves that neither attempt
    // started a tool.
    EXPECT_FALSE(fs::exists(root / "calls.jsonl"));

    sheet->createLightingSuite();
    // The expected report is set at launch, before the file exists. It is later compared with what
    // the model publishes.
    EXPECT_EQ(sheet->pendingLightingReport, fs::weakly_canonical(temp.path()) / "out" / "lighting-report.html");
    EXPECT_EQ(model->benchmarkStatus(), SpatialWorkbenchModel::kLightingSuiteRunning);
    const json call = lastCall();
    EXPECT_EQ(call["script"], "spatial_author_lighting_suite.py");
    EXPECT_EQ(Strings(call["argv"]),
        (Strings {"--task", task.string(), "--light", "light-1", "--output", (fs::weakly_canonical(temp.path()) / "out").string(),
            "--multiplier-range", "0.5", "2.0", "--variant-seed", "9", "--seed", "5", "--development", "2",
            "--evaluation", "3"}));
    // The stand-in wrote no report, so nothing is published.
    EXPECT_EQ(model->benchmarkStatus(), SpatialToolLaunch::kReportUnreadable);
    EXPECT_FALSE(model->customTaskReport());

    // A finished suite becomes the chosen bundle in Run Tasks, development partition.
    sheet->setMode(Mode::lighting);
    // Mode and partition are moved away from the values expected at the end, so that the switch is
    // caused by the finished suite.
    sheet->partition = SpatialCustomTaskPartition::evaluation;
    const fs::path out = fs::weakly_canonical(temp.path()) / "out";
    writeFile((out / "lighting-report.html").string(), "<html></html>");
    // The published path equals the pending one, and this match makes the sheet adopt the folder.
    // The pending path is then cleared, so the same suite is not adopted twice.
    model->customTaskReport.set(out / "lighting-report.html");
    scheduler.drain();
    EXPECT_EQ(sheet->mode, Mode::run);
    EXPECT_EQ(sheet->bundle, out);
    EXPECT_EQ(sheet->partition, SpatialCustomTaskPartition::development);
    EXPECT_FALSE(sheet->pendingLightingReport);
}

TEST_F(SpatialLightingComparisonTest, ArchiveKindsChooseTheToolAndTheButton)
{
    struct Case {
        const char* name;
        bool baselineSuite;
        bool candidateSuite;
        bool candidateLighting;
        bool lighting;
        bool enabled;
        const char* script;
        bool singleTask;
    };
    int number = 0;
    // The order of the sides matters: a task run as baseline with its lighting suite as candidate
    // is a lighting comparison, while the reverse is a mismatch. Two archives of the same kind use
    // the ordinary run comparison.
    for (const Case& c : std::vector<Case> {
             {"two task runs", false, false, false, false, true, SpatialRunComparisonRequest::kRunScript, true},
             {"two suite runs", true, true, false, false, true, SpatialRunComparisonRequest::kRunScript, false},
             {"a task run and its lighting suite", false, true, true, true, true, SpatialRunComparisonRequest::kLightingScript, false},
             {"a lighting suite and a task run", true, false, false, false, false, nullptr, false},
             {"a task run and a plain suite", false, true, false, false, false, nullptr, false}}) {
        SCOPED_TRACE(c.name);
        // The number gives each row its own archive and output folders, so no files from an
        // earlier row can change the kind of an archive.
        ++number;
        // The baseline gets the variant file only when it is a suite facing a task run, which is
        // the reversed lighting pair.
        const fs::path a = archive("a" + std::to_string(number), c.baselineSuite, c.baselineSuite && !c.candidateSuite);
        const fs::path b = archive("b" + std::to_string(number), c.candidateSuite, c.candidateLighting);
        sheet->chooseComparisonArchive(0, a);
        sheet->chooseComparisonArchive(1, b);
        EXPECT_EQ(sheet->baselineController, "reference");
        EXPECT_EQ(sheet->lightingComparison(), c.lighting);
        EXPECT_EQ(sheet->canCompare(), c.enabled);
        EXPECT_EQ(sheet->compareTitle(), c.lighting ? "Compare Lighting…" : "Verify and Compare…");
        // The lighting hint is shown although the pair can be compared. An ordinary valid pair has
        // no message, and the mismatch text is left for pairs that cannot run.
        EXPECT_EQ(sheet->comparisonMessage(),
            c.lighting ? std::optional<std::string>(SpatialCustomTaskSheetState::kLightingHint)
                : c.enabled ? std::nullopt : std::optional<std::string>(SpatialCustomTaskSheetState::kKindMismatch));
        if (!c.enabled)
            continue;
        const fs::path out = temp.path() / ("cmp" + std::to_string(number));
        dialogs.panelAnswers = {out.string()};
        sheet->compareRuns();
        EXPECT_EQ(dialogs.savePanels.back().proposedName, c.lighting ? "Lighting Comparison" : "Run Comparison");
        EXPECT_EQ(dialogs.savePanels.back().prompt, "Compare");
        EXPECT_EQ(sheet->comparisonOutput, fs::weakly_canonical(out) / "report.html");
        // The sheet remembers both sides as they were at launch, index 0 for the baseline and 1
        // for the candidate, so a later change in the form does not alter them.
        ASSERT_EQ(sheet->comparisonSources.size(), 2u);
        EXPECT_EQ(sheet->comparisonSources[1].archive, b);
        EXPECT_EQ(model->benchmarkStatus(),
            c.lighting ? SpatialRunComparisonRequest::kLightingRunning : SpatialRunComparisonRequest::kRunRunning);
        const json call = lastCall();
        EXPECT_EQ(call["script"], c.script);
        Strings expected {"--baseline", a.string(), "--baseline-controller", "reference", "--candidate", b.string(),
            "--candidate-controller", "reference", "--output", fs::weakly_canonical(out).string()};
        // The flag marks a comparison of two task runs. It is absent for two suites and for
        // lighting, although lighting has a task run as its baseline.
        if (c.singleTask)
            expected.push_back("--single-task");
        EXPECT_EQ(Strings(call["argv"]), expected);
    }

    // One archive on both sides compares only with two controllers; a folder that is no archive empties its row.
    const fs::path same = archive("same", false);
    sheet->chooseComparisonArchive(0, same);
    sheet->chooseComparisonArchive(1, same);
    // Both sides start on `reference`, so this would compare a run with itself.
    EXPECT_FALSE(sheet->canCompare());
    sheet->candidateController = "shortcut";
    EXPECT_TRUE(sheet->canCompare());
    // The folder exists but has no archive files of its own, so the candidate is cleared instead
    // of keeping the earlier choice.
    sheet->chooseComparisonArchive(1, temp.path());
    EXPECT_FALSE(sheet->candidate);
    EXPECT_EQ(sheet->comparisonMessage(), "Candidate requires a completed custom task or suite archive.");
}

TEST_F(SpatialLightingComparisonTest, LoadsTheDifferingTrialsOfItsOwnComparisonOnly)
{
    sheet->setMode(Mode::compare);
    const fs::path out = fs::weakly_canonical(temp.path()) / "cmp";
    // The expected output is set directly, so the list can be tested without launching a tool.
    sheet->comparisonOutput = out / "report.html";
    sheet->comparisonAccess = out;
    const fs::path unrelated = publishComparison("other", json::array({trial("dim", "1")}));
    EXPECT_TRUE(sheet->differingTrials.empty()) << "another run's report is not this comparison's";

    // Three of the seven trials remain. `dim/8` has no difference, `Case-1` is dropped for its
    // case id, and the seeds `12a` and 2^64 are not valid numbers. `+7` is valid and keeps its
    // text, so it stays distinct from `7`.
    publishComparison("cmp", json::array({trial("dim", "7", 3), trial("dim", "8", std::nullopt), trial("Case-1", "1"),
                                 trial("dim", "12a"), trial("dim", "18446744073709551616"), trial("dim", "+7"),
                                 trial("bright", "2")}));
    EXPECT_EQ(identities(), (Strings {"dim/7", "dim/+7", "bright/2"}));
    // With no earlier selection, the first listed trial is selected.
    EXPECT_EQ(sheet->differingTrialID, "dim/7");
    ASSERT_TRUE(sheet->selectedDifferingTrial());
    EXPECT_EQ(sheet->selectedDifferingTrial()->title(), "dim · Seed 7 · Step 3");

    // A reload keeps a selection that is still listed and moves one that is not.
    sheet->differingTrialID = "bright/2";
    writeFile((out / "report.json").string(), json {{"trials", {trial("dim", "7"), trial("bright", "2")}}}.dump());
    // Publishing another path in between makes the next set a real change of value. The file was
    // rewritten, but its path is the same as before.
    model->customTaskReport.set(unrelated);
    scheduler.drain();
    EXPECT_EQ(identities().size(), 3u) << "an unrelated report leaves the last list in place";
    model->customTaskReport.set(out / "report.html");
    scheduler.drain();
    EXPECT_EQ(sheet->differingTrialID, "bright/2");
    // `bright/2` is no longer listed, so the selection falls back to the first trial of the new
    // list.
    writeFile((out / "report.json").string(), json {{"trials", {trial("dim", "9")}}}.dump());
    model->customTaskReport.set(unrelated);
    model->customTaskReport.set(out / "report.html");
    scheduler.drain();
    EXPECT_EQ(sheet->differingTrialID, "dim/9");

    // The 4 MiB bound: a report of exactly the limit is read, one byte more gives an empty list.
    for (const auto& [size, listed] : std::vector<std::pair<size_t, bool>> {{4194304, true}, {4194305, false}}) {
        SCOPED_TRACE(size);
        std::string text = json {{"trials", {trial("dim", "7")}}}.dump();
        // Spaces after a JSON document are allowed, so the padded text still parses and only its
        // size separates the two rows. 4194304 is 4 * 1024 * 1024.
        text.append(size - text.size(), ' ');
        writeFile((out / "report.json").string(), text);
        model->customTaskReport.set(unrelated);
        model->customTaskReport.set(out / "report.html");
        scheduler.drain();
        EXPECT_EQ(sheet->differingTrials.size(), listed ? 1u : 0u);
        // An empty list also clears the selection, so no id of a trial that cannot be shown is
        // left behind.
        EXPECT_EQ(sheet->differingTrialID, listed ? "dim/7" : "");
    }
}

TEST_F(SpatialLightingComparisonTest, InspectingASideOpensItsDecisionOrItsTrialPage)
{
    const fs::path a = archive("a", true);
    const fs::path b = archive("b", true);
    sheet->chooseComparisonArchive(0, a);
    sheet->chooseComparisonArchive(1, b);
    sheet->setMode(Mode::compare);
    dialogs.panelAnswers = {(temp.path() / "cmp").string()};
    sheet->compareRuns();
    // The result is not needed; the call waits until the launched tool has finished, so the report
    // published next is not overtaken by the end of the run.
    lastCall();
    // The folder has the name chosen in the panel, so the sheet accepts the report as its own. The
    // step 4 is used again in the decision checks at the end.
    publishComparison("cmp", json::array({trial("dim", "7", 4)}));
    ASSERT_TRUE(sheet->showsFirstDifference());

    std::vector<fs::path> opened;
    sheet->openFile = [&](const fs::path& file) {
        opened.push_back(file);
        return true;
    };
    // Side 1 is the candidate, and false asks for the trial page. Its path is made from the
    // archive, the case, the side's controller and the seed.
    sheet->inspectDecision(1, false);
    EXPECT_EQ(opened, (std::vector<fs::path> {b / "cases" / "dim" / "trials" / "reference" / "7" / "trial.html"}));
    // There are only sides 0 and 1, so an index past them leaves the decision unset.
    sheet->inspectDecision(2, true);
    EXPECT_FALSE(sheet->decision);
    sheet->inspectDecision(0, true);
    ASSERT_TRUE(sheet->decision);
    // In a suite the decision's archive is the folder of the single case, while access stays with
    // the whole run folder that was chosen.
    EXPECT_EQ(sheet->decision->archive, a / "cases" / "dim");
    EXPECT_EQ(sheet->decision->access, a);
    EXPECT_EQ(sheet->decision->controller, "reference");
    EXPECT_EQ(sheet->decision->seed, "7");
    EXPECT_EQ(sheet->decision->step, 4);
    // Opening a decision also moves the sheet to the mode that shows it, so the test has to switch
    // back before it looks at the comparison again.
    EXPECT_EQ(sheet->mode, Mode::alternate);

    // Another candidate controller hides the section until the pair is compared again.
    sheet->setMode(Mode::compare);
    EXPECT_TRUE(sheet->showsFirstDifference());
    // The sources kept at launch name `reference` for this side. The trials listed no longer
    // belong to the pair in the form, so they are hidden.
    sheet->candidateController = "shortcut";
    EXPECT_FALSE(sheet->showsFirstDifference());
}

} // namespace
} // namespace Solvarin::Testing
