/*
 * Drives the custom-task sheet state over a real workbench and checks what it offers: which
 * selections can run, the titles it shows, and the recoveries after a controller error. Tests
 * assign the public fields directly and then read the derived answers, calling changed() where the
 * sheet has to notice an edit. Bundles and reports are read through the scheduler, so their
 * contents count after a drain. The sheet refers to the fixture's model and is therefore a local
 * of each test, gone before TearDown resets the model.
 */
#include "Spatial/Tasks/SpatialCustomTaskSheetState.h"

#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace Solvarin::Testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Mode = SpatialCustomTaskSheetState::Mode;

struct SpatialCustomTaskSheetTest : SpatialWorkbenchFixture {
    // Shows the sheet and drains the reads this starts, so a test begins with the schedule of an
    // already chosen bundle loaded.
    std::unique_ptr<SpatialCustomTaskSheetState> open()
    {
        auto sheet = std::make_unique<SpatialCustomTaskSheetState>(*model, settings, scheduler, &dialogs);
        sheet->shown();
        scheduler.drain();
        return sheet;
    }
    /// A bundle whose `task.json` is a whole action contract unless `fields` replaces everything after the
    /// seeds.
    fs::path task(const std::string& name, const std::string& seeds = "[3, 5, 8]",
        const std::string& fields
        = R"(, "max_steps": 8, "actions": {"wait": {"description": "Wait", "parameters": {}}})")
    {
        // Both parts are pasted in as raw JSON, so a test can write a schedule or contract the
        // reader refuses. `fields` has to bring its own leading comma, or be empty.
        writeFile(
            (temp.path() / name / "task.json").string(), R"({"id": "t", "seeds": )" + seeds + fields + "}");
        return temp.path() / name;
    }
    fs::path suite(const std::string& name)
    {
        // Case "a" has no development seeds and "b" has both kinds, so the partition decides which
        // cases can be selected.
        writeFile((temp.path() / name / "suite.json").string(),
            R"({"cases": [{"id": "a", "development": [], "evaluation": [1]}, {"id": "b", "development": [2], "evaluation": [3]}]})");
        return temp.path() / name;
    }
    static SpatialInstructionModel ready(SpatialModelAPIProvider provider = SpatialModelAPIProvider::Custom)
    {
        auto entry = SpatialInstructionModel::make(provider);
        entry.modelID = "fake-1";
        entry.customEndpoint = "http://127.0.0.1:9/v1/chat/completions";
        // A custom endpoint is complete without a token; a built-in provider is not and gets one.
        entry.token = provider == SpatialModelAPIProvider::Custom ? "" : "sk-1";
        return entry;
    }
};

TEST_F(SpatialCustomTaskSheetTest, OpensAtItsInitialValuesAndKeepsOnlyTheHDReplaySwitch)
{
    auto sheet = open();
    EXPECT_EQ(sheet->mode, Mode::run);
    EXPECT_EQ(sheet->partition, SpatialCustomTaskPartition::development);
    ASSERT_EQ(sheet->controllers.size(), 1u);
    EXPECT_EQ(sheet->controllers[0].provider, SpatialModelAPIProvider::OpenAI);
    EXPECT_TRUE(sheet->controllers[0].modelID.empty() && sheet->controllers[0].token.empty());
    EXPECT_EQ(sheet->trialJobs, 1);
    EXPECT_TRUE(sheet->pilotOnly);
    EXPECT_FALSE(sheet->chosenSeed);
    EXPECT_EQ(sheet->lightingMinimum, 0.35);
    EXPECT_EQ(sheet->lightingMaximum, 1.35);
    EXPECT_EQ(sheet->lightingSeed, "42");
    EXPECT_EQ(sheet->lightingDevelopment, 2);
    EXPECT_EQ(sheet->lightingEvaluation, 2);
    EXPECT_FALSE(sheet->showLog);
    EXPECT_FALSE(sheet->autoExportHD());

    sheet->setAutoExportHD(true);
    sheet->mode = Mode::compare;
    sheet->controllers = {ready(SpatialModelAPIProvider::OpenAI), ready()};
    // Closing wipes the tokens but leaves the entries and their model names in place.
    sheet->closed();
    EXPECT_EQ(sheet->controllers.size(), 2u);
    EXPECT_EQ(sheet->controllers[0].token, "");
    EXPECT_EQ(sheet->controllers[0].modelID, "fake-1");
    // The first state is destroyed, so what the next one still knows must come from the settings.
    sheet.reset();

    auto again = open();
    EXPECT_TRUE(again->autoExportHD());
    EXPECT_EQ(settings.boolValue(SpatialCustomTaskSheetState::kAutoExportHDKey), true);
    EXPECT_EQ(again->mode, Mode::run);
    EXPECT_EQ(again->controllers.size(), 1u);
}

