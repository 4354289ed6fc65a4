/*
 * Pins down how a two-instruction comparison archive is read: which report.json texts are
 * accepted, which error kind the others give, what the decoded records hold, and which archive
 * files may be opened. The builders make one valid document, and the tests edit fresh copies, so a
 * case departs from the valid report only where its change says. The archive tests write into
 * their own TempFolder and then call Evaluation::read; the label test touches no disk and fills an
 * Adaptation by hand. Structural damage such as a wrong size or version is expected as Corrupt,
 * while a field of the wrong type or a required one left out is expected as Decode.
 */
#include "Spatial/Runs/SpatialInstructionEvaluation.h"

#include "Support/TempFolder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Evaluation = SpatialInstructionEvaluation;
using Kind = SpatialFileError::Kind;

// Carries no forbidden-contact count, which is why the decoding test can expect forbiddenContacts
// to be empty.
Json instructionSummary()
{
    return {{"pairs", 1}, {"trials", 2}, {"trials_reached", 1}, {"both_reached", 0},
        {"both_reached_with_action_change", 0}, {"execution_errors", 0}};
}

Json instructionTrial(const char* instruction)
{
    return {{"instruction", instruction}, {"success", true}, {"replay", "replays/a.json"}};
}

// Both models appear in models and summary, but only openai-1 has results in the pair, so a pair
// need not cover each model. The extra object must not stop the read. Json objects keep their keys
// sorted, so dump() writes custom-2 before openai-1 whatever the order here.
Json instructionDocument()
{
    // Json::array is spelled out for the pairs because nlohmann decides between array and object
    // by the shape of a plain brace list.
    return {{"version", 1}, {"suite", "Routes"}, {"extra", {{"ignored", 1}}},
        {"models", {{"openai-1", {{"provider", {{"model_id", "m1"}, {"token_env", "X"}}}}},
                       {"custom-2", {{"provider", {{"model_id", "m2"}}}}}}},
        {"summary", {{"openai-1", instructionSummary()}, {"custom-2", instructionSummary()}}},
        {"pairs",
            Json::array({{{"case", "L"}, {"seed", 7},
                {"models",
                    {{"openai-1",
                        {{"trials", {{"a", instructionTrial("Go left")}, {"b", instructionTrial("Go right")}}},
                            {"first_action_change",
                                {{"tick", 12}, {"a", {{"action", "left"}}}, {"b", {{"action", "right"}}}}}}}}}}})}};
}

// A complete entry apart from its optional parts: there is no response, and the one timeline step
// has an open side but no closed side. The decoding test relies on both gaps, adding a response
// itself and expecting closed to be empty.
Json instructionAdaptation()
{
    const Json variant = {{"success", false}, {"replay", "replays/o.json"}, {"ticks", 300},
        {"observation", {{"image", "frames/o.png"}}}};
    return {{"model", "openai-1"}, {"side", "left"}, {"seed", 3}, {"tick", 40}, {"closed_case", "Closed"},
        {"status", "compared"}, {"matching_prefix_observations", 4}, {"open", variant}, {"closed", variant},
        {"timeline", Json::array({{{"tick", 40}, {"open", {{"image", "frames/t.png"}, {"action", "left"}}}}})}};
}

