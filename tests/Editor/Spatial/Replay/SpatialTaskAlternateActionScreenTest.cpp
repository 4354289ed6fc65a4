/*
 * Drives the alternate action screen over small run archives written to a temporary folder and
 * checks what it then shows, refuses and offers for replay. A test writes an archive, builds a
 * screen with or without a selection, and loads it through open or appeared before touching
 * anything else. Loading fills the steps, the observations and the current step; choosing another
 * step or trial then changes the budget, the titles and the offers that depend on them. Refusals
 * are read from rules.error, while the queued plan sits beside it in rules.plan. Some tests
 * rewrite a JSON file of the archive after the fixture has written it, to reach content the
 * fixture does not produce.
 */
#include "Spatial/Replay/SpatialTaskAlternateActionScreen.h"

#include "Editor/Spatial/SpatialAlternateArchiveFixture.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace Solvarin::Testing {
namespace {

namespace fs = std::filesystem;
using Screen = SpatialTaskAlternateActionScreen;
using Archive = SpatialAlternateArchiveFixture;

// The seed is fixed at 7, so an archive must hold a trial of that controller with seed 7 for the
// selection to find it.
SpatialTaskDecisionSelection alternateScreenSelection(const fs::path& run, const std::string& controller, int64_t step)
{
    return SpatialTaskDecisionSelection {"sel", run, run, controller, "7", step, false};
}

// These archives are written normally; what is refused is the choice of trial or step. A refused
// opening must leave an error and no steps, so nothing can be picked from a trial that did not
// open.
TEST(SpatialTaskAlternateActionScreen, OpeningRefusesWhatCannotBeBranched)
{
    TempFolder temp;
    struct Case {
        const char* name;
        std::vector<Archive::Trial> trials;
        // Without a controller the screen opens with no selection and has to find a trial by
        // itself. The step of such a case is then unused.
        std::optional<std::string> controller;
        int64_t step;
        const char* error;
    };
    // A trial is given as controller, seed and number of recorded decisions. Decisions count from
    // 1, so with three of them steps 1 to 3 exist, and both 5 and 0 give the same error.
    const std::vector<Case> cases {
        {"no decisions", {{"model-a", "7", 0}}, std::nullopt, 1, Screen::kNoBranchable},
        {"missing trial", {{"model-a", "7", 3}}, std::string("model-b"), 1, Screen::kTrialMissing},
        {"past the recorded decisions", {{"model-a", "7", 3}}, std::string("model-a"), 5,
            SpatialTaskAlternateActionState::kNoRecordedAction},
        {"below the first", {{"model-a", "7", 3}}, std::string("model-a"), 0, SpatialTaskAlternateActionState::kNoRecordedAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path run = temp.path() / c.name;
        Archive::write(run, c.trials);
        Screen screen(c.controller ? std::optional(alternateScreenSelection(run, *c.controller, c.step)) : std::nullopt);
        screen.open(run, run, screen.selection);
        EXPECT_EQ(screen.rules.error, std::optional<std::string>(c.error));
        EXPECT_TRUE(screen.steps.empty());
    }
    // This folder is never written, so reading the archive itself fails, before any trial or step
    // is looked for.
    Screen unreadable(std::nullopt);
    unreadable.open(temp.path() / "nowhere", temp.path(), std::nullopt);
    EXPECT_EQ(unreadable.rules.error, std::optional<std::string>(Screen::kArchiveRefused));
    EXPECT_FALSE(unreadable.archive) << "a failure changes nothing but the error";
}

// With no selection the screen picks the trial and step. model-a has no decisions and is passed
// over; model-b has two and then a controller error at decision 3, which becomes an extra last
// step. That step has a frame but no recorded action, so there is nothing to compare a replay
// with.
TEST(SpatialTaskAlternateActionScreen, AnUnansweredControllerErrorOpensOnItsFailureStep)
{
    TempFolder temp;
    const fs::path run = temp.path() / "run";
    Archive::write(run, {{"model-a", "7", 0, "task_failure"}, {"model-b", "7", 2, "policy_error", 3}});
    Screen screen(std::nullopt);
    screen.open(run, run, std::nullopt);
    ASSERT_FALSE(screen.rules.error) << *screen.rules.error;
    ASSERT_EQ(screen.branchableTrials().size(), 1u) << "a trial without decisions is not offered";
    EXPECT_EQ(Screen::trialLabel(*screen.branchableTrials()[0]), "model-b \u00b7 Seed 7 \u00b7 policy error");
    EXPECT_EQ(screen.steps, (std::vector<std::string> {"wait", "wait", "Controller error"}));
    // The two decisions have a frame each, and the third frame is the one the controller failed to
    // answer. Files are numbered from 000, so index 1 below is 001.png.
    EXPECT_EQ(screen.observations.size(), 3u) << "decisions + 1 frames";
    EXPECT_EQ(screen.step, 3);
    EXPECT_TRUE(screen.isUnansweredDecision());
    EXPECT_EQ(screen.replayTitle(), "Test Action Offline\u2026");
    EXPECT_FALSE(screen.showsContinuationToggle());
    EXPECT_FALSE(screen.replaysContinuation()) << "never replays a continuation from an unanswered decision";
    EXPECT_EQ(screen.action, "push") << "the first action name";
    EXPECT_EQ(screen.values.at("force"), "0");
    ASSERT_TRUE(screen.observations[1].image);
    EXPECT_EQ(*screen.observations[1].image, run / "trials/model-b/7/001.png");
    // Moving back to a decision that has a recorded action brings the comparison back.
    screen.chooseStep(1);
    EXPECT_FALSE(screen.isUnansweredDecision());
    EXPECT_EQ(screen.replayTitle(), "Replay and Compare\u2026");
}

// The budget counts the shown decision too: at step 8 of 10, decisions 8, 9 and 10 remain, so 10 -
// 8 + 1 = 3.
TEST(SpatialTaskAlternateActionScreen, PlansKeepToTheBudgetOfTheShownDecision)
{
    TempFolder temp;
    const fs::path run = temp.path() / "run";
    Archive::write(run, {{"model-a", "7", 9}});
    Screen screen(alternateScreenSelection(run, "model-a", 8));
    screen.appeared();
    ASSERT_EQ(screen.step, 8);
    EXPECT_EQ(screen.budget(), 3) << "max_steps 10 at step 8";
    screen.chooseAction("wait");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(screen.queue());
    EXPECT_FALSE(screen.canQueue());
    EXPECT_EQ(screen.planText(), "Queued plan \u00b7 3 / 3 available decisions");
    EXPECT_EQ(screen.replayTitle(), "Run Alternate Plan\u2026");
    // A queued plan is sent as a JSON array. With the plan empty, the input is the single chosen
    // action as a plain object, as checked further down.
    EXPECT_EQ(screen.input(), R"([{"action":"wait","args":{}},{"action":"wait","args":{}},{"action":"wait","args":{}}])");
    EXPECT_EQ(screen.suggestedReplayName(), "Alternate Plan Step 8");
    // At step 9 the budget drops to 2 while three actions stay queued. The plan is not cut short,
    // so replay is blocked until it fits.
    screen.chooseStep(9);
    EXPECT_TRUE(screen.planOverBudget()) << "the plan stays while the budget follows the step";
    EXPECT_FALSE(screen.canReplay());
    // The over-long plan has to go first, or it would block replay and hide whether the single
    // action is accepted.
    screen.rules.plan.clear();
    screen.chooseAction("push");
    screen.values["force"] = "9";
    EXPECT_FALSE(screen.canReplay()) << "an action the contract cannot encode";
    // Values are held as text, and the contract turns "2" into the JSON number 2.
    screen.values["force"] = "2";
    EXPECT_EQ(screen.input(), R"({"action":"push","args":{"force":2}})");

    // A result belongs to the screen when its archive, controller, seed and step match what is
    // shown, and the screen is now at step 9.
    SpatialAlternateActionResult result;
    result.archive = run;
    result.controller = "model-a";
    result.seed = "7";
    result.step = 9;
    EXPECT_TRUE(screen.shows(result));
    result.step = 8;
    EXPECT_FALSE(screen.shows(result)) << "a result of another decision is hidden";
    // The name follows the step of the result, 8, and not the step on screen, 9.
    EXPECT_EQ(Screen::packageName(result), "Branch Decision 8 \u2014 Seed 7");
    // The new selection takes the shown step, although the screen was created with a selection at
    // step 8, and it carries the id passed in.
    const auto selection = screen.replaySelection("fresh");
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->step, 9);
    EXPECT_EQ(selection->id, "fresh");
    EXPECT_EQ(*screen.panelFolder(), temp.path());
}

// Overwrites the trial file with content that may contradict the archive. For one decision it must
// hold exactly one named action and two steps that both have data, the state before the action and
// the one after.
TEST(SpatialTaskAlternateActionScreen, TrialFilesThatDisagreeWithTheArchiveAreRefused)
{
    TempFolder temp;
    struct Case {
        const char* name;
        std::string file;
        bool ok;
    };
    const std::string image = R"("image":"trials/model-a/7/000.png")";
    const std::vector<Case> cases {
        {"matching", R"({"actions":[{"action":"wait"}],"steps":[{"data":{},)" + image + R"(},{"data":{}}]})", true},
        {"one action short", R"({"actions":[],"steps":[{"data":{}},{"data":{}}]})", false},
        {"one step short", R"({"actions":[{"action":"wait"}],"steps":[{"data":{}}]})", false},
        {"a step without data", R"({"actions":[{"action":"wait"}],"steps":[{"image":"x"},{"data":{}}]})", false},
        {"an action without a name", R"({"actions":[{"args":{}}],"steps":[{"data":{}},{"data":{}}]})", false},
        {"not JSON", "[", false},
        {"another trial's image", R"({"actions":[{"action":"wait"}],"steps":[{"data":{},"image":"trials/model-b/7/000.png"},{"data":{}}]})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path run = temp.path() / c.name;
        Archive::write(run, {{"model-a", "7", 1}});
        // Has to come after Archive::write, which would otherwise replace the edited file.
        writeFile((run / "trials/model-a/7/trial.json").string(), c.file);
        Screen screen(std::nullopt);
        screen.open(run, run, std::nullopt);
        EXPECT_EQ(screen.rules.error.has_value(), !c.ok);
        if (!c.ok) {
            EXPECT_EQ(*screen.rules.error, Screen::kTrialUnreadable);
            EXPECT_TRUE(screen.observations.empty());
            continue;
        }
        // The file has two steps, but without a controller error the closing frame belongs to no
        // decision and is left out.
        ASSERT_EQ(screen.observations.size(), 1u);
        // A foreign image path does not refuse the trial: the observation stays and just loses its
        // image.
        EXPECT_EQ(screen.observations[0].image.has_value(), std::string(c.name) == "matching")
            << "an image of another trial's folder is not shown";
    }
}

} // namespace
} // namespace Solvarin::Testing