TEST_F(SpatialCustomTaskSheetTest, ModesComeOnlyFromTheirSixRawValues)
{
    std::vector<std::string> names;
    // Names and modes must convert both ways, and the list fixes the order as well as the
    // spelling.
    for (Mode mode : SpatialCustomTaskSheetState::allModes()) {
        names.push_back(SpatialCustomTaskSheetState::rawValue(mode));
        EXPECT_EQ(SpatialCustomTaskSheetState::modeNamed(names.back()), mode);
    }
    EXPECT_EQ(names, (std::vector<std::string> {"Run Tasks", "Playtest", "Lighting Variants", "Compare Runs",
                         "Alternate Action", "Export Dataset"}));
    // Matching is exact: letter case, a trailing space and empty text all lead to no mode.
    for (const char* other : {"run", "Run tasks", "Run Tasks ", ""})
        EXPECT_FALSE(SpatialCustomTaskSheetState::modeNamed(other)) << other;
}

TEST_F(SpatialCustomTaskSheetTest, SelectionRulesForTasksAndSuites)
{
    // Set before the sheet opens, so the sheet starts with this bundle chosen.
    model->createdCustomTask.set(task("created"));
    auto sheet = open();
    EXPECT_EQ(sheet->bundle, temp.path() / "created");
    EXPECT_EQ(sheet->taskSeeds(), (std::vector<uint64_t> {3, 5, 8}));
    sheet->controllers = {ready()};
    sheet->changed();
    EXPECT_TRUE(sheet->canRunSelection());
    EXPECT_EQ(sheet->runTitle(), "Run Pilot…");

    // A chosen seed outside the schedule falls back to the first; the whole schedule has no pilot seed.
    sheet->chosenSeed = 5;
    EXPECT_EQ(sheet->pilotSeed(), 5u);
    sheet->chosenSeed = 4;
    EXPECT_EQ(sheet->pilotSeed(), 3u);
    sheet->pilotOnly = false;
    EXPECT_FALSE(sheet->pilotSeed());
    EXPECT_EQ(sheet->runTitle(), "Run Task…");

    // Another bundle has no seeds until its own schedule is read.
    sheet->setBundle(task("other", "[9]"));
    EXPECT_TRUE(sheet->taskSeeds().empty());
    EXPECT_FALSE(sheet->canRunSelection());
    scheduler.drain();
    EXPECT_EQ(sheet->taskSeeds(), (std::vector<uint64_t> {9}));

    // A task.json the contract reader refuses gives no seeds, so the pilot cannot run; its neighbours past
    // the step bounds are read.
    struct Refusal {
        const char* name;
        const char* seeds;
        // A null pointer selects the default contract of task(), whereas an empty string leaves
        // the contract out.
        const char* fields;
        bool read;
    };
    // Shared by the four step-bound rows, so they differ in max_steps alone: 1 and 256 are read, 0
    // and 257 are refused.
    const char* wait = R"("actions": {"wait": {"description": "Wait", "parameters": {}}})";
    const std::string one = std::string(R"(, "max_steps": 1, )") + wait,
                      top = std::string(R"(, "max_steps": 256, )") + wait,
                      none = std::string(R"(, "max_steps": 0, )") + wait,
                      over = std::string(R"(, "max_steps": 257, )") + wait;
    // The c_str() pointers stay valid because the strings above live as long as this array.
    const Refusal refusals[]
        = {{"duplicate seeds", "[1, 1]", nullptr, false}, {"no contract fields", "[1, 2]", "", false},
            {"empty actions", "[1, 2]", R"(, "max_steps": 8, "actions": {})", false},
            {"max_steps 0", "[1, 2]", none.c_str(), false}, {"max_steps 257", "[1, 2]", over.c_str(), false},
            {"max_steps 1", "[1, 2]", one.c_str(), true}, {"max_steps 256", "[1, 2]", top.c_str(), true}};
    // Switched back on because it was turned off above; a pilot needs a first seed, so an empty
    // schedule blocks the run.
    sheet->pilotOnly = true;
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // A default argument applies only when the argument is left out, hence the two calls.
        sheet->setBundle(r.fields ? task(r.name, r.seeds, r.fields) : task(r.name, r.seeds));
        scheduler.drain();
        // A refused contract gives no seeds even where the seed list itself is well formed, as in
        // the max_steps 0 row with [1, 2].
        EXPECT_EQ(sheet->taskSeeds(), r.read ? (std::vector<uint64_t> {1, 2}) : std::vector<uint64_t> {});
        EXPECT_EQ(sheet->runTitle(), "Run Pilot…");
        EXPECT_EQ(sheet->canRunSelection(), r.read);
    }

    sheet->setBundle(suite("suite"));
    // A suite runs as a whole: even with this switch on there is no pilot seed, and the title
    // names the suite.
    sheet->pilotOnly = true;
    scheduler.drain();
    EXPECT_TRUE(sheet->suiteSelected());
    EXPECT_FALSE(sheet->pilotSeed());
    EXPECT_TRUE(sheet->canRunSelection());
    EXPECT_EQ(sheet->runTitle(), "Run Suite…");
    sheet->probeCaseID = "a";
    // The chosen "a" has no development seeds, so "b" takes its place. The choice itself is kept
    // and holds again once the partition is evaluation.
    EXPECT_EQ(sheet->selectedProbeCase(), "b");
    sheet->partition = SpatialCustomTaskPartition::evaluation;
    EXPECT_EQ(sheet->selectedProbeCase(), "a");

    // An incomplete entry blocks; a built-in provider needs a token, a single space counts.
    auto blank = ready(SpatialModelAPIProvider::OpenAI);
    // A model name of blanks alone counts as missing, unlike the token of one space below.
    blank.modelID = "  ";
    sheet->controllers = {blank};
    EXPECT_FALSE(sheet->canRunSelection());
    auto spaced = ready(SpatialModelAPIProvider::OpenAI);
    spaced.token = " ";
    sheet->controllers = {spaced};
    EXPECT_TRUE(sheet->canRunSelection());
    auto clear = ready();
    // Plain http to a host other than this machine, combined with a token, blocks the run; the
    // token would travel unencrypted.
    clear.customEndpoint = "http://192.0.2.7/v1/chat/completions";
    clear.token = "sk-1";
    sheet->controllers = {clear};
    EXPECT_FALSE(sheet->canRunSelection());
}

