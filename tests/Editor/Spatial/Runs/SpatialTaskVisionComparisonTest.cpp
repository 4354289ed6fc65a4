/*
 * Tests the comparison of two model runs on one task, in two stages: reading report.json under its
 * size, version and decision rules, and turning the decoded report into the lines shown to a user.
 * One valid document feeds both stages. The first edits its JSON and expects a success or an error
 * kind, while the second reads it once and then changes the decoded report step by step, so its
 * later checks depend on the changes made before them.
 */
#include "Spatial/Runs/SpatialTaskVisionComparison.h"

#include "Support/TempFolder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Comparison = SpatialTaskVisionComparison;
using Kind = SpatialFileError::Kind;

Json comparisonRun(const char* name)
{
    return {{"model_name", name}, {"success", false}, {"ticks", 412}, {"reward", 1.5}};
}

// The candidate side has a recorded request but no action, which the display test needs for "No
// valid action". The seed is text, and a numeric one fails to decode.
Json comparisonDocument()
{
    return {{"version", 1}, {"seed", "7"}, {"camera_id", 1}, {"instruction", "Push the crate"},
        {"matched_actions", 3}, {"execution_error", false}, {"model_settings_differ", Json::array()},
        {"baseline", comparisonRun("A")}, {"candidate", comparisonRun("B")}, {"extra", {{"ignored", true}}},
        {"decision",
            {{"kind", "action_changed"}, {"tick", 84},
                {"baseline", {{"frame", "baseline.png"}, {"action", "push x"}, {"request_recorded", true}}},
                {"candidate", {{"frame", "candidate.png"}, {"request_recorded", true}}}}}};
}

