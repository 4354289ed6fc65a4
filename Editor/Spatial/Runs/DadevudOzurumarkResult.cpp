/*
 * Reads a benchmark run folder into a DadevudOzurumarkResult, either a model run (read) or a
 * physics-reference run (readReference). Both readers decode their files through benchResultFile
 * and the from_json overloads, which check shape and types and throw on the first mismatch. The
 * readers then test version and content, and only after that move the report into the result. The
 * action total comes from the model-run record or, for a reference run, from adding up its pairs.
 * label() and KeyHash work on the decoded values alone.
 */
#include "Spatial/Runs/DadevudOzurumarkResult.h"

#include "Core/Json/JsonInteger.h"
#include "Spatial/Tools/DadevudOzurumarkJSON.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <limits>

namespace Solvarin {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// 302 is the JSON library's id for a value of the wrong type, and nullptr means that no JSON value
// is attached to the error. A missing member is reported under the same id.
[[noreturn]] void benchResultFail(const std::string& key, const std::string& what)
{
    throw Json::type_error::create(302, "\"" + key + "\" " + what, nullptr);
}

/// The member, or null for an absent key or a JSON null (both mean an absent optional).
const Json* benchResultMember(const Json& object, const char* key)
{
    // Keeps a wrong container from passing as a missing field, since find() on a string or an
    // array simply returns end().
    if (!object.is_object())
        benchResultFail(key, "is not in an object");
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Treats null as missing, because benchResultMember gives the same null pointer for both.
const Json& benchResultRequired(const Json& object, const char* key)
{
    const Json* value = benchResultMember(object, key);
    if (!value)
        benchResultFail(key, "is missing");
    return *value;
}

// An empty string passes, as only the type is checked. modelName() is where an empty model id is
// turned down.
std::string benchResultText(const Json& object, const char* key)
{
    const Json& value = benchResultRequired(object, key);
    if (!value.is_string())
        benchResultFail(key, "is not a string");
    return value.get<std::string>();
}

// Takes the value rather than its parent object, so that map entries such as the endpoint error
// counts can be read as well. The key is not looked up here.
int64_t benchResultIntegerValue(const Json& value, const std::string& key)
{
    // A whole float counts as the integer it equals; the range is tested before any conversion.
    const auto field = DocumentValues::integerValue<int64_t>(value, key, std::numeric_limits<int64_t>::lowest(),
        std::numeric_limits<int64_t>::max(), DocumentValues::WholeFloats::Accepted);
    if (!field.ok())
        benchResultFail(key, "is not a 64-bit integer");
    return field.value;
}

int64_t benchResultInteger(const Json& object, const char* key)
{
    return benchResultIntegerValue(benchResultRequired(object, key), key);
}

// Only true and false are accepted; 0, 1 or the string "true" throw.
bool benchResultFlag(const Json& object, const char* key)
{
    const Json& value = benchResultRequired(object, key);
    if (!value.is_boolean())
        benchResultFail(key, "is not a boolean");
    return value.get<bool>();
}

// The result refers into the document, which the artifacts loop relies on: items() does not keep a
// copied object alive.
const Json& benchResultObject(const Json& object, const char* key)
{
    const Json& value = benchResultRequired(object, key);
    if (!value.is_object())
        benchResultFail(key, "is not an object");
    return value;
}

// A termination that is absent or null leaves the optional empty. When it is there its reason is
// required, while entity_id may again be absent.
DadevudOzurumarkResult::Report::Outcome benchResultOutcome(const Json& object)
{
    DadevudOzurumarkResult::Report::Outcome outcome;
    outcome.success = benchResultFlag(object, "success");
    outcome.status = benchResultText(object, "status");
    outcome.ticks = benchResultInteger(object, "ticks");
    outcome.actions = benchResultInteger(object, "actions");
    if (const Json* termination = benchResultMember(object, "termination")) {
        if (!termination->is_object())
            benchResultFail("termination", "is not an object");
        SpatialTermination value;
        value.reason = benchResultText(*termination, "reason");
        if (const Json* entity = benchResultMember(*termination, "entity_id"))
            value.entityID = benchResultIntegerValue(*entity, "entity_id");
        outcome.termination = std::move(value);
    }
    return outcome;
}

/// The folder's file of `name`: a regular file (no link) of 1 byte to 4 MiB, decoded as `T`.
template <class T>
SpatialFileResult<T> benchResultFile(const fs::path& folder, const char* name)
{
    return DadevudOzurumarkJSON::read<T>(folder / name);
}

} // namespace

// Assigns each field or clears it first, so the report may hold earlier values. After a throw it
// can be partly filled and must be discarded.
void from_json(const Json& json, DadevudOzurumarkResult::Report& report)
{
    if (!json.is_object())
        benchResultFail("report", "is not an object");
    report.version = benchResultInteger(json, "version");
    report.suite = benchResultText(json, "suite");
    report.partition = benchResultText(json, "partition");
    const Json& pairs = benchResultRequired(json, "pairs");
    if (!pairs.is_array())
        benchResultFail("pairs", "is not an array");
    report.pairs.clear();
    report.pairs.reserve(pairs.size());
    for (const Json& entry : pairs) {
        if (!entry.is_object())
            benchResultFail("pairs", "holds an entry that is not an object");
        DadevudOzurumarkResult::Report::Pair pair;
        pair.policy = benchResultText(entry, "policy");
        pair.pair = benchResultText(entry, "pair");
        pair.seed = benchResultText(entry, "seed");
        // Both outcomes are required, so a pair that has only one of them fails the whole report.
        pair.open = benchResultOutcome(benchResultObject(entry, "open"));
        pair.barrier = benchResultOutcome(benchResultObject(entry, "barrier"));
        report.pairs.push_back(std::move(pair));
    }
}

void from_json(const Json& json, DadevudOzurumarkResult::ModelRun& run)
{
    if (!json.is_object())
        benchResultFail("model-run", "is not an object");
    run.version = benchResultInteger(json, "version");
    run.artifacts.clear();
    // Of each artifact object only the filename is kept: {"model": {"filename": "a.bin"}} becomes
    // the entry "model" with the value "a.bin".
    for (const auto& [name, artifact] : benchResultObject(json, "artifacts").items()) {
        if (!artifact.is_object())
            benchResultFail(name, "is not an artifact object");
        run.artifacts[name] = benchResultText(artifact, "filename");
    }
    // The optional members are reset before their key is looked up, so an absent key cannot leave
    // a value from an earlier decode.
    run.provider.reset();
    if (const Json* provider = benchResultMember(json, "provider")) {
        if (!provider->is_object())
            benchResultFail("provider", "is not an object");
        run.provider = DadevudOzurumarkResult::ModelRun::Provider {
            benchResultText(*provider, "kind"), benchResultText(*provider, "model_id")};
    }
    const Json& metrics = benchResultObject(json, "metrics");
    run.acceptedActions = benchResultInteger(metrics, "accepted_actions");
    run.medianInferenceMS.reset();
    if (const Json* median = benchResultMember(metrics, "median_inference_ms")) {
        if (!median->is_number())
            benchResultFail("median_inference_ms", "is not a number");
        run.medianInferenceMS = median->get<double>();
    }
    run.endpointErrors.reset();
    if (const Json* errors = benchResultMember(metrics, "endpoint_errors")) {
        if (!errors->is_object())
            benchResultFail("endpoint_errors", "is not an object");
        // An empty object gives a map without entries, which differs from an absent key at this
        // stage; read() later turns both into an empty map. One count that is not an integer fails
        // the whole record.
        std::map<std::string, int64_t> counts;
        for (const auto& [kind, count] : errors->items())
            counts[kind] = benchResultIntegerValue(count, kind);
        run.endpointErrors = std::move(counts);
    }
}

std::string DadevudOzurumarkResult::Report::Outcome::label() const
{
    // For a complete run the termination's own label comes first, then the test for zero actions,
    // then success. Without a termination label, 0 actions reads "Ended before first decision"
    // even when success is true. Under other statuses the termination is not consulted.
    if (status == "complete") {
        if (termination)
            if (auto text = termination->label())
                return *text;
        if (actions == 0)
            return "Ended before first decision";
        return success ? "Reached target" : "Goal missed";
    }
    if (status == "policy_timeout")
        return "Timed out";
    return "Policy error";
}

// Hashes the same two fields that the equality of Key compares, so equal keys hash alike. The
// shifts make the result depend on order, so swapping scenario and seed generally gives another
// hash. The arithmetic is unsigned and may wrap.
size_t DadevudOzurumarkResult::Report::Pair::KeyHash::operator()(const Key& key) const
{
    const size_t first = std::hash<std::string> {}(key.scenario);
    const size_t second = std::hash<std::string> {}(key.seed);
    return first ^ (second + 0x9e3779b97f4a7c15ull + (first << 6) + (first >> 2));
}

std::optional<std::string> DadevudOzurumarkResult::ModelRun::modelName() const
{
    // A provider settles the answer by itself: with another kind or an empty model id there is no
    // name, and the "model" artifact is not tried.
    if (provider) {
        if (provider->kind == "chat_completions" && !provider->modelID.empty())
            return provider->modelID;
        return std::nullopt;
    }
    const auto model = artifacts.find("model");
    if (model == artifacts.end())
        return std::nullopt;
    return model->second;
}

SpatialFileResult<DadevudOzurumarkResult> DadevudOzurumarkResult::read(const fs::path& folder)
{
    auto report = benchResultFile<Report>(folder, "results/report.json");
    if (!report)
        return report.error();
    auto run = benchResultFile<ModelRun>(folder, "model-run.json");
    if (!run)
        return run.error();
    if (report->version != 1 || run->version != 1)
        return SpatialFileError::corrupt();
    const auto name = run->modelName();
    if (!name)
        return SpatialFileError::corrupt();
    // This refers into the report, so the search for a vision pair has to run before the report is
    // moved into the result.
    const auto& pairs = report->pairs;
    if (std::none_of(pairs.begin(), pairs.end(), [](const Report::Pair& pair) { return pair.policy == kVisionPolicy; }))
        return SpatialFileError::corrupt();
    DadevudOzurumarkResult result;
    result.archive = folder;
    result.report = std::move(report).value();
    result.model = *name;
    result.actions = run->acceptedActions;
    result.medianInferenceMS = run->medianInferenceMS;
    result.endpointErrors = run->endpointErrors.value_or(std::map<std::string, int64_t> {});
    result.isReferenceOnly = false;
    return result;
}

SpatialFileResult<DadevudOzurumarkResult> DadevudOzurumarkResult::readReference(const fs::path& folder)
{
    auto report = benchResultFile<Report>(folder, "report.json");
    if (!report)
        return report.error();
    if (report->version != 1)
        return SpatialFileError::corrupt();
    // Kept apart from the sum because reference pairs without actions are valid and add up to 0.
    bool anyReference = false;
    int64_t sum = 0;
    for (const auto& pair : report->pairs) {
        // Pairs of other policies stay in the report but do not count. Two reference pairs with
        // open and barrier actions of 3 and 4, then 5 and 0, give 12.
        if (pair.policy != kReferencePolicy)
            continue;
        anyReference = true;
        // The builtin returns true when the sum does not fit 64 bits, where a plain signed
        // addition would be undefined behaviour.
        for (const int64_t count : {pair.open.actions, pair.barrier.actions})
            if (__builtin_add_overflow(sum, count, &sum))
                return SpatialFileError::corrupt();
    }
    if (!anyReference)
        return SpatialFileError::corrupt();
    // The median and the endpoint errors keep their empty defaults, since the report is the only
    // file read for a reference run.
    DadevudOzurumarkResult result;
    result.archive = folder;
    result.report = std::move(report).value();
    result.model = kReferenceModel;
    result.actions = sum;
    result.isReferenceOnly = true;
    return result;
}

} // namespace Solvarin
