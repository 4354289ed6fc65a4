/*
 * Builds replay reports as JSON, writes them to a temporary folder as report.json and reads them
 * back against one fixed selection. Version one holds a single action for each side, while version
 * two holds a list of actions and steps for each branch; both are read into the same result type.
 * The tests check the outcome labels, the image paths and the controller error form, then the
 * reports that must be refused. A report has to name the same controller, seed and step as the
 * selection, which is why the builders repeat those values.
 */
#include "Spatial/Replay/SpatialTaskAlternateAction.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Kind = SpatialFileError::Kind;

// The two paths need not exist: the report is read from the temporary folder, and the archive path
// is just carried into the result.
SpatialTaskDecisionSelection alternateSelection()
{
    SpatialTaskDecisionSelection selection;
    selection.archive = "/runs/r";
    selection.access = "/runs";
    selection.controller = "model-1";
    selection.seed = "7";
    selection.step = 3;
    return selection;
}

// Feedback describes the effect of an action, so the state before the decision is built without
// it.
json alternateState(const std::string& image, bool feedback)
{
    json state {{"data", {{"x", 1}}}, {"image", image}};
    if (feedback)
        state["feedback"] = {{"reward", 0.5}, {"reason", "moved"}};
    return state;
}

json versionOne(bool done, bool success)
{
    json after = alternateState("alternate.png", true);
    after["feedback"]["done"] = done;
    after["feedback"]["success"] = success;
    // Copied after the flags are set, so both sides share the same feedback and differ in the
    // image name.
    json recorded = after;
    recorded["image"] = "recorded.png";
    return {{"version", 1}, {"controller", "model-1"}, {"seed", "7"}, {"step", 3},
        {"before", alternateState("before.png", false)},
        {"recorded", {{"action", {{"action", "wait"}, {"args", json::object()}}}, {"after", recorded}}},
        {"alternate", {{"action", {{"action", "drive"}, {"args", {{"direction", "north"}}}}}, {"after", after}}}};
}

// Actions and steps are counted separately so that a test can build a branch that ended early, or
// one with more steps than actions, which is refused.
json planBranch(const std::string& name, size_t actions, size_t steps, const std::string& outcome)
{
    json branch {{"actions", json::array()}, {"steps", json::array()}, {"outcome", outcome}, {"reward", 1.5}, {"reason", "r"}};
    for (size_t i = 0; i < actions; ++i)
        branch["actions"].push_back({{"action", "wait"}, {"args", json::object()}});
    for (size_t k = 0; k < steps; ++k) {
        char image[64];
        // Step images are numbered from 001 with three digits, as in alternate-001.png. The reader
        // shows an image only under the name that fits its position.
        std::snprintf(image, sizeof image, "%s-%03zu.png", name.c_str(), k + 1);
        branch["steps"].push_back(alternateState(image, true));
    }
    return branch;
}

json versionTwo(json recorded, json alternate)
{
    return {{"version", 2}, {"controller", "model-1"}, {"seed", "7"}, {"step", 3},
        {"before", alternateState("before.png", false)}, {"recorded", std::move(recorded)}, {"alternate", std::move(alternate)}};
}

// Overwrites the previous report, so one folder can serve several reads in a row.
SpatialFileResult<SpatialAlternateActionResult> readAlternate(const TempFolder& folder, const std::string& text)
{
    writeFile(folder / "report.json", text);
    return SpatialAlternateActionResult::read(folder.path(), alternateSelection());
}

TEST(SpatialAlternateActionResult, VersionOneLabels)
{
    TempFolder folder;
    struct Case {
        bool done, success;
        const char* label;
    };
    // Success counts only once the episode is done: with done false, a success flag of true still
    // reads as a continuing episode.
    for (const Case& c : std::vector<Case> {{true, true, "Success"}, {true, false, "Task failed"},
             {false, true, "Episode continues"}, {false, false, "Episode continues"}}) {
        SCOPED_TRACE(c.label);
        const auto result = readAlternate(folder, versionOne(c.done, c.success).dump());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->alternate.outcome, c.label);
        // A version one side holds a single action, so the requested count is 1 without the report
        // stating it.
        EXPECT_EQ(result->alternate.requested, 1);
        EXPECT_FALSE(result->comparesPlan);
    }
    const auto result = readAlternate(folder, versionOne(true, true).dump());
    // None of these files is put in the folder, so the paths come from the report and the folder
    // without the files having to exist.
    EXPECT_EQ(result->before.image, folder.path() / "before.png");
    EXPECT_EQ(result->recorded.steps[0].frame.image, folder.path() / "recorded.png");
    EXPECT_EQ(result->alternate.steps[0].frame.image, folder.path() / "alternate.png");
    // The action is kept as indented JSON text for display, not as a parsed value.
    EXPECT_EQ(result->alternate.steps[0].action, "{\n  \"action\": \"drive\",\n  \"args\": {\n    \"direction\": \"north\"\n  }\n}");
    EXPECT_EQ(result->reportURL, folder.path() / "report.html");
    EXPECT_EQ(result->archive, fs::path("/runs/r"));
    EXPECT_EQ(result->step, 3);
}

