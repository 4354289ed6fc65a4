/*
 * Checks how report.json and manifest.json in a run folder are read into a decision archive, how
 * the run around a case folder is found, and which failed decision or controller error is picked
 * from the trials. The reading tests write real files into a temporary folder and compare the kind
 * of error that comes back. The selection tests fill the archive's trials and comparisons by hand,
 * so the run path they pass need not exist.
 */
#include "Spatial/Runs/SpatialDecisionArchive.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Kind = SpatialFileError::Kind;

// The seed is a string so that the cases can hold spellings such as "007" and "+7", which a JSON
// number can't carry.
json decisionTrial(const std::string& controller, const std::string& seed, int decisions)
{
    return {{"controller", controller}, {"seed", seed}, {"decisions", decisions}, {"outcome", "task_failure"}};
}

// Gives nullopt when the read succeeds and the error's kind when it fails, so a test can compare
// either result in one expression.
std::optional<Kind> readDecisionArchive(const TempFolder& folder, const std::string& text, bool manifest = true)
{
    writeFile(folder / "report.json", text);
    std::error_code ec;
    // Tests call this many times on one folder, so a manifest left by an earlier call has to go
    // before a call that wants none.
    fs::remove(folder.path() / "manifest.json", ec);
    if (manifest)
        writeFile(folder / "manifest.json", "{}");
    const auto read = SpatialDecisionArchive::read(folder.path());
    return read ? std::nullopt : std::optional<Kind>(read.error().kind);
}

TEST(SpatialDecisionArchive, AdmitsTrialsByTheirRules)
{
    struct Case {
        const char* controller;
        const char* seed;
        int decisions;
        bool admitted;
    };
    // Each refused row breaks one rule and keeps the other fields valid. Decisions run from 0 to
    // 256 inclusive, and the largest seed, 18446744073709551615, is the top of an unsigned 64-bit
    // integer, so one more is refused.
    const std::vector<Case> cases {
        {"model-1", "0", 0, true},
        {"model_1", "18446744073709551615", 256, true},
        {"Model_A", "7", 1, false},
        {"9lives", "7", 1, false},
        {"model-1", "007", 1, false},
        {"model-1", "+7", 1, false},
        {"model-1", "-1", 1, false},
        {"model-1", "18446744073709551616", 1, false},
        {"model-1", "7", 257, false},
        {"model-1", "7", -1, false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.controller) + "/" + c.seed + " " + std::to_string(c.decisions));
        const json report {{"version", 1}, {"task", "dispatch"}, {"trials", {decisionTrial(c.controller, c.seed, c.decisions)}}};
        EXPECT_EQ(readDecisionArchive(folder, report.dump()), c.admitted ? std::nullopt : std::optional<Kind>(Kind::Corrupt));
    }
}

TEST(SpatialDecisionArchive, RefusesDuplicatesVersionsAndUnboundedFiles)
{
    TempFolder folder;
    const json one = decisionTrial("model-1", "7", 3);
    const json good {{"version", 1}, {"task", "dispatch"}, {"trials", {one, decisionTrial("model-1", "8", 3)}}};
    EXPECT_EQ(readDecisionArchive(folder, good.dump()), std::nullopt);
    json twice = good;
    // Both trials are now model-1 with seed 7. In the good report they share the controller and
    // differ in seed, so it is the repeated pair that is refused.
    twice["trials"][1] = one;
    EXPECT_EQ(readDecisionArchive(folder, twice.dump()), Kind::Corrupt);
    json version = good;
    version["version"] = 2;
    EXPECT_EQ(readDecisionArchive(folder, version.dump()), Kind::Corrupt);
    EXPECT_EQ(readDecisionArchive(folder, good.dump(), false), Kind::Corrupt) << "no manifest.json";
    const std::string text = good.dump();
    // Trailing spaces leave the JSON valid, so size alone decides: 4194304 bytes are accepted and
    // one more is refused.
    EXPECT_EQ(readDecisionArchive(folder, text + std::string(4194304 - text.size(), ' ')), std::nullopt);
    EXPECT_EQ(readDecisionArchive(folder, text + std::string(4194305 - text.size(), ' ')), Kind::Corrupt);
    EXPECT_EQ(readDecisionArchive(folder, ""), Kind::Corrupt);
    // A folder that isn't there is Missing, unlike a present folder whose report is empty or whose
    // manifest is absent.
    EXPECT_EQ(SpatialDecisionArchive::read(folder.path() / "nowhere").error().kind, Kind::Missing);
}