TEST(SpatialInstructionEvaluation, ReadsReportsWithinTheirBoundsAndRules)
{
    TempFolder temp;
    // Builds a new document on each call, so one case's edit can't leak into the next.
    const auto edited = [](const std::function<void(Json&)>& change) {
        Json document = instructionDocument();
        change(document);
        return document.dump();
    };
    // Trailing spaces are legal JSON whitespace, so only the length changes, not the content. The
    // size must be at least that of the body, since the unsigned subtraction would otherwise wrap
    // to a huge count.
    const auto sized = [](size_t size) {
        const std::string body = instructionDocument().dump();
        return body + std::string(size - body.size(), ' ');
    };
    // The same two keys in the other order than the models object gives them.
    std::string reordered = instructionDocument().dump();
    // Spells the summary as dump() writes it, with sorted keys. Only its length is used, to tell
    // replace how much text to cut.
    const std::string summaryOrder = "\"summary\":{\"custom-2\":" + instructionSummary().dump() + ",\"openai-1\":"
        + instructionSummary().dump() + "}";
    reordered.replace(reordered.find("\"summary\":"), summaryOrder.size(),
        "\"summary\":{\"openai-1\":" + instructionSummary().dump() + ",\"custom-2\":" + instructionSummary().dump()
            + "}");
    // A case without a report writes no file, and a case without an error must read successfully.
    // Versions 1 to 3 pass while 0 and 4 do not. Seeds are unsigned 64-bit: 9223372036854775808,
    // one past the signed maximum, is accepted, but -1 is a decode error.
    const struct {
        const char* name;
        std::optional<std::string> report;
        std::optional<Kind> error;
    } cases[] = {
        {"valid", instructionDocument().dump(), std::nullopt},
        {"exactly 4 MiB", sized(Evaluation::kLimitBytes), std::nullopt},
        {"one byte over", sized(Evaluation::kLimitBytes + 1), Kind::Corrupt},
        {"empty", std::string(), Kind::Corrupt},
        {"missing", std::nullopt, Kind::Missing},
        {"version 0", edited([](Json& d) { d["version"] = 0; }), Kind::Corrupt},
        {"version 2", edited([](Json& d) { d["version"] = 2; }), std::nullopt},
        {"version 3", edited([](Json& d) { d["version"] = 3; }), std::nullopt},
        {"version 4", edited([](Json& d) { d["version"] = 4; }), Kind::Corrupt},
        {"empty pairs", edited([](Json& d) { d["pairs"] = Json::array(); }), Kind::Corrupt},
        {"empty summary", edited([](Json& d) { d["summary"] = Json::object(); }), Kind::Corrupt},
        {"summary lacks a model", edited([](Json& d) { d["summary"].erase("custom-2"); }), Kind::Corrupt},
        {"summary names another model", edited([](Json& d) { d["summary"]["gemini-3"] = d["summary"]["custom-2"];
             // The summary still has two entries after this, so matching counts are not enough:
             // the names must match those in models.
             d["summary"].erase("custom-2"); }), Kind::Corrupt},
        {"keys in another order", reordered, std::nullopt},
        {"null adaptation", edited([](Json& d) { d["adaptation"] = nullptr; }), std::nullopt},
        {"adaptation", edited([](Json& d) { d["adaptation"] = Json::array({instructionAdaptation()}); }),
            std::nullopt},
        {"adaptation without open", edited([](Json& d) {
             Json entry = instructionAdaptation();
             entry.erase("open");
             d["adaptation"] = Json::array({entry});
         }), Kind::Decode},
        {"layout key", edited([](Json& d) { d["pairs"][0]["layout"] = d["pairs"][0]["case"];
             // The value is still there under layout, yet the read fails, so layout does not stand
             // in for case.
             d["pairs"][0].erase("case"); }), Kind::Decode},
        {"seed past int64", edited([](Json& d) { d["pairs"][0]["seed"] = 9223372036854775808ull; }), std::nullopt},
        {"negative seed", edited([](Json& d) { d["pairs"][0]["seed"] = -1; }), Kind::Decode},
        {"text seed", edited([](Json& d) { d["pairs"][0]["seed"] = "7"; }), Kind::Decode},
        {"null required", edited([](Json& d) { d["suite"] = nullptr; }), Kind::Decode},
        {"trial without replay", edited([](Json& d) {
             d["pairs"][0]["models"]["openai-1"]["trials"]["a"].erase("replay");
         }), Kind::Decode},
        {"pair names an unknown model", edited([](Json& d) {
             // Unlike the summary, a pair may name a model that the models object lacks.
             d["pairs"][0]["models"]["nobody"] = d["pairs"][0]["models"]["openai-1"];
         }), std::nullopt},
        {"fractional version", edited([](Json& d) { d["version"] = 1.5; }), Kind::Decode},
        {"malformed", std::string("{\"version\": "), Kind::Decode},
        {"not an object", std::string("[1]"), Kind::Decode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name doubles as the folder name, so names must be unique. The folder exists
        // even for the missing case, which therefore tests an absent report and not an absent
        // archive.
        const fs::path folder = temp.path() / c.name;
        fs::create_directories(folder);
        if (c.report)
            writeFile(folder / "report.json", *c.report);
        const auto read = Evaluation::read(folder);
        if (c.error) {
            // Stops the test before error() is asked of a successful read.
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().kind, *c.error);
        } else {
            ASSERT_TRUE(read) << read.error().description();
            EXPECT_EQ(read->report.models.size(), read->report.summary.size());
        }
    }

    // Something does exist under the report's name here, so the error is Corrupt and not Missing.
    const fs::path directory = temp.path() / "directory";
    fs::create_directories(directory / "report.json");
    ASSERT_FALSE(Evaluation::read(directory));
    EXPECT_EQ(Evaluation::read(directory).error(), SpatialFileError::corrupt());

    const fs::path linked = temp.path() / "linked";
    fs::create_directories(linked);
    // Links to the report that the "valid" case wrote above, so this must come after the loop. The
    // target reads well by itself, which leaves the link as the reason for the refusal.
    fs::create_symlink(temp.path() / "valid" / "report.json", linked / "report.json");
    ASSERT_FALSE(Evaluation::read(linked));
    EXPECT_EQ(Evaluation::read(linked).error().kind, Kind::Corrupt);
}

