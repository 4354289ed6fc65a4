/*
 * Turns a comparison's report.json into a DadevudOzurumarkComparison. readEvidence and
 * readComparison differ only in where the folders come from: both go through benchCompareReport,
 * which decodes the file by way of from_json and then applies acceptable(). The small helpers
 * throw on the first missing or wrongly typed member, so a report is either decoded whole or not
 * returned. A wrong shape is a decoding error, while a well-formed report that breaks acceptable()
 * is a corrupt one.
 */
#include "Spatial/Runs/DadevudOzurumarkComparison.h"

#include "Core/Json/JsonInteger.h"
#include "Spatial/Tools/DadevudOzurumarkJSON.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace Solvarin {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Throws the JSON library's own exception type, so one handler for Json::exception covers these
// checks and the library's errors alike. The key is quoted in the message, as in "seed" is
// missing.
[[noreturn]] void benchCompareFail(const std::string& key, const std::string& what)
{
    throw Json::type_error::create(302, "\"" + key + "\" " + what, nullptr);
}

/// The member, or null for an absent key or a JSON null (both mean an absent optional).
const Json* benchCompareMember(const Json& object, const char* key)
{
    // find() on a non-object returns end(), so without this test a number or an array in the
    // object's place would read as an absent optional.
    if (!object.is_object())
        benchCompareFail(key, "is not in an object");
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// A JSON null fails here just as an absent key does. The reference points into the document, so it
// is valid only while that document lives.
const Json& benchCompareRequired(const Json& object, const char* key)
{
    const Json* value = benchCompareMember(object, key);
    if (!value)
        benchCompareFail(key, "is missing");
    return *value;
}

std::string benchCompareString(const Json& value, const char* key)
{
    if (!value.is_string())
        benchCompareFail(key, "is not a string");
    return value.get<std::string>();
}

std::string benchCompareText(const Json& object, const char* key)
{
    return benchCompareString(benchCompareRequired(object, key), key);
}

// Only absence gives an empty optional; a value of the wrong type, such as 5, still throws.
std::optional<std::string> benchCompareOptionalText(const Json& object, const char* key)
{
    const Json* value = benchCompareMember(object, key);
    return value ? std::optional<std::string>(benchCompareString(*value, key)) : std::nullopt;
}

// The bounds span all of int64_t, so they reject only what does not fit the type. A whole float
// such as 3.0 reads as 3.
int64_t benchCompareInteger(const Json& object, const char* key)
{
    const auto field = DocumentValues::integerValue<int64_t>(benchCompareRequired(object, key), key,
        std::numeric_limits<int64_t>::lowest(), std::numeric_limits<int64_t>::max(), DocumentValues::WholeFloats::Accepted);
    if (!field.ok())
        benchCompareFail(key, "is not a 64-bit integer");
    return field.value;
}

// Returns a reference rather than a copy because from_json loops over items() of the result, and
// that proxy only refers to the object it walks.
const Json& benchCompareObject(const Json& object, const char* key)
{
    const Json& value = benchCompareRequired(object, key);
    if (!value.is_object())
        benchCompareFail(key, "is not an object");
    return value;
}

// The model's filename is required, but provider and median_inference_ms may be absent. A provider
// that is present must have an endpoint, and a median written as 12 is read as 12.0.
DadevudOzurumarkComparison::Report::Run benchCompareRun(const Json& object)
{
    DadevudOzurumarkComparison::Report::Run run;
    run.model = benchCompareText(benchCompareObject(object, "model"), "filename");
    if (const Json* provider = benchCompareMember(object, "provider")) {
        if (!provider->is_object())
            benchCompareFail("provider", "is not an object");
        run.providerEndpoint = benchCompareText(*provider, "endpoint");
    }
    if (const Json* median = benchCompareMember(object, "median_inference_ms")) {
        if (!median->is_number())
            benchCompareFail("median_inference_ms", "is not a number");
        run.medianInferenceMS = median->get<double>();
    }
    return run;
}

// The rules of acceptable() are tested only after decoding, so a version 2 report that lacks a
// required member gives a decoding error and not a corrupt one.
SpatialFileResult<DadevudOzurumarkComparison::Report> benchCompareReport(const fs::path& file)
{
    auto report = DadevudOzurumarkJSON::read<DadevudOzurumarkComparison::Report>(file);
    if (!report)
        return report.error();
    if (!report->acceptable())
        return SpatialFileError::corrupt();
    return report;
}

} // namespace