TEST_F(SpatialCustomTaskSheetTest, ModelEntriesStopAtSixteenAndAProviderChangeClearsTheEntry)
{
    auto sheet = open();
    EXPECT_FALSE(sheet->canRemoveModel());
    // The sheet opens with one entry, so 15 of the 20 calls add one and the rest do nothing.
    for (int i = 0; i < 20; ++i)
        sheet->addModel();
    EXPECT_EQ(sheet->controllers.size(), 16u);
    EXPECT_FALSE(sheet->canAddModel());
    sheet->removeModel(sheet->controllers[3].id);
    EXPECT_EQ(sheet->controllers.size(), 15u);

    // A reference into the vector, read again after setProvider(), which therefore has to change
    // the entry in place.
    auto& entry = sheet->controllers[0];
    entry = ready();
    entry.token = "sk-1";
    entry.useActionSchema = true;
    sheet->setProvider(0, SpatialModelAPIProvider::OpenAI);
    EXPECT_EQ(entry.token, "");
    EXPECT_EQ(entry.modelID, "");
    EXPECT_FALSE(entry.useActionSchema);
    // The endpoint survives the change, while the model name, token and schema switch belong to
    // the old provider and are cleared.
    EXPECT_EQ(entry.customEndpoint, "http://127.0.0.1:9/v1/chat/completions");
}