TEST(SpatialInstructionEvaluation, DecodesRecordsAndTheirIdentities)
{
    TempFolder temp;
    Json document = instructionDocument();
    // The largest unsigned 64-bit value; a signed conversion on the way would turn it into -1 in
    // the pair's id.
    document["pairs"][0]["seed"] = 18446744073709551615ull;
    Json adaptation = instructionAdaptation();
    adaptation["response"] = {{"paired_decisions", 5}, {"last_paired_tick", 90}};
    document["adaptation"] = Json::array({adaptation});
    writeFile(temp / "report.json", document.dump());
    // The link leads back to the folder that holds it. A linked archive folder is accepted and
    // resolved, whereas a linked report.json is refused.
    fs::create_symlink(temp.path(), temp.path() / "through");

    const auto read = Evaluation::read(temp.path() / "through");
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->archive, fs::canonical(temp.path()));
    const auto& report = read->report;
    EXPECT_EQ(report.suite, "Routes");
    EXPECT_EQ(report.models.at("openai-1").provider.modelID, "m1");
    EXPECT_FALSE(report.summary.at("custom-2").forbiddenContacts);
    ASSERT_EQ(report.pairs.size(), 1u);
    // A pair's id is its case and seed, here "L" and the seed above.
    EXPECT_EQ(report.pairs[0].id(), "L/18446744073709551615");
    const auto& outcome = report.pairs[0].models.at("openai-1");
    EXPECT_EQ(outcome.trials.at("b").instruction, "Go right");
    ASSERT_TRUE(outcome.firstActionChange);
    EXPECT_EQ(outcome.firstActionChange->tick, 12);
    // The report gives each side as an object with an action; the record keeps just the action
    // text.
    EXPECT_EQ(outcome.firstActionChange->b, "right");
    ASSERT_TRUE(report.adaptation);
    const auto& entry = report.adaptation->at(0);
    // Joins closed_case, seed, model and side. The open case is no part of the identity.
    EXPECT_EQ(entry.id(), "Closed/3/openai-1/left");
    ASSERT_TRUE(entry.timeline);
    EXPECT_EQ(entry.timeline->at(0).id(), 40);
    EXPECT_EQ(entry.timeline->at(0).open->action, "left");
    EXPECT_FALSE(entry.timeline->at(0).closed);
    EXPECT_EQ(entry.response->lastPairedTick, 90);
    EXPECT_FALSE(entry.response->firstDifferentTick);
}

