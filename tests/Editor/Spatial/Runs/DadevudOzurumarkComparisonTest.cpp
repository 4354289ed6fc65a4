/*
 * Checks how a comparison report is read from disk and how trial outcomes are labelled. The
 * helpers build a valid JSON report and write it to comparison/report.json under a temporary
 * folder; a test changes one part, reads it back through readEvidence and checks the decoded
 * record or the kind of error. Missing means there is no report file, Decode means a field has the
 * wrong shape or type, and Corrupt means the size or the decoded content breaks an acceptance
 * rule. The tests share no state and can run in any order.
 */
#include "Spatial/Runs/DadevudOzurumarkComparison.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Kind = SpatialFileError::Kind;

// The counts agree with one another: 1 baseline success plus 1 gain less 0 regressions gives 2
// candidate successes. Keep the set complete, as a total without its gain count fails to decode.
Json compareTotals()
{
    return {{"trials", 2}, {"comparable_trials", 2}, {"baseline_successes", 1}, {"candidate_successes", 2},
        {"gain", 1}, {"regression", 0}, {"execution_failure", 0}};
}

// The two runs cover both forms of the optional fields: the baseline has a null provider and
// median, the candidate has both filled in. The trials differ too, as the first decision carries a
// baseline action and the second just a tick. Callers get a fresh value that they can alter
// freely.
Json compareReport()
{
    return {{"version", 1}, {"suite", "world-obstacle"}, {"partition", "evaluation"},
        {"baseline", {{"model", {{"filename", "Physics Reference"}}}, {"provider", nullptr}, {"median_inference_ms", nullptr}}},
        {"candidate", {{"model", {{"filename", "vision.gguf"}}}, {"provider", {{"endpoint", "https://a.example/v1"}}},
                          {"median_inference_ms", 81.5}}},
        {"summary", {{"open", compareTotals()}, {"barrier", compareTotals()}}},
        {"trials", {{{"pair", "world-obstacle"}, {"condition", "open"}, {"seed", "42"}, {"outcome", "gain"},
                       {"first_differing_decision", {{"tick", 9}, {"baseline_action", "[1,0,0]"}}}},
                      {{"pair", "world-obstacle"}, {"condition", "barrier"}, {"seed", "42"}, {"outcome", "same_success"},
                          {"first_differing_decision", {{"tick", 1}}}}}}};
}

void writeBundle(const fs::path& bundle, const std::string& text)
{
    writeFile((bundle / "comparison" / "report.json").string(), text);
}

TEST(DadevudOzurumarkComparison, ReadsABundleWithItsFoldersAndOptionalParts)
{
    TempFolder temp;
    const fs::path bundle = temp.path() / "Bundle";
    writeBundle(bundle, compareReport().dump());
    const auto read = DadevudOzurumarkComparison::readEvidence(bundle);
    ASSERT_TRUE(read.ok()) << read.error().description();
    // The baseline and candidate folders do not exist; the record names them all the same.
    EXPECT_EQ(read->directory, bundle / "comparison");
    EXPECT_EQ(read->baselineArchive, bundle / "baseline");
    EXPECT_EQ(read->candidateArchive, bundle / "candidate");
    EXPECT_EQ(read->evidenceBundle, bundle);
    const auto& report = read->report;
    EXPECT_EQ(report.baseline, (DadevudOzurumarkComparison::Report::Run {"Physics Reference", std::nullopt, std::nullopt}));
    EXPECT_EQ(report.candidate.providerEndpoint, "https://a.example/v1");
    EXPECT_EQ(report.candidate.medianInferenceMS, 81.5);
    EXPECT_FALSE(report.comparison);
    ASSERT_EQ(report.trials.size(), 2u);
    // The first decision has a baseline action but none for the candidate, so the last field stays
    // empty instead of becoming an empty string.
    EXPECT_EQ(report.trials[0].firstDifferingDecision,
        (DadevudOzurumarkComparison::Report::Trial::Decision {9, "[1,0,0]", std::nullopt}));
    EXPECT_EQ(report.trials[1].firstDifferingDecision,
        (DadevudOzurumarkComparison::Report::Trial::Decision {1, std::nullopt, std::nullopt}));
    EXPECT_EQ(report.summary.at("open").candidateSuccesses, 2);

    // This entry point takes the comparison folder itself, and the caller supplies both archive
    // paths, which need not exist. No bundle is known here, so evidenceBundle stays empty.
    const auto folder = DadevudOzurumarkComparison::readComparison(bundle / "comparison", temp.path() / "a", temp.path() / "b");
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder->directory, bundle / "comparison");
    EXPECT_EQ(folder->baselineArchive, temp.path() / "a");
    EXPECT_FALSE(folder->evidenceBundle);
}

