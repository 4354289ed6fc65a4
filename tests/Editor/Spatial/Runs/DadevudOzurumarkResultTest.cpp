/*
 * Checks how a run folder becomes a result with a model name, an action count and metrics, and how
 * outcomes are labelled and pairs matched. The helpers build outcomes, pairs, a report and a run
 * file in layers, so a test can change one layer and keep the rest valid. A model run needs
 * results/report.json and model-run.json and takes its metrics from the latter, while a reference
 * run needs just report.json and sums its actions from the pairs. The label and key tests work on
 * values in memory and touch no files.
 */
#include "Spatial/Runs/DadevudOzurumarkResult.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_map>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Kind = SpatialFileError::Kind;

Json benchOutcome(int64_t actions, bool success = true, const char* status = "complete")
{
    return {{"success", success}, {"status", status}, {"ticks", 40}, {"actions", actions}};
}

// The open outcome succeeds and the barrier outcome does not; their action counts are given
// separately so that a sum shows which outcomes went into it.
Json benchPair(const char* policy, int64_t openActions, int64_t barrierActions, const char* seed = "42")
{
    return {{"policy", policy}, {"pair", "world-obstacle"}, {"seed", seed}, {"open", benchOutcome(openActions)},
        {"barrier", benchOutcome(barrierActions, false)}};
}

Json benchReport(Json pairs, int64_t version = 1)
{
    return {{"version", version}, {"suite", "world-obstacle"}, {"partition", "evaluation"}, {"pairs", std::move(pairs)}};
}

// A null provider leaves the key out altogether, which gives a run whose model name comes from the
// artifact filename.
Json benchRun(Json provider = nullptr)
{
    Json run = {{"version", 1}, {"artifacts", {{"model", {{"filename", "vision.gguf"}}}}},
        {"metrics", {{"accepted_actions", 12}, {"median_inference_ms", 81.5}, {"endpoint_errors", {{"transport", 2}}}}}};
    if (!provider.is_null())
        run["provider"] = std::move(provider);
    return run;
}

// The run is passed as text, not as JSON, so that a test can write a padded, empty or broken file.
void writeModelRun(const fs::path& folder, const Json& report, const std::string& run)
{
    writeFile((folder / "results" / "report.json").string(), report.dump());
    writeFile((folder / "model-run.json").string(), run);
}

TEST(DadevudOzurumarkResult, ReadsAModelRunAndItsMetrics)
{
    TempFolder temp;
    writeModelRun(temp.path(), benchReport({benchPair("physics_reference", 1, 1), benchPair("vision", 3, 4)}),
        benchRun().dump());
    const auto result = DadevudOzurumarkResult::read(temp.path());
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->archive, temp.path());
    EXPECT_EQ(result->model, "vision.gguf");
    // Taken from accepted_actions in the run metrics, not from the pairs: the vision pair would
    // give 3 + 4 = 7, and both pairs together 9.
    EXPECT_EQ(result->actions, 12);
    EXPECT_EQ(result->medianInferenceMS, 81.5);
    EXPECT_EQ(result->endpointErrors, (std::map<std::string, int64_t> {{"transport", 2}}));
    EXPECT_FALSE(result->isReferenceOnly);
    ASSERT_EQ(result->report.pairs.size(), 2u);
    EXPECT_EQ(result->report.pairs[0].policy, "physics_reference");

    Json bare = benchRun();
    // Replaces the whole metrics object, so the median and the endpoint errors are both gone and
    // must read as empty. The report written above is still in the folder and is read again.
    bare["metrics"] = {{"accepted_actions", 3}};
    writeFile(temp / "model-run.json", bare.dump());
    const auto plain = DadevudOzurumarkResult::read(temp.path());
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->medianInferenceMS);
    EXPECT_TRUE(plain->endpointErrors.empty());
}

