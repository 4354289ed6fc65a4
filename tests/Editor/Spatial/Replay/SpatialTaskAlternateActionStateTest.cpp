/*
 * Checks the rules behind the alternate action screen on a state object alone, with contracts and
 * results built in memory and no files. One half covers planning: a budget derived from the
 * contract limits what queue and loadPlan accept, and refusals leave the plan as it was. The other
 * half covers playback, where pressPlay, tick and moveSlider share one offset into the result, and
 * the labels and columns are read at that offset. Titles and explanations depend on the flags of
 * the result alone.
 */
#include "Spatial/Replay/SpatialTaskAlternateActionState.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

using json = nlohmann::json;
using AlternateState = SpatialTaskAlternateActionState;
using AlternateResult = SpatialAlternateActionResult;

// One action needs a choice between two directions and the other takes nothing, which is enough to
// test both missing and unknown parameters.
SpatialActionContract alternateStateContract(int64_t maxSteps)
{
    SpatialActionContract contract;
    contract.id = "dispatch";
    contract.seeds = {1};
    contract.max_steps = maxSteps;
    SpatialActionContract::Action::Parameter direction;
    direction.type = SpatialActionContract::Action::Parameter::Kind::choice;
    direction.values = std::vector<std::string> {"north", "east"};
    contract.actions["drive"].parameters["direction"] = direction;
    // The bare subscript is what adds the action: it inserts an entry with no parameters.
    contract.actions["wait"];
    return contract;
}

// The first step has an empty reason, so a column can be checked with and without its reason line.
// The requested count is separate from the steps, since a branch may end before using all its
// actions.
AlternateResult::Branch alternateStateBranch(size_t steps, int64_t requested)
{
    AlternateResult::Branch branch;
    for (size_t i = 0; i < steps; ++i)
        branch.steps.push_back(AlternateResult::Transition {"{}", {}, 0.5, i == 0 ? "" : "moved"});
    branch.requested = requested;
    branch.outcome = "Task Failure";
    branch.reward = 1.25;
    return branch;
}