namespace Solvarin::Testing {
namespace {

TEST(SpatialTaskAlternateActionScreen, TheReferenceActionIsOfferedOnlyAtItsOwnDecision)
{
    TempFolder temp;
    const fs::path run = temp.path() / "run";
    Archive::write(run, {{"model-a", "7", 4}, {"model-b", "7", 4}});
    // The comparison is added to the report by hand, and the archive is then read again from disk
    // so that the reference passes through the real parser.
    nlohmann::json report = nlohmann::json::parse(readFile((run / "report.json").string()));
    using json = nlohmann::json;
    const json reference = {{"action", "push"}, {"args", {{"force", 2.0}}}};
    const json difference = {{"step", 2}, {"reference", reference}};
    report["comparisons"] = json::array({json {{"controller", "model-a"}, {"seed", "7"}, {"first_difference", difference}}});
    writeFile((run / "report.json").string(), report.dump());
    const auto archive = SpatialDecisionArchive::read(run);
    ASSERT_TRUE(archive);
    // The first difference at step 2 decides which decision is selected, and its reference action
    // travels with the selection.
    const auto selection = archive->failedDecision(run, [] { return std::string("sel"); });
    ASSERT_TRUE(selection && selection->referenceAction);
    EXPECT_EQ(selection->referenceAction->label(), "push \u00b7 force 2");

    Screen screen(selection);
    screen.appeared();
    ASSERT_EQ(screen.step, 2);
    ASSERT_TRUE(screen.offersReferenceAction());
    screen.useReferenceAction();
    EXPECT_EQ(screen.action, "push");
    EXPECT_EQ(screen.input(), R"({"action":"push","args":{"force":2}})");
    screen.chooseStep(3);
    EXPECT_FALSE(screen.offersReferenceAction()) << "another decision";
    screen.chooseStep(2);
    // A trial key is the controller and the seed joined by a slash. model-b has the same seed and
    // number of decisions, so the controller is what sets it apart.
    screen.chooseTrial("model-b/7");
    EXPECT_FALSE(screen.offersReferenceAction()) << "another trial";

    // A null argument refuses the whole archive instead of dropping this one comparison.
    report["comparisons"][0]["first_difference"]["reference"] = {{"action", "push"}, {"args", {{"force", nullptr}}}};
    writeFile((run / "report.json").string(), report.dump());
    EXPECT_FALSE(SpatialDecisionArchive::read(run)) << "a reference argument that is no text, number or boolean";
}

} // namespace
} // namespace Solvarin::Testing

