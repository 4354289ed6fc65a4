/*
 * Turns a comparison folder's "report.json" into a typed report and derives its display texts.
 * Small helpers check one member each and throw a private fault on a bad one; larger ones combine
 * them into runs, sides and the whole report. read() runs them inside a try block, converts faults
 * into SpatialFileError values, and only then checks the version and the decision's values. The
 * text functions work from the report values alone and touch neither disk nor shared state, so
 * they also accept a report built in memory.
 */
#include "Spatial/Runs/SpatialTaskVisionComparison.h"

#include "Spatial/Tools/DadevudOzurumarkJSON.h"

#include "Core/Json/JsonInteger.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace Solvarin {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

/// A decoding failure of the report, with the decoder's words.
struct ComparisonDecodeFault {
    std::string message;
};

// Builds the sentence around a reason and a key, so a report without "seed" yields: The data
// couldn't be read because it is missing for key "seed". The key is the innermost name, not a path
// from the document's root.
[[noreturn]] void comparisonFail(const char* key, const char* what)
{
    throw ComparisonDecodeFault {std::string("The data couldn't be read because ") + what + " for key \"" + key + "\"."};
}

/// The member, or null when missing or JSON null.
const Json* comparisonMember(const Json& object, const char* key)
{
    // The pointer refers into the parsed document, so it is valid only while that document lives.
    // JSON null is folded into absence here, which lets optional members be written either way.
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

const Json& comparisonRequired(const Json& object, const char* key)
{
    const Json* value = comparisonMember(object, key);
    if (!value)
        comparisonFail(key, "it is missing");
    return *value;
}

std::string comparisonText(const Json& object, const char* key)
{
    const Json& value = comparisonRequired(object, key);
    if (!value.is_string())
        comparisonFail(key, "it is not a string");
    return value.get<std::string>();
}

// Only absence gives none. A member that is present with another type, such as "error": 5, still
// throws through comparisonText.
std::optional<std::string> comparisonOptionalText(const Json& object, const char* key)
{
    if (!comparisonMember(object, key))
        return std::nullopt;
    return comparisonText(object, key);
}

// exactInteger gives an empty optional for a value it can't represent as int64_t, and that becomes
// a fault rather than a rounded or wrapped number.
int64_t comparisonInteger(const Json& object, const char* key)
{
    const auto value = DocumentValues::exactInteger<int64_t>(comparisonRequired(object, key));
    if (!value)
        comparisonFail(key, "it is not a 64-bit integer");
    return *value;
}

bool comparisonBool(const Json& object, const char* key)
{
    const Json& value = comparisonRequired(object, key);
    if (!value.is_boolean())
        comparisonFail(key, "it is not a boolean");
    return value.get<bool>();
}

const Json& comparisonObject(const Json& object, const char* key)
{
    const Json& value = comparisonRequired(object, key);
    if (!value.is_object())
        comparisonFail(key, "it is not an object");
    return value;
}

// Decodes one side's run. Members are read in a fixed order and the first bad one throws, so a
// report with several defects names just one of them.
SpatialTaskVisionComparison::Report::Run comparisonRun(const Json& object)
{
    SpatialTaskVisionComparison::Report::Run run;
    run.modelName = comparisonText(object, "model_name");
    run.success = comparisonBool(object, "success");
    run.ticks = comparisonInteger(object, "ticks");
    const Json& reward = comparisonRequired(object, "reward");
    // is_number accepts integers as well as floats, so a reward written as 1 reads as 1.0.
    if (!reward.is_number())
        comparisonFail("reward", "it is not a number");
    run.reward = reward.get<double>();
    // An absent or null termination leaves the optional empty, while any other non-object value is
    // a fault. An absent entity_id leaves the field as SpatialTermination initialises it.
    if (const Json* termination = comparisonMember(object, "termination")) {
        if (!termination->is_object())
            comparisonFail("termination", "it is not an object");
        SpatialTermination end;
        end.reason = comparisonText(*termination, "reason");
        if (comparisonMember(*termination, "entity_id"))
            end.entityID = comparisonInteger(*termination, "entity_id");
        run.termination = end;
    }
    run.error = comparisonOptionalText(object, "error");
    return run;
}

// The frame name is taken as any text here; read() compares it with the fixed name for its side
// afterwards.
SpatialTaskVisionComparison::Report::Decision::Side comparisonSide(const Json& object)
{
    SpatialTaskVisionComparison::Report::Decision::Side side;
    side.frame = comparisonText(object, "frame");
    side.action = comparisonOptionalText(object, "action");
    side.requestRecorded = comparisonBool(object, "request_recorded");
    return side;
}

SpatialTaskVisionComparison::Report comparisonReport(const Json& document)
{
    // Text such as [] is valid JSON and passes the parser, so the top level needs its own check,
    // with a message that has no key to name.
    if (!document.is_object())
        throw ComparisonDecodeFault {"The data couldn't be read because it isn't in the correct format."};
    SpatialTaskVisionComparison::Report report;
    report.version = comparisonInteger(document, "version");
    report.seed = comparisonText(document, "seed");
    report.cameraID = comparisonInteger(document, "camera_id");
    report.instruction = comparisonText(document, "instruction");
    report.matchedActions = comparisonInteger(document, "matched_actions");
    report.executionError = comparisonBool(document, "execution_error");
    const Json& differ = comparisonRequired(document, "model_settings_differ");
    if (!differ.is_array())
        comparisonFail("model_settings_differ", "it is not an array");
    for (const Json& entry : differ) {
        if (!entry.is_string())
            comparisonFail("model_settings_differ", "it is not an array of strings");
        report.modelSettingsDiffer.push_back(entry.get<std::string>());
    }
    report.baseline = comparisonRun(comparisonObject(document, "baseline"));
    report.candidate = comparisonRun(comparisonObject(document, "candidate"));
    // The decision is optional as a whole, but once present it needs its kind, tick and both
    // sides. It is filled in a local first, so the report never holds a half-read decision.
    if (const Json* decision = comparisonMember(document, "decision")) {
        if (!decision->is_object())
            comparisonFail("decision", "it is not an object");
        SpatialTaskVisionComparison::Report::Decision parsed;
        parsed.kind = comparisonText(*decision, "kind");
        parsed.tick = comparisonInteger(*decision, "tick");
        parsed.baseline = comparisonSide(comparisonObject(*decision, "baseline"));
        parsed.candidate = comparisonSide(comparisonObject(*decision, "candidate"));
        report.decision = std::move(parsed);
    }
    return report;
}

} // namespace