TEST(SpatialTaskAlternateActionState, BudgetQueueAndPlanFiles)
{
    const SpatialActionContract contract = alternateStateContract(10);
    // Decisions 8, 9 and 10 are left, the current one included: 10 - 8 + 1 = 3.
    const int64_t budget = AlternateState::budget(contract, 8);
    EXPECT_EQ(budget, 3);
    AlternateState state;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(state.queue(contract, "wait", {}, budget));
    EXPECT_FALSE(state.queue(contract, "wait", {}, budget)) << "the budget is full";
    // The budget is raised to 4 here so that the three queued actions leave room; the refusal can
    // then come only from the missing direction.
    EXPECT_FALSE(state.queue(contract, "drive", {}, 4)) << "a parameter without a value";
    EXPECT_EQ(state.plan[0].json, R"({"action":"wait","args":{}})");

    const json wait = {{"action", "wait"}, {"args", json::object()}};
    const json drive = {{"action", "drive"}, {"args", {{"direction", "east"}}}};
    struct Case {
        const char* name;
        json file;
        bool ok;
    };
    // A plan file must be a non-empty array within the budget, and an entry must have exactly the
    // two members, a known action and exactly that action's parameters.
    const std::vector<Case> cases {
        {"three", {drive, wait, wait}, true},
        {"four past the budget", {wait, wait, wait, wait}, false},
        {"empty", json::array(), false},
        {"an extra member", {{{"action", "wait"}, {"args", json::object()}, {"why", 1}}}, false},
        {"a missing parameter", {{{"action", "drive"}, {"args", json::object()}}}, false},
        {"an unknown parameter", {{{"action", "wait"}, {"args", {{"x", 1}}}}}, false},
        {"an unknown action", {{{"action", "jump"}, {"args", json::object()}}}, false},
        {"not an array", wait, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AlternateState loaded;
        // Starts from a full plan of three waits. The accepted file shows that loading replaces
        // the plan, since three more would not fit a budget of 3, and the refused ones show that
        // it survives.
        loaded.plan = state.plan;
        EXPECT_EQ(loaded.loadPlan(c.file.dump(), contract, budget), c.ok);
        if (c.ok) {
            EXPECT_EQ(loaded.plan.size(), c.file.size());
            EXPECT_EQ(loaded.plan[0].json, R"({"action":"drive","args":{"direction":"east"}})");
            EXPECT_FALSE(loaded.error);
        } else {
            EXPECT_EQ(loaded.plan, state.plan) << "a refused file keeps the plan";
            EXPECT_EQ(loaded.error, std::string(AlternateState::kPlanRefused));
        }
    }
    // The second argument is the number of recorded decisions, so 1 to 3 can be chosen, while 4
    // and 0 return nothing and set the error.
    EXPECT_EQ(state.chooseDecision(3, 3), 3);
    EXPECT_EQ(state.chooseDecision(4, 3), std::nullopt);
    EXPECT_EQ(state.error, std::string(AlternateState::kNoRecordedAction));
    EXPECT_EQ(state.chooseDecision(0, 3), std::nullopt);
}

// Playback runs over the longer branch: four alternate steps give offsets 0 to 3, although the
// recorded branch has just two.
TEST(SpatialTaskAlternateActionState, PlaybackOverTheLongerBranch)
{
    AlternateResult result;
    result.step = 7;
    result.comparesPlan = true;
    result.recorded = alternateStateBranch(2, 2);
    result.alternate = alternateStateBranch(4, 5);
    AlternateState state;
    EXPECT_EQ(state.decisionLabel(result), "Decision 7");
    state.pressPlay(result);
    EXPECT_TRUE(state.playing);
    // Two ticks bring the offset to 2, and the label adds it to the step of the result: 7 + 2 = 9.
    // The recorded branch has offsets 0 and 1, so its column ends with the note that it stopped
    // earlier.
    state.tick(result);
    state.tick(result);
    EXPECT_EQ(state.decisionLabel(result), "Decision 9");
    EXPECT_EQ(state.column(result.recorded, true).back(), AlternateState::kEndedBefore);
    state.tick(result);
    EXPECT_EQ(state.resultOffset, 3);
    EXPECT_FALSE(state.playing) << "stops on the last decision of the longer branch";
    state.pressPlay(result);
    EXPECT_EQ(state.resultOffset, 0) << "Play from the last decision starts over";
    state.tick(result);
    // Taking hold of the slider stops playback and sets the offset directly, here from 1 to 2.
    state.moveSlider(2);
    EXPECT_FALSE(state.playing);
    EXPECT_EQ(state.resultOffset, 2);

    result.recorded = alternateStateBranch(0, 0);
    EXPECT_EQ(state.column(result.recorded, true),
        (std::vector<std::string> {"Task Failure \u00b7 Branch reward 1.25"})) << "nothing past a branch that asked for none";
    // The offset is still 2, so the third step is shown, with its reason. The count line sets the
    // four steps taken against the five requested.
    EXPECT_EQ(state.column(result.alternate, true),
        (std::vector<std::string> {"Task Failure \u00b7 Branch reward 1.25", "4 / 5 actions applied", "After action",
            "Step reward 0.5", "moved", "{}"}));

    AlternateResult single;
    single.recorded = alternateStateBranch(1, 1);
    single.alternate = alternateStateBranch(1, 1);
    EXPECT_FALSE(AlternateState::playbackEnabled(single));
    // The slider keeps a maximum of 1 even though a single step leaves 0 as the only offset.
    EXPECT_EQ(AlternateState::sliderMaximum(single), 1);
    // A fresh state is needed because the earlier one stands at offset 2, past the single step.
    // With the flag false the column drops the action count and the step reward, and the empty
    // reason adds no line.
    AlternateState first;
    EXPECT_EQ(first.column(single.alternate, false),
        (std::vector<std::string> {"Task Failure \u00b7 Reward 1.25", "After action", "{}"}));
}

TEST(SpatialTaskAlternateActionState, ExplanationsAndTitles)
{
    struct Case {
        bool plan, continuation, failure;
        const char* explanation;
        const char* left;
        const char* right;
    };
    // The flags build on each other, and the most specific one decides the wording: the last row
    // has all three set and still reads as a controller error, though its right title stays that
    // of a continuation.
    const std::vector<Case> cases {
        {false, false, false, "Each result covers the selected action.", "Recorded action", "Alternate action"},
        {true, false, false, "Rewards include only the decisions after the shared input.", "Recorded continuation",
            "Alternate plan"},
        {true, true, false, "Only this action was replaced. Both branches use the remaining actions from the recorded run.",
            "Recorded continuation", "Replacement and continuation"},
        {true, true, true, "The original run stopped at the shared input before accepting an action.",
            "Original controller error", "Replacement and continuation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.explanation);
        AlternateResult result;
        result.comparesPlan = c.plan;
        result.replaysRecordedContinuation = c.continuation;
        result.startsAtControllerError = c.failure;
        EXPECT_EQ(AlternateState::explanation(result), c.explanation);
        EXPECT_EQ(AlternateState::recordedTitle(result), c.left);
        EXPECT_EQ(AlternateState::alternateTitle(result), c.right);
    }
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(AlternateState::kVerifyPackageMessage,
        "Verification runs the package\u2019s Python task in a sandbox without network and checks the recorded results.");
}

} // namespace
} // namespace Solvarin
