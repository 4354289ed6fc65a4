/*
 * Exercises the state behind the action preview without any user interface. Contracts are built in
 * memory and handed to `loaded`; the tests then select actions, edit parameter texts, and queue
 * and reorder steps, checking after each change what may be added or run. Finished results are
 * built by hand as well, to check the texts, the frame shown before a step and the list height
 * derived from them.
 */
#include "Spatial/Replay/SpatialTaskActionPreviewState.h"

#include <gtest/gtest.h>

namespace Solvarin {
namespace {

using PreviewState = SpatialTaskActionPreviewState;
using Parameter = SpatialActionContract::Action::Parameter;

// The seeds are deliberately out of order, so taking the first one (9) differs from taking the
// smallest (3). Indexing `actions` by name creates an action without parameters.
SpatialActionContract previewStateContract(std::vector<std::string> names, int64_t maxSteps = 8)
{
    SpatialActionContract contract;
    contract.id = "dispatch";
    contract.seeds = {9, 3};
    contract.max_steps = maxSteps;
    for (const auto& name : names)
        contract.actions[name];
    return contract;
}

/// "push" with an integer force from 0 to 5 and a side choice.
SpatialActionContract previewStatePushContract(int64_t maxSteps)
{
    SpatialActionContract contract = previewStateContract({"push", "wait"}, maxSteps);
    Parameter force;
    force.type = Parameter::Kind::integer;
    force.min = 0;
    force.max = 5;
    Parameter side;
    side.type = Parameter::Kind::choice;
    side.values = std::vector<std::string> {"left", "right"};
    contract.actions["push"].parameters = {{"force", force}, {"side", side}};
    return contract;
}

TEST(SpatialTaskActionPreviewState, LoadingPicksTheFirstFileSeedAndWaitElseTheFirstName)
{
    struct Case {
        std::vector<std::string> names;
        const char* selected;
    };
    // The second contract has no "wait", so the selection falls back to "lift".
    for (const Case& c : {Case {{"push", "wait"}, "wait"}, Case {{"lift", "push"}, "lift"}}) {
        SCOPED_TRACE(c.selected);
        PreviewState state;
        state.loaded(previewStateContract(c.names));
        EXPECT_FALSE(state.failedToLoad);
        EXPECT_EQ(state.selectedAction, c.selected);
        EXPECT_EQ(state.seed, 9u) << "the first seed of the file, not the smallest";
    }
    PreviewState failed;
    failed.loaded(std::nullopt);
    EXPECT_TRUE(failed.failedToLoad);
    EXPECT_FALSE(failed.contract);

    PreviewState again;
    again.loaded(previewStateContract({"wait"}));
    // `add` takes a function that supplies the step's id, so a test can make ids predictable.
    ASSERT_TRUE(again.add([] { return std::string("a"); }));
    again.loaded(previewStatePushContract(8));
    EXPECT_EQ(again.sequence.size(), 1u) << "a repeated load keeps the queued sequence";
}

TEST(SpatialTaskActionPreviewState, EditsQueueAndTheRunButton)
{
    PreviewState state;
    // A limit of two steps lets the queue fill up after two additions.
    state.loaded(previewStatePushContract(2));
    int ids = 0;
    auto id = [&] { return "id" + std::to_string(++ids); };
    EXPECT_STREQ(state.runTitle(), "Preview First Action");
    // With nothing queued, the action being configured is what runs.
    EXPECT_EQ(state.runActions(), R"([{"action":"wait","args":{}}])");

    state.selectAction("push");
    EXPECT_EQ(state.text("force"), "0");
    // One unusable text blocks the whole action: there is no JSON, so it can be neither added nor
    // run.
    state.values["force"] = "7";
    EXPECT_FALSE(state.actionJSON()) << "7 lies outside 0 to 5";
    EXPECT_FALSE(state.canAdd());
    EXPECT_FALSE(state.canRun());
    state.selectAction("wait");
    state.selectAction("push");
    EXPECT_EQ(state.values.at("force"), "0") << "switching back restores the initial texts";

    state.values["force"] = "3";
    ASSERT_TRUE(state.add(id));
    EXPECT_EQ(state.sequence[0].parameters, "force=3 \u00b7 side=left");
    state.selectAction("wait");
    ASSERT_TRUE(state.add(id));
    EXPECT_FALSE(state.canAdd()) << "max_steps 2 reached";
    EXPECT_FALSE(state.add(id));
    EXPECT_EQ(state.countText(), "2 / 2 actions");
    // The queue goes from push, wait to wait, push. The two calls after the next check address the
    // first and the last step, where there is nothing to swap with.
    state.moveUp(1);
    EXPECT_EQ(state.sequence[0].name, "wait");
    state.moveUp(0);
    state.moveDown(1);
    EXPECT_EQ(state.sequence[0].name, "wait") << "the ends do not move";
    state.remove(0);
    EXPECT_TRUE(state.canAdd());

    // Far past the single remaining step. `runActions` also sets the selection back to 0, so it is
    // more than a getter.
    state.selectedStep = 4;
    EXPECT_STREQ(state.runTitle(), "Run Sequence");
    EXPECT_EQ(state.runActions(), R"([{"action":"push","args":{"force":3,"side":"left"}}])")
        << "only the queued actions, not the configured wait";
    EXPECT_EQ(state.selectedStep, 0);
}

TEST(SpatialTaskActionPreviewState, ResultDisplay)
{
    SpatialTaskPreviewResult result;
    result.seed = "7";
    result.initial.observation = "initial";
    for (const char* action : {"wait", "push", "wait"})
        result.steps.push_back({action, "{}", {std::nullopt, std::string("after ") + action}, 0.5, ""});
    // Four actions were requested but three steps exist, which gives the "3/4" in the summary.
    result.requested = 4;
    result.outcome = "goal_reached";
    result.reward = 1.5;
    EXPECT_EQ(PreviewState::summary(result), "Goal Reached \u00b7 3/4 actions applied \u00b7 Total reward 1.5");
    EXPECT_EQ(PreviewState::stepLabels(result)[1], "2 \u00b7 push");

    PreviewState state;
    // The state before step 0 is the initial frame; before step n it is the frame that step n - 1
    // left behind.
    EXPECT_EQ(state.beforeFrame(result).observation, "initial");
    state.selectedStep = 1;
    EXPECT_EQ(state.beforeFrame(result).observation, "after wait");
    state.selectedStep = 5;
    EXPECT_EQ(state.shownStep(result), 2u) << "past the end shows the last step";

    // 26 per row, capped at 140: five rows give 130, while six would give 156 and are cut to 140.
    for (auto [rows, height] : {std::pair {1, 26}, {5, 130}, {6, 140}, {9, 140}})
        EXPECT_EQ(PreviewState::sequenceHeight(size_t(rows)), height) << rows;
}

} // namespace
} // namespace Solvarin