TEST_F(SpatialCustomTaskSheetTest, AnyChangeOfTheSelectionDiscardsAShownModelCheck)
{
    model->createdCustomTask.set(suite("suite"));
    auto sheet = open();
    const SpatialCustomModelProbe probe {1, "t", "1", "{}", {{"model-1", "{}", 1.0, std::nullopt}}};
    // The changes build on one another, as the sheet is not reset between them; each must differ
    // from the selection before it.
    std::vector<std::function<void()>> changes {
        [&] { sheet->partition = SpatialCustomTaskPartition::evaluation; },
        [&] { sheet->probeCaseID = "a"; },
        [&] { sheet->controllers[0].modelID = "other"; },
        [&] { sheet->addModel(); },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        model->customModelProbe.set(probe);
        // With the selection untouched, changed() must keep the check. It has to compare with the
        // selection it last saw, not discard on every call.
        sheet->changed();
        EXPECT_TRUE(model->customModelProbe());
        changes[i]();
        sheet->changed();
        EXPECT_FALSE(model->customModelProbe());
    }
}

TEST_F(SpatialCustomTaskSheetTest, RunAsksForANewFolderOutsideTheBundle)
{
    model->createdCustomTask.set(task("dispatch"));
    auto sheet = open();
    sheet->controllers = {ready()};
    sheet->setAutoExportHD(true);
    // One answer per run() call, in order: cancelled, a folder inside the bundle, and a new folder
    // beside it.
    dialogs.panelAnswers = {std::nullopt, (temp.path() / "dispatch" / "out").string(), (temp.path() / "run").string()};
    sheet->run();
    ASSERT_EQ(dialogs.savePanels.size(), 1u);
    // The pilot seed is 3, the first of the default schedule [3, 5, 8].
    EXPECT_EQ(dialogs.savePanels[0].proposedName, "dispatch Pilot 3");
    EXPECT_EQ(dialogs.savePanels[0].prompt, "Run");
    // A cancelled panel must leave no report waiting for its HD export.
    EXPECT_FALSE(sheet->pendingHDReport);
    sheet->run();
    EXPECT_EQ(model->benchmarkStatus(), SpatialToolLaunch::kOutputRefused);
    sheet->run();
    // The output does not exist yet, so the expected path makes the temporary folder canonical and
    // appends the rest. The report is noted although the launch then stops.
    EXPECT_EQ(sheet->pendingHDReport, fs::weakly_canonical(temp.path()) / "run" / "report.html");
    // The fixture has no runtime libraries, so the launch itself stops at its check.
    EXPECT_EQ(model->benchmarkStatus(), SpatialToolLaunch::kMissingTools);
}