TEST(SpatialInstructionEvaluation, OpensOnlyConfinedFilesOfTheAskedType)
{
    TempFolder temp;
    const fs::path archive = temp.path() / "archive";
    writeFile((archive / "report.json").string(), instructionDocument().dump());
    writeFile((archive / "frames" / "a.png").string(), "png");
    // The file exists under exactly this name, so its refusal below comes from comparing the
    // extension case-sensitively.
    writeFile((archive / "frames" / "b.PNG").string(), "png");
    writeFile((archive / "replays" / "a.json").string(), "{}");
    writeFile((temp.path() / "outside.png").string(), "png");
    // The link's own path lies inside the archive, but its target does not, so a check of the path
    // text alone would let it through.
    fs::create_symlink(temp.path() / "outside.png", archive / "frames" / "out.png");

    const auto read = Evaluation::read(archive);
    ASSERT_TRUE(read) << read.error().description();
    // Returned paths start at the resolved archive, so the expected ones must too, in case the
    // temporary folder is itself reached through a link.
    const fs::path root = fs::canonical(archive);
    // An empty expectation means refusal. Dot segments are folded before the check:
    // "./frames/../frames/a.png" stays inside, while "frames/../../outside.png" climbs one level
    // above the archive to a file that does exist. A leading slash is taken from the archive root,
    // not from the file system's.
    const struct {
        const char* path;
        const char* extension;
        std::optional<fs::path> expected;
    } cases[] = {
        {"frames/a.png", "png", root / "frames" / "a.png"},
        {"./frames/../frames/a.png", "png", root / "frames" / "a.png"},
        {"replays/a.json", "json", root / "replays" / "a.json"},
        {"frames/a.png", "json", std::nullopt},
        {"frames/b.PNG", "png", std::nullopt},
        {"frames/../../outside.png", "png", std::nullopt},
        {"/frames/a.png", "png", root / "frames" / "a.png"},
        {"frames/out.png", "png", std::nullopt},
        {"", "png", std::nullopt},
        {".", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(read->file(c.path, c.extension), c.expected);
    }
}

TEST(SpatialInstructionEvaluation, LabelsRouteClosureComparisonsInRuleOrder)
{
    using Adaptation = Evaluation::Report::Adaptation;
    using Response = Adaptation::Response;
    // A Response holds the first differing tick, the paired decisions, the last paired tick and
    // the delay after closure. A differing tick with a delay above zero decides the label even for
    // execution_error, so {52, 3, 90, 12} gives tick 52 and 12 ticks. With no differing tick, a
    // last paired tick of 90 gives "Same action through tick 90". Otherwise the status decides,
    // and compared then depends on actionDifferenceTick. An unknown status, including "Compared"
    // with a capital, reads as an ended trial.
    const struct {
        const char* status;
        std::optional<int64_t> actionDifferenceTick;
        std::optional<Response> response;
        const char* label;
    } cases[] = {
        {"compared", std::nullopt, Response {40, 3, std::nullopt, 0}, "Same action at closure"},
        {"compared", 40, Response {40, 3, std::nullopt, 0}, "Action changed at closure"},
        {"execution_error", std::nullopt, Response {52, 3, 90, 12},
            "First different action at tick 52 (12 ticks after closure)"},
        {"compared", std::nullopt, Response {52, 3, std::nullopt, 1},
            "First different action at tick 52 (1 ticks after closure)"},
        {"no_visible_change", std::nullopt, Response {std::nullopt, 3, 90, std::nullopt}, "Same action through tick 90"},
        {"earlier_action_difference", std::nullopt, Response {52, 3, 90, std::nullopt},
            "Actions differed before closure"},
        {"compared", std::nullopt, Response {std::nullopt, 3, std::nullopt, 4}, "Same action at closure"},
        {"earlier_action_difference", std::nullopt, std::nullopt, "Actions differed before closure"},
        {"execution_error", std::nullopt, std::nullopt, "Execution error during comparison"},
        {"no_visible_change", std::nullopt, std::nullopt, "Camera image unchanged at closure"},
        {"ended", std::nullopt, std::nullopt, "Trial ended before closure"},
        {"Compared", std::nullopt, std::nullopt, "Trial ended before closure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Adaptation adaptation;
        adaptation.status = c.status;
        adaptation.actionDifferenceTick = c.actionDifferenceTick;
        adaptation.response = c.response;
        EXPECT_EQ(adaptation.label(), c.label);
    }
}

} // namespace
} // namespace Solvarin