TEST(SpatialDecisionArchive, ContainingRunNeedsTheSuiteAndItsManifest)
{
    TempFolder folder;
    const fs::path run = folder.path() / "suite-run";
    const fs::path caseFolder = run / "cases" / "a";
    fs::create_directories(caseFolder);
    writeFile((run / "suite.json").string(), "{}");
    EXPECT_EQ(SpatialDecisionArchive::containingRun(caseFolder), caseFolder);
    writeFile((run / "manifest.json").string(), "{}");
    // The run that is found comes back in resolved form, while the fallback returns the path just
    // as it was passed in.
    EXPECT_EQ(SpatialDecisionArchive::containingRun(caseFolder), fs::weakly_canonical(run));
    const fs::path elsewhere = run / "other" / "a";
    fs::create_directories(elsewhere);
    EXPECT_EQ(SpatialDecisionArchive::containingRun(elsewhere), elsewhere);
}

TEST(SpatialDecisionArchive, FailedDecisionTakesTheFirstDifferenceInsideAFailedTrialElseTheLastDecision)
{
    using Trial = SpatialDecisionArchive::Trial;
    using Comparison = SpatialDecisionArchive::Comparison;
    // An empty seed means that no decision may be selected; step and last are then not looked at.
    struct Case {
        const char* name;
        std::vector<Trial> trials;
        std::vector<Comparison> comparisons;
        std::optional<std::string> seed;
        int64_t step;
        bool last;
    };
    const Trial failed {"model-1", "7", 4, "task_failure", std::nullopt};
    const Trial otherFailed {"model-1", "8", 2, "task_failure", std::nullopt};
    const Trial passed {"model-1", "7", 4, "success", std::nullopt};
    // Steps count from 1. For a trial of 4 decisions, differences at 1 and 4 are taken, while 0, 5
    // or no step fall back to decision 4. The last flag marks that fallback, not the position: a
    // difference at 4 leaves it false.
    const std::vector<Case> cases {
        {"the difference at the trial's last decision", {failed}, {{"model-1", "7", 4}}, "7", 4, false},
        {"the difference at the first decision", {failed}, {{"model-1", "7", 1}}, "7", 1, false},
        {"a difference past the trial's decisions", {failed}, {{"model-1", "7", 5}}, "7", 4, true},
        {"a difference at step 0", {failed}, {{"model-1", "7", 0}}, "7", 4, true},
        {"a difference without a step", {failed}, {{"model-1", "7", std::nullopt}}, "7", 4, true},
        {"a difference of another seed", {otherFailed, failed}, {{"model-1", "7", 1}}, "7", 1, false},
        {"a difference of another controller", {failed}, {{"model-2", "7", 1}}, "7", 4, true},
        {"a difference in a trial that did not fail", {passed, otherFailed}, {{"model-1", "7", 1}}, "8", 2, true},
        {"the first failed trial with a decision", {{"model-1", "5", 0, "task_failure", std::nullopt}, otherFailed}, {},
            "8", 2, true},
        {"a failed trial with one decision", {{"model-1", "5", 1, "task_failure", std::nullopt}}, {}, "5", 1, true},
        {"no failed trial with a decision", {{"model-1", "5", 0, "task_failure", std::nullopt}, passed}, {},
            std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpatialDecisionArchive archive;
        archive.trials = c.trials;
        archive.comparisons = c.comparisons;
        const auto selection = archive.failedDecision("/runs/a", [] { return std::string("sel"); });
        ASSERT_EQ(selection.has_value(), c.seed.has_value());
        if (!selection)
            continue;
        EXPECT_EQ(selection->seed, *c.seed);
        EXPECT_EQ(selection->step, c.step);
        EXPECT_EQ(selection->isLastRecordedAction, c.last);
        EXPECT_EQ(selection->id, "sel");
    }
}

TEST(SpatialDecisionArchive, FirstControllerErrorNeedsAPolicyErrorWithItsFailure)
{
    using Trial = SpatialDecisionArchive::Trial;
    SpatialDecisionArchive archive;
    const Trial::ControllerFailure failure {3, "invalid_action", 1.5, std::nullopt};
    // The first trial has the outcome but no failure, and the second has a failure but another
    // outcome. The third has both, so removing it leaves nothing to report.
    archive.trials = {{"model-1", "1", 2, "policy_error", std::nullopt}, {"model-1", "2", 2, "task_failure", failure},
        {"model-2", "3", 2, "policy_error", failure}};
    const auto error = archive.firstControllerError("/runs/a");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->trial.seed, "3");
    EXPECT_EQ(error->report, fs::path("/runs/a/trials/model-2/3/trial.html"));
    archive.trials.pop_back();
    EXPECT_FALSE(archive.firstControllerError("/runs/a"));
}

} // namespace
} // namespace Solvarin