SpatialFileResult<SpatialTaskVisionComparison> SpatialTaskVisionComparison::read(const fs::path& directory)
{
    const auto bytes = DadevudOzurumarkJSON::readBytes(directory / "report.json");
    if (!bytes)
        return bytes.error();
    Report report;
    try {
        // The parsed document is a temporary that lives until this statement ends. That is long
        // enough because the report copies its strings and numbers and keeps no reference into the
        // JSON.
        report = comparisonReport(Json::parse(bytes.value()));
    } catch (const Json::exception& error) {
        // Parser errors arrive as the library's exception and member errors as the private fault.
        // Both end here as Decode errors, so neither type reaches the caller.
        return SpatialFileError {SpatialFileError::Kind::Decode, error.what()};
    } catch (const ComparisonDecodeFault& fault) {
        return SpatialFileError {SpatialFileError::Kind::Decode, fault.message};
    }
    // The version is checked after decoding, so a file of another version that also lacks a
    // required key reports the decoding error instead of the corrupt-file error.
    if (report.version != 1)
        return SpatialFileError::corrupt();
    // A report without a decision skips these checks. Ticks 60 and 720 pass, 59 and 721 don't.
    // Requiring the exact frame names means that a name from the file can't point outside the
    // folder when joined to it.
    if (const auto& decision = report.decision) {
        if ((decision->kind != "action_changed" && decision->kind != "incomplete") || decision->tick < 60
            || decision->tick > 720 || decision->baseline.frame != kBaselineFrame
            || decision->candidate.frame != kCandidateFrame)
            return SpatialFileError::corrupt();
    }
    return SpatialTaskVisionComparison {directory, std::move(report)};
}

std::string SpatialTaskVisionComparison::summaryLine(const Report& report)
{
    return "Seed " + report.seed + " · Camera " + std::to_string(report.cameraID) + " · "
        + std::to_string(report.matchedActions) + " matching actions";
}

std::optional<std::string> SpatialTaskVisionComparison::settingsNote(const Report& report)
{
    if (report.modelSettingsDiffer.empty())
        return std::nullopt;
    return std::string("Model connection settings differ across these runs.");
}

std::string SpatialTaskVisionComparison::differenceHeadline(const Report& report)
{
    // The parentheses matter: + binds tighter than ?:, so without them the tick would be added to
    // the second text only. A kind other than "action_changed" takes the incomplete wording, which
    // suits read() because it admits just the two kinds.
    if (const auto& decision = report.decision)
        return (decision->kind == "action_changed" ? "First different action · Tick "
                                                   : "First incomplete decision · Tick ")
            + std::to_string(decision->tick);
    return report.executionError ? "A model run ended with an error." : "No differing action was recorded.";
}

std::optional<std::string> SpatialTaskVisionComparison::imageNote(const Report& report)
{
    if (!report.decision)
        return std::nullopt;
    // One side without a recorded request is enough to switch to the wording about recordings.
    return std::string(report.decision->baseline.requestRecorded && report.decision->candidate.requestRecorded
            ? "Both model requests used the same camera image."
            : "Both recordings contain the same camera image.");
}

std::string SpatialTaskVisionComparison::replyText(const Report::Decision::Side& side)
{
    // The test is for presence, not for content, so an empty action string is returned as it is.
    if (side.action)
        return *side.action;
    return side.requestRecorded ? "No valid action" : "No recorded reply";
}

// The run's error wins over its termination, and the termination's label over the success flag. An
// error with empty text still counts as an error.
std::string SpatialTaskVisionComparison::outcomeText(const Report::Run& run, bool* isError)
{
    // Written on each call with a non-null pointer, so a reused variable doesn't keep the value of
    // an earlier run.
    if (isError)
        *isError = run.error.has_value();
    if (run.error)
        return *run.error;
    // A termination without a label falls through to the success flag.
    if (run.termination)
        if (const auto label = run.termination->label())
            return *label;
    return run.success ? "Reached target" : "Goal missed";
}

std::string SpatialTaskVisionComparison::scoreLine(const Report::Run& run)
{
    char reward[64];
    // snprintf cuts at 63 characters plus the terminator, so a huge reward is shortened rather
    // than written past the buffer. With 240 ticks and a reward of 1.5 the line reads "240 ticks ·
    // Reward 1.50".
    std::snprintf(reward, sizeof reward, "%.2f", run.reward);
    return std::to_string(run.ticks) + " ticks · Reward " + reward;
}

} // namespace Solvarin