namespace Solvarin::Testing {
namespace {

// Steps end at 256. With 255 decisions the error at 256 still gets its own step and the screen
// opens there; with 256 decisions the error at 257 gets none, and the screen opens at step 1.
TEST(SpatialTaskAlternateActionScreen, AControllerErrorPastDecision256IsNoUnansweredDecision)
{
    TempFolder temp;
    struct Case {
        int64_t decisions;
        int64_t failure;
        size_t steps;
        int64_t opensAt;
    };
    for (const Case& c : {Case {255, 256, 256, 256}, Case {256, 257, 256, 1}}) {
        SCOPED_TRACE(c.failure);
        const fs::path run = temp.path() / std::to_string(c.failure);
        Archive::write(run, {{"model-a", "7", c.decisions, "policy_error", c.failure}}, 256);
        Screen screen(std::nullopt);
        screen.open(run, run, std::nullopt);
        ASSERT_FALSE(screen.rules.error) << *screen.rules.error;
        EXPECT_EQ(screen.steps.size(), c.steps);
        EXPECT_EQ(screen.step, c.opensAt);
        // Both cases have 256 steps, so the size alone cannot tell them apart. The last label
        // shows whether it is the error or a recorded decision.
        EXPECT_EQ(screen.steps.back() == "Controller error", c.failure <= 256);
    }
}

} // namespace
} // namespace Solvarin::Testing