TEST(DadevudOzurumarkResult, ModelNameComesFromTheProviderOrTheModelArtifact)
{
    const struct {
        const char* name;
        Json run;
        // Empty means the read must fail as Corrupt. A provider, once present, decides alone: an
        // empty model id or another kind fails even though the artifact still holds vision.gguf.
        // An empty artifact filename, by contrast, is accepted and gives an empty name.
        std::optional<std::string> model;
    } cases[] = {
        {"chat provider", benchRun({{"kind", "chat_completions"}, {"model_id", "gpt-vision"}}), "gpt-vision"},
        {"empty model id despite an artifact", benchRun({{"kind", "chat_completions"}, {"model_id", ""}}), std::nullopt},
        {"other provider kind", benchRun({{"kind", "responses"}, {"model_id", "gpt-vision"}}), std::nullopt},
        {"artifact", benchRun(), "vision.gguf"},
        {"empty artifact name", [] { Json r = benchRun(); r["artifacts"]["model"]["filename"] = ""; return r; }(), ""},
        {"no model artifact", [] { Json r = benchRun(); r["artifacts"] = Json::object(); return r; }(), std::nullopt},
    };
    TempFolder temp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeModelRun(temp.path(), benchReport({benchPair("vision", 1, 1)}), c.run.dump());
        const auto result = DadevudOzurumarkResult::read(temp.path());
        ASSERT_EQ(result.ok(), c.model.has_value());
        if (c.model) {
            EXPECT_EQ(result->model, *c.model);
        } else {
            EXPECT_EQ(result.error().kind, Kind::Corrupt);
        }
    }
}

TEST(DadevudOzurumarkResult, RefusesWrongVersionsPoliciesTypesAndSizes)
{
    const Json good = benchReport({benchPair("vision", 1, 1)});
    const std::string run = benchRun().dump();
    // Trailing spaces do not change the JSON value, so size is the one thing under test. The size
    // must be at least run.size(), or the unsigned subtraction wraps to a huge length.
    const auto padded = [&](size_t size) { return run + std::string(size - run.size(), ' '); };
    Json numericSeed = good;
    numericSeed["pairs"][0]["seed"] = 42;
    Json noBarrier = good;
    noBarrier["pairs"][0].erase("barrier");
    Json runV2 = benchRun();
    runV2["version"] = 2;
    const struct {
        const char* name;
        Json report;
        std::string run;
        // Corrupt covers the size, the versions and a report that holds reference pairs alone;
        // Decode covers a wrong type, a missing outcome and broken JSON. An empty run is Corrupt
        // although it is not JSON either.
        std::optional<Kind> error;
    } cases[] = {
        {"run of exactly 4 MiB", good, padded(4194304), std::nullopt},
        {"run one byte over", good, padded(4194305), Kind::Corrupt},
        {"empty run", good, "", Kind::Corrupt},
        {"report version 2", benchReport({benchPair("vision", 1, 1)}, 2), run, Kind::Corrupt},
        {"run version 2", good, runV2.dump(), Kind::Corrupt},
        {"reference pairs only", benchReport({benchPair("physics_reference", 1, 1)}), run, Kind::Corrupt},
        {"numeric seed", numericSeed, run, Kind::Decode},
        {"missing barrier", noBarrier, run, Kind::Decode},
        {"run not JSON", good, "{", Kind::Decode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        writeModelRun(temp.path(), c.report, c.run);
        const auto result = DadevudOzurumarkResult::read(temp.path());
        ASSERT_EQ(result.ok(), !c.error);
        if (c.error) {
            EXPECT_EQ(result.error().kind, *c.error);
        }
    }
    TempFolder empty;
    // The report is read first, so a folder with neither file names the report's absence.
    const auto missing = DadevudOzurumarkResult::read(empty.path());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, Kind::Missing);
    EXPECT_NE(missing.error().description().find("report.json"), std::string::npos);
}