TEST_F(SpatialCustomTaskSheetTest, TheLastRunsControllerErrorOffersItsRecoveries)
{
    auto sheet = open();
    sheet->controllers = {ready(), ready()};
    const fs::path run = temp.path() / "run";
    writeFile((run / "manifest.json").string(), "{}");
    // Writes a report with one failed task and one controller error, then announces it. The sheet
    // reads the report.json beside the announced report.html, and does so again when the same path
    // is announced with new contents.
    auto publish = [&](json failure, int64_t decisions, const std::string& controller = "model-2") {
        writeFile((run / "report.json").string(),
            json {{"version", 1}, {"task", "t"},
                {"trials", {{{"controller", "model-1"}, {"seed", "4"}, {"decisions", 2}, {"outcome", "task_failure"}},
                               {{"controller", controller}, {"seed", "7"}, {"decisions", decisions}, {"outcome", "policy_error"},
                                   {"controller_failure", failure}}}}}
                .dump());
        model->customTaskReport.set(run / "report.html");
        scheduler.drain();
    };
    // The code is split at the underscore and recased to "Invalid Action", and 12.34 ms is shown
    // as 12.3. Two recorded decisions lead directly up to step 3, so the offline action is
    // offered.
    publish({{"step", 3}, {"code", "invalid_ACTION"}, {"elapsed_ms", 12.34}}, 2);
    ASSERT_TRUE(sheet->controllerError);
    EXPECT_EQ(sheet->controllerErrorTitle(), "Invalid Action");
    EXPECT_EQ(sheet->controllerErrorCaption(), "model-2 · Seed 7 · Decision 3 · 12.3 ms");
    EXPECT_EQ(sheet->controllerError->report, run / "trials/model-2/7/trial.html");
    EXPECT_TRUE(sheet->offersTryActionOffline());
    // "model-2" counts from one and the entry index from zero, so the match is entry 1.
    EXPECT_EQ(sheet->retryEntry(), 1u);
    EXPECT_EQ(sheet->retryTitle(), "Retry From Decision 3…");
    EXPECT_EQ(sheet->inspectTitle(), "Inspect Last Action");
    // The failed decision comes from the first trial, the one that ended in task_failure, not from
    // the controller error.
    EXPECT_EQ(sheet->failedDecision->seed, "4");

    // The entry is still found by its place but is incomplete, so retrying is blocked; once it is
    // removed there is no match at all.
    sheet->controllers[1].modelID = "";
    EXPECT_FALSE(sheet->canRetry());
    sheet->controllers.pop_back();
    EXPECT_FALSE(sheet->retryEntry());

    // 256 decisions do lead up to step 257, but that step lies past the limit of 256, so no
    // offline action is offered.
    publish({{"step", 257}, {"code", "policy_error"}, {"elapsed_ms", 1.0}}, 256, "model-1");
    EXPECT_EQ(sheet->controllerErrorTitle(), "Policy Error");
    EXPECT_FALSE(sheet->offersTryActionOffline());
    EXPECT_EQ(sheet->retryEntry(), 0u);
    // Step 256 is the last one offered. An HTTP status takes precedence over the code in the
    // title.
    publish({{"step", 256}, {"code", "x"}, {"elapsed_ms", 1.0}, {"http_status", 503}}, 255, "model-1");
    EXPECT_EQ(sheet->controllerErrorTitle(), "Endpoint HTTP 503");
    EXPECT_TRUE(sheet->offersTryActionOffline());
    // Step 5 needs four recorded decisions before it; with three the state cannot be reached, so
    // nothing is offered.
    publish({{"step", 5}, {"code", "x"}, {"elapsed_ms", 1.0}}, 3, "model-1");
    EXPECT_FALSE(sheet->offersTryActionOffline());

    const std::string before = model->benchmarkStatus();
    // An empty location is treated like a cancelled panel. The panel was still shown, which is why
    // two are counted after the next retry.
    dialogs.panelAnswers = {std::string()};
    sheet->retry();
    EXPECT_EQ(model->benchmarkStatus(), before) << "a panel that gives no location starts nothing";
    EXPECT_FALSE(model->isBusy());
    dialogs.panelAnswers = {(temp.path() / "retry").string()};
    sheet->retry();
    ASSERT_EQ(dialogs.savePanels.size(), 2u);
    EXPECT_EQ(dialogs.savePanels[1].proposedName, "Retry Seed 7");
    EXPECT_EQ(dialogs.savePanels[1].prompt, "Retry");

    // The report in force is step 5 with three decisions, so the call has no effect and the mode
    // stays as it was.
    sheet->tryActionOffline();
    EXPECT_EQ(sheet->mode, Mode::run);
    publish({{"step", 3}, {"code", "x"}, {"elapsed_ms", 1.0}}, 2, "model-1");
    // An old archive error is planted to show that a successful switch to the alternate mode
    // clears it.
    sheet->archiveError = "refused";
    sheet->tryActionOffline();
    EXPECT_EQ(sheet->mode, Mode::alternate);
    EXPECT_FALSE(sheet->archiveError);
    EXPECT_EQ(sheet->decision->step, 3);
    // Step 3 is where the controller failed, one past the two recorded decisions, so it is not the
    // last recorded action.
    EXPECT_FALSE(sheet->decision->isLastRecordedAction);

    // Withdrawing the report must clear both the controller error and the failed decision taken
    // from it.
    model->customTaskReport.set(std::nullopt);
    scheduler.drain();
    EXPECT_FALSE(sheet->controllerError);
    EXPECT_FALSE(sheet->failedDecision);
}

} // namespace
} // namespace Solvarin::Testing
