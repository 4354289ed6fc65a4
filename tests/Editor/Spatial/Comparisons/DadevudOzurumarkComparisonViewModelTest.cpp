/*
 * Checks how two recorded benchmark runs are compared and how the outcome is presented. The card
 * tests build a comparison by hand and read the text, colours and buttons that CardModel::of
 * derives from it. The sheet tests drive the run sheet's compare side over a model whose tools are
 * a fake script, so choosing a folder really launches a process, and the script's log shows what
 * arguments it got. Such a test has to wait with finishLaunch() before it looks at the model or at
 * the log.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Spatial/Comparisons/DadevudOzurumarkComparisonViewModel.h"
#include "Spatial/Benchmarks/DadevudOzurumarkRunSheetState.h"
#include "Spatial/Tools/SpatialToolLaunch.h"

#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
namespace fs = std::filesystem;

namespace {

using CardModel = DadevudOzurumarkComparisonViewModel;
using CompareSheet = DadevudOzurumarkRunSheetState;
using CompareMode = DadevudOzurumarkRunSheetState::ComparisonMode;
using CompareReport = DadevudOzurumarkComparison::Report;

// Only gains and regressions vary between conditions. The fixed numbers differ enough to show
// which one lands where: 7 matched of 8, then 3 and 4 successes of those 7, and 1 error at the
// end.
CompareReport::Totals cardTotals(int64_t gain, int64_t regression)
{
    return {8, 7, 3, 4, gain, regression, 1};
}

/// A comparison of two trials in `folder`, with an optional method mode and evidence bundle.
DadevudOzurumarkComparison cardComparison(const fs::path& folder, std::optional<std::string> mode = std::nullopt,
    std::optional<fs::path> bundle = std::nullopt)
{
    DadevudOzurumarkComparison comparison;
    comparison.directory = folder;
    // Both run folders are placed beside the comparison's folder, so a comparison in Cmp names
    // "ref" and "api" in Cmp's parent. The reopening test relies on this.
    comparison.baselineArchive = folder.parent_path() / "ref";
    comparison.candidateArchive = folder.parent_path() / "api";
    comparison.evidenceBundle = std::move(bundle);
    auto& report = comparison.report;
    report.version = 1;
    report.suite = "world-obstacle";
    report.partition = "evaluation";
    // Without a mode the method stays empty, which is a different case from a method with an
    // unfamiliar mode. Both end up with the plain title.
    if (mode)
        report.comparison = CompareReport::Method {*mode};
    // The two runs are opposites on purpose of coverage: the baseline has a median and no
    // endpoint, the candidate an endpoint and no median, so both optional fields are seen present
    // and absent.
    report.baseline = {"qwen-vl.gguf", std::nullopt, 812.4};
    report.candidate = {"gpt-vision", std::string("https://api.example.com:8443/v1/chat/completions"), std::nullopt};
    // Stored in key order: "barrier" before "open", and a third condition after them.
    report.summary = {{"barrier", cardTotals(0, 1)}, {"open", cardTotals(2, 0)}, {"slope", cardTotals(5, 5)}};
    // The first trial has a decision in which the candidate's reply is missing, the second has no
    // decision at all. The seed is text, so the zeros in "0042" must survive.
    report.trials = {
        {"kitchen", "barrier", "17", "gain", CompareReport::Trial::Decision {37, std::string("left"), std::nullopt}},
        {"hall", "hill", "0042", "terminal_before_action", std::nullopt},
    };
    return comparison;
}

TEST(DadevudOzurumarkComparisonCard, TitleAndEvidenceButtonFollowTheBundleThenTheMode)
{
    // A bundle decides the title and the button whatever the mode is. The provider note depends on
    // the mode alone, so it appears for across_api_providers with or without a bundle. The mode is
    // matched exactly, and other capitals make it an ordinary comparison.
    const struct {
        const char* name;
        std::optional<std::string> mode;
        bool bundle;
        const char* title;
        CardModel::EvidenceButton button;
        bool note;
    } cases[] = {
        {"bundle across providers", std::string("across_api_providers"), true, "Verified evidence", CardModel::EvidenceButton::Reveal, true},
        {"bundle matched", std::string("matched_settings"), true, "Verified evidence", CardModel::EvidenceButton::Reveal, false},
        {"across providers", std::string("across_api_providers"), false, "Verified API comparison", CardModel::EvidenceButton::Export, true},
        {"mode in another case", std::string("Across_API_Providers"), false, "Verified comparison", CardModel::EvidenceButton::Export, false},
        {"no method", std::nullopt, false, "Verified comparison", CardModel::EvidenceButton::Export, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // The second argument comes back as exportDisabled, also on cards whose button reveals a
        // bundle.
        const auto card = CardModel::of(
            cardComparison("/cmp/out", item.mode, item.bundle ? std::optional<fs::path>("/bundle") : std::nullopt), true);
        EXPECT_EQ(card.title, item.title);
        EXPECT_EQ(card.evidenceButton, item.button);
        EXPECT_EQ(card.providerNote, item.note);
        EXPECT_TRUE(card.exportDisabled);
    }
    EXPECT_EQ(CardModel::of(cardComparison("/cmp/out"), false).subtitle, "world-obstacle · Evaluation · 2 trials");
    auto shouting = cardComparison("/cmp/out");
    // The partition is retitled word by word, with capitals lowered after the first letter:
    // "DEVELOPMENT set" becomes "Development Set".
    shouting.report.partition = "DEVELOPMENT set";
    EXPECT_EQ(CardModel::of(shouting, false).subtitle, "world-obstacle · Development Set · 2 trials");
}

// The report stores "barrier" ahead of "open", so the order on the card has to come from the
// card's own list of conditions. That fixed list is also why "slope" is left out.
TEST(DadevudOzurumarkComparisonCard, SummaryListsOpenThenObstacleWithColouredCounts)
{
    const auto card = CardModel::of(cardComparison("/cmp/out"), false);
    ASSERT_EQ(card.summary.size(), 2u) << "a third condition is never shown";
    // Success rates are taken over the 7 matched trials, not the 8 in total, hence 3/7 and 4/7.
    const auto& open = card.summary[0];
    EXPECT_EQ(open.condition, "Open");
    EXPECT_EQ(open.matched, "7/8");
    EXPECT_EQ(open.baseline, "3/7");
    EXPECT_EQ(open.candidate, "4/7");
    EXPECT_EQ(open.gains, "2");
    // A count is coloured only when it is above zero. The 2 gains here get the success colour, and
    // the 0 regressions stay in the foreground colour; the obstacle row below shows the reverse,
    // with 1 regression in orange.
    EXPECT_EQ(open.gainsColour, DadevudOzurumarkColour::success());
    EXPECT_EQ(open.regressions, "0");
    EXPECT_EQ(open.regressionsColour, DadevudOzurumarkColour::foreground());
    EXPECT_EQ(open.errors, "1");
    const auto& obstacle = card.summary[1];
    EXPECT_EQ(obstacle.condition, "Obstacle");
    EXPECT_EQ(obstacle.gainsColour, DadevudOzurumarkColour::foreground());
    EXPECT_EQ(obstacle.regressions, "1");
    EXPECT_EQ(obstacle.regressionsColour, DadevudOzurumarkColour::orange());

    // A condition the report lacks gets no row, rather than a row of zeros.
    auto openOnly = cardComparison("/cmp/out");
    openOnly.report.summary.erase("barrier");
    EXPECT_EQ(CardModel::of(openOnly, false).summary.size(), 1u);
}

TEST(DadevudOzurumarkComparisonCard, TrialRowsAndRunLabelsAreTheReportsFieldsAsText)
{
    const auto card = CardModel::of(cardComparison("/cmp/out"), false);
    ASSERT_EQ(card.trials.size(), 2u);
    EXPECT_EQ(card.trials[0].scenario, "kitchen · Obstacle");
    EXPECT_EQ(card.trials[0].pair, "kitchen");
    EXPECT_EQ(card.trials[0].outcome, "Improved");
    // The decision joins the baseline's answer, the candidate's answer and the tick. The candidate
    // gave none, so "No reply" fills its place.
    EXPECT_EQ(card.trials[0].decision, "left → No reply · tick 37");
    EXPECT_FALSE(card.trials[0].noDecision);
    EXPECT_EQ(card.trials[1].scenario, "hall · Obstacle") << "every condition but open is the obstacle";
    EXPECT_EQ(card.trials[1].seed, "0042");
    // The dash is display text, so noDecision carries the same fact for code that must not compare
    // strings.
    EXPECT_EQ(card.trials[1].decision, "—");
    EXPECT_TRUE(card.trials[1].noDecision);

    EXPECT_EQ(card.baseline.model, "qwen-vl.gguf");
    // The median is rounded to whole milliseconds, 812.4 to 812.
    EXPECT_EQ(card.baseline.median, std::string("Median 812 ms"));
    EXPECT_FALSE(card.baseline.host);
    // The host drops the scheme, port and path to stay short, while the endpoint keeps the full
    // address.
    EXPECT_EQ(card.candidate.host, std::string("api.example.com"));
    EXPECT_EQ(card.candidate.endpoint, "https://api.example.com:8443/v1/chat/completions");
    EXPECT_FALSE(card.candidate.median);

    const std::pair<const char*, std::optional<std::string>> endpoints[] = {
        {"https://user@models.example.org/v1?x=1", std::string("models.example.org")},
        {"http://[::1]:8080/v1", std::string("::1")},
        {"not a url", std::nullopt},
        {"api.example.com/v1", std::nullopt},
        {"mailto:someone@example.com", std::nullopt},
        {"file:///tmp/report", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& [endpoint, host] : endpoints)
        EXPECT_EQ(CardModel::endpointHost(endpoint), host) << endpoint;
}

// The choice of button depends on the disk at the moment the card is built. The test therefore
// builds a second card after writing report.html, since the first one would keep pointing at
// report.md.
TEST(DadevudOzurumarkComparisonCard, OpensTheReportPageOnlyWhenItExists)
{
    TempFolder temp;
    const fs::path folder = temp.path() / "cmp";
    fs::create_directories(folder);
    auto card = CardModel::of(cardComparison(folder), false);
    EXPECT_EQ(card.reportButton, CardModel::ReportButton::Reveal);
    EXPECT_EQ(card.report, folder / "report.md") << "revealed whether or not it exists";
    writeFile((folder / "report.html").string(), "<html></html>");
    card = CardModel::of(cardComparison(folder), false);
    EXPECT_EQ(card.reportButton, CardModel::ReportButton::Open);
    EXPECT_EQ(card.report, folder / "report.html");
}

/// The Compare Runs state over a workbench whose comparison and evidence tools are the fake benchmark tool.
struct DadevudOzurumarkComparisonModeTest : SpatialWorkbenchFixture {
    // The fake tool is told to write here, one JSON object per line for each time it is started.
    fs::path log;
    fs::path suite;
    fs::path baseline;
    fs::path candidate;
    // Held by pointer because the log's path is known only once the temporary folder can be used,
    // in SetUp.
    std::unique_ptr<ScopedEnv> logVariable;
    std::unique_ptr<ScopedEnv> modeVariable;

    void SetUp() override
    {
        // The base builds a model of its own first. It is replaced further down by one that finds
        // its tools under a private root.
        SpatialWorkbenchFixture::SetUp();
        const fs::path root = temp.path() / "root";
        const fs::path tools = root / SpatialToolLaunch::kToolFolder;
        fs::create_directories(tools);
        // The same fake script is copied under both tool names, so comparing and collecting
        // evidence each start it without touching the real tools.
        for (const char* name : {SpatialWorkbenchModel::kBenchmarkCompareScript, SpatialWorkbenchModel::kBenchmarkEvidenceScript})
            fs::copy_file(fs::path(SOLVARIN_SOURCE_ROOT) / "tests/fixtures/spatial_tools/fake_benchmark_tool.py", tools / name);
        // The library is an empty file: the test supplies its path, not its content.
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        log = temp.path() / "invocations.jsonl";
        // Both variables are in place before a tool can be launched, as the script is steered
        // through them.
        logVariable = std::make_unique<ScopedEnv>("FAKE_BENCH_LOG", log.c_str());
        modeVariable = std::make_unique<ScopedEnv>("FAKE_BENCH_MODE", "ok");
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {toolState, root, std::nullopt}, &dialogs);
        // The project given to the base fixture's model doesn't carry over to the new one, so it
        // is set again.
        model->useProject(project);
        suite = temp.path() / "Bench" / "suite.json";
        writeFile(suite.string(), "{}");
        baseline = temp.path() / "Runs" / "ref";
        candidate = temp.path() / "Runs" / "api";
        fs::create_directories(baseline);
        fs::create_directories(candidate);
    }
    // Waits for the running tool, then drains the scheduler so that handlers of its result have
    // finished too. Call it after a launch: with nothing in progress the wait ends at once. A
    // failed ASSERT leaves this function but not the test that called it, which goes on to its own
    // checks.
    void finishLaunch()
    {
        ASSERT_TRUE(scheduler.pumpUntil([&] {
            scheduler.runBackground();
            return !model->benchmarkInProgress();
        })) << "the comparison tool never finished";
        scheduler.drain();
    }
    // Returns the argument list of each launch so far. If no tool has run there is no log, the
    // stream fails to open and the list is empty, so an empty list means nothing was started.
    std::vector<std::vector<std::string>> calls() const
    {
        std::vector<std::vector<std::string>> lines;
        std::ifstream stream(log);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(nlohmann::json::parse(line)["argv"].get<std::vector<std::string>>());
        return lines;
    }
    // Queues an answer for a coming panel. When nothing is queued the panel counts as cancelled,
    // which the comparison test uses.
    void answer(const fs::path& path) { dialogs.panelAnswers.push_back(path.string()); }
};

TEST_F(DadevudOzurumarkComparisonModeTest, CompareRunsNeedsASuiteAndBothRunsAndPassesTheMode)
{
    CompareSheet sheet(*model);
    // Both runs are picked before a suite, to show first that they are not enough, and then that
    // choosing a suite throws them away. In the sheet the suite has to come first.
    answer(baseline);
    sheet.chooseBaseline(dialogs);
    answer(candidate);
    sheet.chooseCandidate(dialogs);
    ASSERT_EQ(dialogs.openPanels.size(), 2u);
    EXPECT_EQ(dialogs.openPanels[0].message, "Choose the baseline model run folder.");
    EXPECT_EQ(dialogs.openPanels[1].message, "Choose the candidate model run folder.");
    EXPECT_EQ(dialogs.openPanels[1].prompt, "Select");
    EXPECT_FALSE(dialogs.openPanels[1].canChooseFiles);
    EXPECT_FALSE(sheet.canCompare()) << "no suite";
    EXPECT_EQ(CompareSheet::runText(sheet.candidate), "api");

    answer(suite);
    sheet.chooseSuite(dialogs);
    EXPECT_FALSE(sheet.baseline) << "a new suite drops both runs";
    EXPECT_FALSE(sheet.candidate);
    EXPECT_EQ(CompareSheet::runText(sheet.baseline), "No file selected");

    // Set directly instead of through panels, because the handlers were covered above.
    sheet.baseline = baseline;
    sheet.candidate = candidate;
    ASSERT_TRUE(sheet.canCompare());
    sheet.chooseComparisonOutput(dialogs); // cancelled panel
    EXPECT_TRUE(calls().empty());
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "Spatial Model Comparison");
    EXPECT_EQ(dialogs.savePanels[0].prompt, "Compare");
    EXPECT_EQ(dialogs.savePanels[0].message, "Choose a new folder for the comparison reports.");
    // The mode is read when the comparison starts, and for API providers it shows up as the last
    // argument of the tool.
    sheet.comparisonMode = CompareMode::APIProviders;
    answer(temp.path() / "Cmp");
    sheet.chooseComparisonOutput(dialogs);
    finishLaunch();
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].back(), "--across-api-providers");
    ASSERT_TRUE(model->benchmarkComparison());

    // Evidence of the shown comparison goes to a new folder.
    answer(temp.path() / "Evidence");
    // The evidence step works on the comparison already in the model and adds the chosen folder to
    // it as its bundle, once the second launch has finished.
    sheet.chooseEvidenceOutput(dialogs, *model->benchmarkComparison());
    EXPECT_EQ(dialogs.savePanels.back().proposedName, "Spatial Benchmark Evidence");
    EXPECT_EQ(dialogs.savePanels.back().prompt, "Export");
    EXPECT_EQ(dialogs.savePanels.back().message, "Choose a new folder for the suite, run records and verified comparison.");
    finishLaunch();
    EXPECT_EQ(model->benchmarkComparison()->evidenceBundle, temp.path() / "Evidence");

    // A new candidate drops the model's comparison.
    answer(baseline);
    // The candidate is now the same folder as the baseline. That first drops the old comparison,
    // and then makes the model refuse the next one, whatever output folder is given.
    sheet.chooseCandidate(dialogs);
    EXPECT_FALSE(model->benchmarkComparison());
    EXPECT_EQ(model->benchmarkStatus(), "Select the two recorded runs and compare matched trials.");
    answer(baseline);
    sheet.chooseComparisonOutput(dialogs);
    EXPECT_EQ(model->benchmarkStatus(), "Choose two different run folders.");
}

// A comparison without evidence is shown when both runs are chosen and its method fits the
// selected mode. One with a bundle needs neither. The comparison is put straight into the model,
// so no tool runs.
TEST_F(DadevudOzurumarkComparisonModeTest, ShowsAComparisonThatFitsTheModeOrCarriesEvidence)
{
    CompareSheet sheet(*model);
    sheet.mode = CompareSheet::Mode::Compare;
    EXPECT_FALSE(sheet.shownComparison());
    EXPECT_EQ(sheet.resultsArea().empty->first, "Compare two recorded runs");
    model->benchmarkComparison.set(cardComparison(temp.path() / "Cmp", std::string("across_api_providers")));
    EXPECT_FALSE(sheet.shownComparison()) << "no runs chosen";
    // These folders are not the ones named in the comparison, which lie directly in the temporary
    // folder. It is still shown later, so what counts here is that both runs are chosen.
    sheet.baseline = baseline;
    sheet.candidate = candidate;
    EXPECT_FALSE(sheet.shownComparison()) << "an API comparison under Matched Settings";
    sheet.comparisonMode = CompareMode::APIProviders;
    EXPECT_TRUE(sheet.shownComparison());
    sheet.comparisonMode = CompareMode::MatchedSettings;
    EXPECT_FALSE(sheet.shownComparison()) << "switching back hides it again";
    EXPECT_TRUE(model->benchmarkComparison()) << "the mode never changes the model";

    // The runs are cleared so that the bundle is the one reason left for showing the comparison.
    sheet.baseline.reset();
    sheet.candidate.reset();
    model->benchmarkComparison.set(
        cardComparison(temp.path() / "Cmp", std::string("across_api_providers"), temp.path() / "Bundle"));
    for (const auto mode : {CompareMode::MatchedSettings, CompareMode::APIProviders}) {
        sheet.comparisonMode = mode;
        EXPECT_TRUE(sheet.shownComparison()) << "evidence shows in every mode, without runs";
    }
    sheet.comparisonMode = CompareMode::APIProviders;
    // The placeholder text follows the mode and is filled in even while shownComparison() has a
    // value, so its presence does not mean there is nothing to show.
    EXPECT_EQ(sheet.resultsArea().empty->first, "Compare two API providers");
}

TEST_F(DadevudOzurumarkComparisonModeTest, HandlersFollowTheModelsResultAndComparison)
{
    DadevudOzurumarkResult result;
    result.archive = temp.path() / "Runs" / "Reference Run";
    result.isReferenceOnly = true;
    // A reference result is a natural baseline: switching to Compare fills an empty baseline with
    // its archive and leaves the candidate for the user to pick.
    model->benchmarkResult.set(result);
    CompareSheet sheet(*model);
    sheet.appear();
    EXPECT_EQ(sheet.mode, CompareSheet::Mode::Run) << "no comparison: the sheet opens in Run Model";
    sheet.setMode(CompareSheet::Mode::Compare);
    EXPECT_EQ(sheet.baseline, result.archive);
    EXPECT_FALSE(sheet.candidate);
    sheet.baseline = baseline;
    // Going to Run and back would fill the baseline again if the handler did not check for an
    // existing choice.
    sheet.setMode(CompareSheet::Mode::Run);
    sheet.setMode(CompareSheet::Mode::Compare);
    EXPECT_EQ(sheet.baseline, baseline) << "a chosen baseline stays";

    // A verified bundle sets the mode that fits it, and nothing else.
    sheet.candidate = candidate;
    model->benchmarkComparison.set(
        cardComparison(temp.path() / "Cmp", std::string("across_api_providers"), temp.path() / "Bundle"));
    // The argument is the bundle from before the change. From none to "Bundle" is a change, so the
    // mode follows the comparison. Passing the same bundle next time leaves a mode set by hand
    // alone.
    sheet.comparisonChanged(std::nullopt);
    EXPECT_EQ(sheet.comparisonMode, CompareMode::APIProviders);
    EXPECT_EQ(sheet.baseline, baseline);
    sheet.comparisonMode = CompareMode::MatchedSettings;
    sheet.comparisonChanged(temp.path() / "Bundle");
    EXPECT_EQ(sheet.comparisonMode, CompareMode::MatchedSettings) << "the same bundle is no change";

    // Opening again with a comparison restores its runs and mode.
    CompareSheet reopened(*model);
    // With a comparison in the model, appear() opens on Compare and takes the runs from the
    // comparison, not from the first sheet. The comparison sits in Cmp, so they are "ref" and
    // "api" beside it.
    reopened.appear();
    EXPECT_EQ(reopened.mode, CompareSheet::Mode::Compare);
    EXPECT_EQ(reopened.baseline, temp.path() / "ref");
    EXPECT_EQ(reopened.candidate, temp.path() / "api");
    EXPECT_EQ(reopened.comparisonMode, CompareMode::APIProviders);

    answer(temp.path() / "Other Bundle");
    reopened.verifyEvidence(dialogs);
    // Verifying launches the tool as well. The wait lets it finish before the fixture is torn
    // down, although only the panel's text is checked.
    finishLaunch();
    EXPECT_EQ(dialogs.openPanels.back().message, "Choose the folder containing evidence.json.");
    EXPECT_EQ(dialogs.openPanels.back().prompt, "Verify");
}

} // namespace