TEST(SpatialAlternateActionResult, VersionTwoBranches)
{
    TempFolder folder;
    // The alternate branch asked for five actions and ended after three, which is valid: steps may
    // be fewer than actions, but not more.
    json report = versionTwo(planBranch("recorded", 2, 2, "sequence_finished"), planBranch("alternate", 5, 3, "task_failure"));
    // The second image should be alternate-002.png. The wrong name costs that step its image,
    // while the step and its neighbours are kept.
    report["alternate"]["steps"][1]["image"] = "alternate-2.png";
    auto result = readAlternate(folder, report.dump());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->comparesPlan);
    EXPECT_EQ(result->alternate.steps.size(), 3u);
    EXPECT_EQ(result->alternate.requested, 5);
    EXPECT_EQ(result->alternate.outcome, "Task Failure");
    EXPECT_EQ(result->alternate.steps[0].frame.image, folder.path() / "alternate-001.png");
    EXPECT_EQ(result->alternate.steps[1].frame.image, std::nullopt);
    EXPECT_EQ(result->alternate.steps[2].frame.image, folder.path() / "alternate-003.png");
    EXPECT_EQ(result->recorded.outcome, "Sequence Finished");
    // The same outcome is worded differently once the recorded actions are being continued,
    // because the branch then ends when they run out.
    report["continuation"] = "recorded";
    result = readAlternate(folder, report.dump());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->replaysRecordedContinuation);
    EXPECT_EQ(result->recorded.outcome, "Recorded actions exhausted");

    // A recorded branch without steps is refused unless the report also has the controller_failure
    // key. Its presence is what counts, since null is enough.
    json failure = versionTwo(planBranch("recorded", 0, 0, "policy_error"), planBranch("alternate", 1, 1, "success"));
    EXPECT_EQ(readAlternate(folder, failure.dump()).ok(), false);
    failure["controller_failure"] = nullptr;
    result = readAlternate(folder, failure.dump());
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->startsAtControllerError);
    EXPECT_TRUE(result->recorded.steps.empty());
    EXPECT_EQ(result->recorded.requested, 0);
}

TEST(SpatialAlternateActionResult, RefusedReports)
{
    struct Case {
        const char* name;
        json report;
    };
    // Takes the report by value, so an edit never reaches the shared good report.
    const auto edited = [](json report, const std::function<void(json&)>& edit) {
        edit(report);
        return report;
    };
    // Sits exactly on the limit of 256 steps, so the case with 257 actions and 257 steps fails on
    // the limit and not on a mismatch.
    const json good = versionTwo(planBranch("recorded", 1, 1, "success"), planBranch("alternate", 256, 256, "success"));
    const std::vector<Case> cases {
        {"257 steps", versionTwo(planBranch("recorded", 1, 1, "success"), planBranch("alternate", 257, 257, "success"))},
        {"fewer actions than steps", versionTwo(planBranch("recorded", 1, 1, "success"), planBranch("alternate", 2, 3, "success"))},
        {"no steps", versionTwo(planBranch("recorded", 1, 1, "success"), planBranch("alternate", 1, 0, "success"))},
        {"version 3", edited(good, [](json& r) { r["version"] = 3; })},
        {"another step", edited(good, [](json& r) { r["step"] = 4; })},
        {"another seed", edited(good, [](json& r) { r["seed"] = "8"; })},
        {"another controller", edited(good, [](json& r) { r["controller"] = "model-2"; })},
        {"before without data", edited(good, [](json& r) { r["before"].erase("data"); })},
        {"step without feedback", edited(good, [](json& r) { r["recorded"]["steps"][0].erase("feedback"); })},
        {"failure key with steps", edited(good, [](json& r) { r["controller_failure"] = json::object(); })},
        {"version one without done", edited(versionOne(true, true), [](json& r) { r["alternate"]["after"]["feedback"].erase("done"); })},
    };
    TempFolder folder;
    // Must pass first: it shows that the edited copies below fail because of their one change and
    // not because the base report is bad.
    EXPECT_TRUE(readAlternate(folder, good.dump()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = readAlternate(folder, c.report.dump());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::Corrupt);
    }
    const std::string text = good.dump();
    // Trailing spaces are valid JSON, so only the size differs between these two reads. 8388608
    // bytes, 8 * 1024 * 1024, are accepted, and one byte more is refused as corrupt although the
    // text would still parse.
    EXPECT_TRUE(readAlternate(folder, text + std::string(8388608 - text.size(), ' ')));
    EXPECT_EQ(readAlternate(folder, text + std::string(8388609 - text.size(), ' ')).error().kind, Kind::Corrupt);
    // An absent report is told apart from a bad one by its error kind.
    EXPECT_EQ(SpatialAlternateActionResult::read(folder.path() / "nowhere", alternateSelection()).error().kind, Kind::Missing);
}

} // namespace
} // namespace Solvarin