TEST(DadevudOzurumarkComparison, AppliesTheAcceptanceRulesAndTheDecoder)
{
    const struct {
        const char* name;
        std::function<void(Json&)> spoil;
        // Empty means the read must succeed. Corrupt rows decode but break a rule, such as version
        // 2 or an empty trials array; Decode rows have a missing, null or wrongly typed field,
        // such as the seed 42 given as a number instead of text.
        std::optional<Kind> failure;
    } cases[] = {
        {"version 2", [](Json& r) { r["version"] = 2; }, Kind::Corrupt},
        {"no trials", [](Json& r) { r["trials"] = Json::array(); }, Kind::Corrupt},
        {"no barrier", [](Json& r) { r["summary"].erase("barrier"); }, Kind::Corrupt},
        {"no open", [](Json& r) { r["summary"].erase("open"); }, Kind::Corrupt},
        {"third condition", [](Json& r) { r["summary"]["ramp"] = compareTotals(); }, std::nullopt},
        {"numeric seed", [](Json& r) { r["trials"][1]["seed"] = 42; }, Kind::Decode},
        {"missing trials", [](Json& r) { r.erase("trials"); }, Kind::Decode},
        {"null suite", [](Json& r) { r["suite"] = nullptr; }, Kind::Decode},
        {"totals short a count", [](Json& r) { r["summary"]["open"].erase("gain"); }, Kind::Decode},
        {"provider without endpoint", [](Json& r) { r["baseline"]["provider"] = Json::object(); }, Kind::Decode},
        {"method", [](Json& r) { r["comparison"] = {{"mode", "across_api_providers"}}; }, std::nullopt},
    };
    for (const auto& item : cases) {
        TempFolder temp;
        Json report = compareReport();
        item.spoil(report);
        writeBundle(temp.path(), report.dump());
        const auto read = DadevudOzurumarkComparison::readEvidence(temp.path());
        if (item.failure) {
            ASSERT_FALSE(read.ok()) << item.name;
            EXPECT_EQ(read.error().kind, *item.failure) << item.name;
        } else {
            EXPECT_TRUE(read.ok()) << item.name;
        }
    }
    // The table shows just that a third condition and a method are accepted; this pass checks that
    // their values survive decoding.
    TempFolder temp;
    Json report = compareReport();
    report["summary"]["ramp"] = compareTotals();
    report["comparison"] = {{"mode", "across_api_providers"}};
    writeBundle(temp.path(), report.dump());
    const auto read = DadevudOzurumarkComparison::readEvidence(temp.path());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->report.summary.count("ramp"), 1u);
    EXPECT_EQ(read->report.comparison->mode, DadevudOzurumarkComparison::kAcrossAPIProviders);
}

TEST(DadevudOzurumarkComparison, BoundsTheReportFileAtFourMebibytes)
{
    const std::string base = compareReport().dump();
    // The limit is inclusive: 4 * 1024 * 1024 = 4194304 bytes can be read and one byte more is
    // refused. Size 0 writes an empty file, which counts as Corrupt, not Missing or Decode.
    for (const auto& [size, reads] : {std::pair {size_t(4194304), true}, {size_t(4194305), false}, {size_t(0), false}}) {
        TempFolder temp;
        // Trailing whitespace pads the valid report to the size under test.
        writeBundle(temp.path(), size ? base + std::string(size - base.size(), ' ') : std::string());
        const auto read = DadevudOzurumarkComparison::readEvidence(temp.path());
        EXPECT_EQ(read.ok(), reads) << size;
        if (!reads) {
            EXPECT_EQ(read.error().kind, Kind::Corrupt) << size;
        }
    }
    TempFolder temp;
    const auto missing = DadevudOzurumarkComparison::readEvidence(temp.path());
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, Kind::Missing);
}

TEST(DadevudOzurumarkComparison, LabelsOutcomesByExactCode)
{
    // Codes must match exactly, case included. GAIN and the empty string get the same label as
    // execution_failure, so an unknown code reads as a failure and not as Improved.
    const std::pair<const char*, const char*> cases[] = {{"gain", "Improved"}, {"regression", "Regressed"},
        {"same_success", "Both reached"}, {"same_failure", "Both missed"},
        {"terminal_before_action", "Ended before decision"}, {"GAIN", "Execution failure"},
        {"execution_failure", "Execution failure"}, {"", "Execution failure"}};
    for (const auto& [code, label] : cases) {
        DadevudOzurumarkComparison::Report::Trial trial;
        trial.outcome = code;
        EXPECT_EQ(trial.outcomeLabel(), label) << code;
    }
}

} // namespace
} // namespace Solvarin