TEST(DadevudOzurumarkResult, ReferenceSumsBothOutcomesOfTheReferencePairsOnly)
{
    TempFolder temp;
    Json report = benchReport({benchPair("physics_reference", 3, 5, "42"), benchPair("vision", 100, 100),
        benchPair("physics_reference", 4, 6, "43")});
    // The reference reader looks for report.json directly in the folder, not under results, and
    // does without model-run.json.
    writeFile(temp / "report.json", report.dump());
    const auto result = DadevudOzurumarkResult::readReference(temp.path());
    ASSERT_TRUE(result.ok()) << result.error().description();
    // The two reference pairs give 3 + 5 + 4 + 6 = 18, failed barrier outcomes included. The 200
    // vision actions stay out of the sum, yet the vision pair stays in the report.
    EXPECT_EQ(result->actions, 18);
    EXPECT_EQ(result->report.pairs.size(), 3u);
    EXPECT_EQ(result->model, "Physics Reference");
    EXPECT_TRUE(result->isReferenceOnly);
    EXPECT_FALSE(result->medianInferenceMS);
    EXPECT_TRUE(result->endpointErrors.empty());

    // In the last row, INT64_MAX + 1 does not fit a signed 64-bit total, so the report must be
    // refused as Corrupt instead of giving an overflowed count.
    const struct {
        const char* name;
        Json report;
    } refused[] = {
        {"vision only", benchReport({benchPair("vision", 1, 1)})},
        {"version 2", benchReport({benchPair("physics_reference", 1, 1)}, 2)},
        {"sum past 64 bits", benchReport({benchPair("physics_reference", INT64_MAX, 1)})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        writeFile(temp / "report.json", c.report.dump());
        const auto rejected = DadevudOzurumarkResult::readReference(temp.path());
        ASSERT_FALSE(rejected.ok());
        EXPECT_EQ(rejected.error().kind, Kind::Corrupt);
    }
}

TEST(DadevudOzurumarkResult, OutcomeLabelsFollowStatusTerminationAndActions)
{
    using Outcome = DadevudOzurumarkResult::Report::Outcome;
    const auto outcome = [](const char* status, bool success, int64_t actions,
                             std::optional<SpatialTermination> termination = std::nullopt) {
        return Outcome {success, status, 10, actions, std::move(termination)};
    };
    // The rows fix which fact wins. With status complete, zero actions beat success, and a known
    // termination beats success too, so a successful run with time_limit still reads as Time limit
    // reached. An unknown termination such as melted is passed over and the success flag decides.
    // Any status other than the exact text complete ignores success: policy_timeout has its own
    // label, while model_error and the capitalised Complete give Policy error.
    const struct {
        Outcome outcome;
        const char* label;
    } cases[] = {
        {outcome("complete", true, 0), "Ended before first decision"},
        {outcome("complete", false, 3, SpatialTermination {"time_limit", {}}), "Time limit reached"},
        {outcome("complete", true, 3, SpatialTermination {"time_limit", {}}), "Time limit reached"},
        {outcome("complete", false, 3, SpatialTermination {"forbidden_contact", 4}), "Contact with body 4"},
        {outcome("complete", true, 3), "Reached target"},
        {outcome("complete", false, 2, SpatialTermination {"melted", {}}), "Goal missed"},
        {outcome("policy_timeout", true, 3), "Timed out"},
        {outcome("model_error", true, 3), "Policy error"},
        {outcome("Complete", true, 3), "Policy error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.outcome.label(), c.label);
    }
}

TEST(DadevudOzurumarkResult, PairKeysIgnoreThePolicy)
{
    using Pair = DadevudOzurumarkResult::Report::Pair;
    Pair vision {"vision", "world-obstacle", "42", {}, {}};
    Pair reference {"physics_reference", "world-obstacle", "42", {}, {}};
    Pair other {"physics_reference", "world-obstacle", "43", {}, {}};
    // Pair and seed make up the key, so a model's pair can find its reference pair. The map lookup
    // below also needs KeyHash to give equal keys equal hashes.
    EXPECT_EQ(vision.key(), reference.key());
    EXPECT_NE(vision.key(), other.key());
    std::unordered_map<Pair::Key, int, Pair::KeyHash> index {{reference.key(), 1}};
    EXPECT_EQ(index.count(vision.key()), 1u);
    EXPECT_EQ(index.count(other.key()), 0u);
}

} // namespace
} // namespace Solvarin