void from_json(const Json& json, DadevudOzurumarkComparison::Report& report)
{
    if (!json.is_object())
        benchCompareFail("report", "is not an object");
    // Optional members are assigned only when their key is present and trials are appended, so
    // decoding into a used report would otherwise keep old values.
    report = {};
    report.version = benchCompareInteger(json, "version");
    report.suite = benchCompareText(json, "suite");
    report.partition = benchCompareText(json, "partition");
    if (const Json* method = benchCompareMember(json, "comparison")) {
        if (!method->is_object())
            benchCompareFail("comparison", "is not an object");
        report.comparison = DadevudOzurumarkComparison::Report::Method {benchCompareText(*method, "mode")};
    }
    report.baseline = benchCompareRun(benchCompareObject(json, "baseline"));
    report.candidate = benchCompareRun(benchCompareObject(json, "candidate"));
    for (const auto& [condition, totals] : benchCompareObject(json, "summary").items()) {
        if (!totals.is_object())
            benchCompareFail(condition, "is not a totals object");
        // The values fill Totals by position and all seven are int64_t, so a swapped pair would
        // compile and silently exchange two counts. Keep this order in step with the struct.
        report.summary[condition] = {benchCompareInteger(totals, "trials"),
            benchCompareInteger(totals, "comparable_trials"), benchCompareInteger(totals, "baseline_successes"),
            benchCompareInteger(totals, "candidate_successes"), benchCompareInteger(totals, "gain"),
            benchCompareInteger(totals, "regression"), benchCompareInteger(totals, "execution_failure")};
    }
    const Json& trials = benchCompareRequired(json, "trials");
    if (!trials.is_array())
        benchCompareFail("trials", "is not an array");
    report.trials.reserve(trials.size());
    for (const Json& entry : trials) {
        if (!entry.is_object())
            benchCompareFail("trials", "holds an entry that is not an object");
        DadevudOzurumarkComparison::Report::Trial trial;
        trial.pair = benchCompareText(entry, "pair");
        trial.condition = benchCompareText(entry, "condition");
        trial.seed = benchCompareText(entry, "seed");
        trial.outcome = benchCompareText(entry, "outcome");
        // An absent decision leaves the optional empty. A present one needs its tick, while either
        // action may be absent.
        if (const Json* decision = benchCompareMember(entry, "first_differing_decision")) {
            if (!decision->is_object())
                benchCompareFail("first_differing_decision", "is not an object");
            trial.firstDifferingDecision = DadevudOzurumarkComparison::Report::Trial::Decision {
                benchCompareInteger(*decision, "tick"), benchCompareOptionalText(*decision, "baseline_action"),
                benchCompareOptionalText(*decision, "candidate_action")};
        }
        report.trials.push_back(std::move(trial));
    }
}

std::string DadevudOzurumarkComparison::Report::Trial::outcomeLabel() const
{
    // Codes are compared by exact text: "gain" becomes "Improved", while "Gain" matches no row and
    // falls through to the failure text.
    static const std::pair<const char*, const char*> labels[] = {{"gain", "Improved"}, {"regression", "Regressed"},
        {"same_success", "Both reached"}, {"same_failure", "Both missed"},
        {"terminal_before_action", "Ended before decision"}};
    for (const auto& [code, label] : labels)
        if (outcome == code)
            return label;
    return "Execution failure";
}

// count() tests only that the two conditions exist; their totals are not compared with the trials.
// An empty trials array decodes without error and is turned down here.
bool DadevudOzurumarkComparison::Report::acceptable() const
{
    return version == 1 && !trials.empty() && summary.count("open") && summary.count("barrier");
}

SpatialFileResult<DadevudOzurumarkComparison> DadevudOzurumarkComparison::readEvidence(const fs::path& bundle)
{
    auto report = benchCompareReport(bundle / "comparison" / "report.json");
    if (!report)
        return report.error();
    // The first four members are paths set by position, so their order must follow the struct:
    // directory, baseline, candidate, bundle.
    return DadevudOzurumarkComparison {
        bundle / "comparison", bundle / "baseline", bundle / "candidate", bundle, std::move(report).value()};
}

SpatialFileResult<DadevudOzurumarkComparison> DadevudOzurumarkComparison::readComparison(
    const fs::path& folder, const fs::path& baseline, const fs::path& candidate)
{
    auto report = benchCompareReport(folder / "report.json");
    if (!report)
        return report.error();
    return DadevudOzurumarkComparison {folder, baseline, candidate, std::nullopt, std::move(report).value()};
}

} // namespace Solvarin