TEST(SpatialTaskVisionComparison, ReadsReportsWithinTheirBoundsAndRules)
{
    TempFolder temp;
    const auto edited = [](const std::function<void(Json&)>& change) {
        Json document = comparisonDocument();
        change(document);
        return document.dump();
    };
    // Pads with trailing whitespace, which JSON allows, so the size limit is the only rule the
    // case can break. A size below the body's length would make the subtraction wrap.
    const auto sized = [](size_t size) {
        const std::string body = comparisonDocument().dump();
        return body + std::string(size - body.size(), ' ');
    };
    // A decision's tick must lie from 60 to 720, both included. Its kind is matched
    // case-sensitively, and each side must name its own image, so candidate.png on the baseline
    // side is Corrupt. Leaving the decision out, or setting it to null, is allowed.
    const struct {
        const char* name;
        std::optional<std::string> report;
        std::optional<Kind> error;
    } cases[] = {
        {"valid", comparisonDocument().dump(), std::nullopt},
        {"exactly 4 MiB", sized(Comparison::kLimitBytes), std::nullopt},
        {"one byte over", sized(Comparison::kLimitBytes + 1), Kind::Corrupt},
        {"empty", std::string(), Kind::Corrupt},
        {"missing", std::nullopt, Kind::Missing},
        {"version 2", edited([](Json& d) { d["version"] = 2; }), Kind::Corrupt},
        {"tick 59", edited([](Json& d) { d["decision"]["tick"] = 59; }), Kind::Corrupt},
        {"tick 60", edited([](Json& d) { d["decision"]["tick"] = 60; }), std::nullopt},
        {"tick 720", edited([](Json& d) { d["decision"]["tick"] = 720; }), std::nullopt},
        {"tick 721", edited([](Json& d) { d["decision"]["tick"] = 721; }), Kind::Corrupt},
        {"capital kind", edited([](Json& d) { d["decision"]["kind"] = "Action_Changed"; }), Kind::Corrupt},
        {"incomplete", edited([](Json& d) { d["decision"]["kind"] = "incomplete"; }), std::nullopt},
        {"swapped frame", edited([](Json& d) { d["decision"]["baseline"]["frame"] = "candidate.png"; }), Kind::Corrupt},
        {"upper-case extension", edited([](Json& d) { d["decision"]["baseline"]["frame"] = "baseline.PNG"; }),
            Kind::Corrupt},
        {"no decision", edited([](Json& d) { d.erase("decision"); }), std::nullopt},
        {"null decision", edited([](Json& d) { d["decision"] = nullptr; }), std::nullopt},
        {"number seed", edited([](Json& d) { d["seed"] = 7; }), Kind::Decode},
        {"null required", edited([](Json& d) { d["instruction"] = nullptr; }), Kind::Decode},
        {"side without flag", edited([](Json& d) { d["decision"]["candidate"].erase("request_recorded"); }),
            Kind::Decode},
        {"malformed", std::string("{\"version\": "), Kind::Decode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = temp.path() / c.name;
        fs::create_directories(folder);
        if (c.report)
            writeFile(folder / "report.json", *c.report);
        const auto read = Comparison::read(folder);
        // Ends the test on a mismatch, so the branches below never ask for the error of a
        // successful read or the value of a failed one.
        ASSERT_EQ(read.ok(), !c.error);
        if (c.error) {
            EXPECT_EQ(read.error().kind, *c.error);
        } else {
            EXPECT_EQ(read->directory, folder);
        }
    }
    // A directory in the report's place is Corrupt, not Missing.
    fs::create_directories(temp.path() / "folder/report.json");
    EXPECT_EQ(Comparison::read(temp.path() / "folder").error().kind, Kind::Corrupt);
}

TEST(SpatialTaskVisionComparison, DisplayTextsFollowTheReport)
{
    TempFolder temp;
    writeFile(temp / "c/report.json", comparisonDocument().dump());
    // Copies the report out of the temporary result, so the test can change it freely below.
    auto report = Comparison::read(temp.path() / "c").value().report;
    EXPECT_EQ(Comparison::summaryLine(report), "Seed 7 · Camera 1 · 3 matching actions");
    EXPECT_FALSE(Comparison::settingsNote(report));
    EXPECT_EQ(Comparison::differenceHeadline(report), "First different action · Tick 84");
    // The wording follows the recorded flags: with both set, the note speaks of requests. Once one
    // is cleared below, it speaks only of recordings.
    EXPECT_EQ(Comparison::imageNote(report), std::optional<std::string>("Both model requests used the same camera image."));
    EXPECT_EQ(Comparison::replyText(report.decision->baseline), "push x");
    EXPECT_EQ(Comparison::replyText(report.decision->candidate), "No valid action");
    // The reward is shown with two decimals, so 1.5 becomes 1.50.
    EXPECT_EQ(Comparison::scoreLine(report.baseline), "412 ticks · Reward 1.50");

    report.decision->candidate.requestRecorded = false;
    // Without a recorded request the missing action can't be blamed on the model, so this text
    // replaces "No valid action".
    EXPECT_EQ(Comparison::replyText(report.decision->candidate), "No recorded reply");
    EXPECT_EQ(Comparison::imageNote(report), std::optional<std::string>("Both recordings contain the same camera image."));
    report.decision->kind = "incomplete";
    EXPECT_EQ(Comparison::differenceHeadline(report), "First incomplete decision · Tick 84");
    report.modelSettingsDiffer = {"endpoint"};
    EXPECT_EQ(Comparison::settingsNote(report), std::optional<std::string>("Model connection settings differ across these runs."));
    // From here on there is no decision, so the headline depends on executionError, and there is
    // no image to comment on.
    report.decision.reset();
    EXPECT_EQ(Comparison::differenceHeadline(report), "No differing action was recorded.");
    EXPECT_FALSE(Comparison::imageNote(report));
    report.executionError = true;
    EXPECT_EQ(Comparison::differenceHeadline(report), "A model run ended with an error.");

    // An error text wins over a termination, and a known termination wins over the success flag:
    // time_limit with success set still reads "Time limit reached". An unknown reason such as
    // "wandered_off" falls back to the flag.
    const struct {
        std::optional<SpatialTermination> termination;
        std::optional<std::string> error;
        bool success;
        const char* text;
    } outcomes[] = {
        {std::nullopt, std::nullopt, false, "Goal missed"},
        {std::nullopt, std::nullopt, true, "Reached target"},
        {SpatialTermination {"time_limit", std::nullopt}, std::nullopt, true, "Time limit reached"},
        {SpatialTermination {"forbidden_contact", 3}, std::nullopt, false, "Contact with body 3"},
        {SpatialTermination {"wandered_off", std::nullopt}, std::nullopt, false, "Goal missed"},
        {SpatialTermination {"time_limit", std::nullopt}, "endpoint error", false, "endpoint error"},
    };
    for (const auto& o : outcomes) {
        SCOPED_TRACE(o.text);
        Comparison::Report::Run run;
        run.termination = o.termination;
        run.error = o.error;
        run.success = o.success;
        bool isError = false;
        EXPECT_EQ(Comparison::outcomeText(run, &isError), o.text);
        // The flag marks only outcomes that carry an error text; a missed goal or a forbidden
        // contact is not an error.
        EXPECT_EQ(isError, o.error.has_value());
    }
}

} // namespace
} // namespace Solvarin
