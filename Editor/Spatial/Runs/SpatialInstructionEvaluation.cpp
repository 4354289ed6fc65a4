/*
 * Turns an evaluation folder's report.json into typed values and rejects reports whose parts don't
 * fit together. Control runs top down from read: the bytes are parsed, instructionReport walks the
 * document through one helper per nested record, and a last check compares version, summary, pairs
 * and model keys. The helpers return plain values and leave errors to exceptions, which read turns
 * into file errors, so a half-filled report never reaches the caller. The text helpers for ids and
 * labels work on the decoded values alone, and file looks up paths under the folder that read
 * resolved.
 */
#include "Spatial/Runs/SpatialInstructionEvaluation.h"

#include "Spatial/Tools/DadevudOzurumarkJSON.h"
#include "Spatial/Tools/SpatialReportDecode.h"

namespace Solvarin {

namespace fs = std::filesystem;
namespace Decode = SpatialReportDecode;
using Json = nlohmann::json;
using InstructionReport = SpatialInstructionEvaluation::Report;

namespace {

std::optional<SpatialTermination> instructionTermination(const Json& parent)
{
    // Member yields a null pointer for an absent key, which is how optional records are told apart
    // throughout these helpers. An absent termination is a valid result here, not an error.
    const Json* value = Decode::member(parent, "termination");
    if (!value)
        return std::nullopt;
    const Json& object = Decode::element(*value, "termination");
    SpatialTermination end;
    end.reason = Decode::text(object, "reason");
    end.entityID = Decode::optionalInteger(object, "entity_id");
    return end;
}

InstructionReport::Snapshot instructionSnapshot(const Json& object)
{
    return {Decode::number(object, "goal_center_distance_m")};
}

InstructionReport::Inspection instructionInspection(const Json& object)
{
    InstructionReport::Inspection inspection;
    // The status is kept as plain text and not matched against a list, so a report with an
    // unfamiliar status still loads.
    inspection.status = Decode::text(object, "status");
    inspection.tick = Decode::integer(object, "tick");
    inspection.image = Decode::text(object, "image");
    inspection.chosenAction = Decode::optionalText(object, "chosen_action");
    inspection.referenceAction = Decode::optionalText(object, "reference_action");
    if (const Json* reference = Decode::member(object, "reference")) {
        const Json& record = Decode::element(*reference, "reference");
        inspection.reference = InstructionReport::Inspection::Reference {
            Decode::text(record, "kind"), Decode::optionalText(record, "model")};
    }
    // The probe is built in a local and moved in at the end, so inspection.probe is set only once
    // the start, horizon and branches have all been read.
    if (const Json* probe = Decode::member(object, "probe")) {
        const Json& record = Decode::element(*probe, "probe");
        InstructionReport::Inspection::Probe parsed;
        parsed.start = instructionSnapshot(Decode::object(record, "start"));
        parsed.horizonTick = Decode::integer(record, "horizon_tick");
        // From each branch only its end snapshot is kept; the start is shared and stored once on
        // the probe.
        parsed.branches = Decode::keyed(record, "branches", [](const Json& branch) {
            return InstructionReport::Inspection::Probe::Branch {instructionSnapshot(Decode::object(branch, "end"))};
        });
        inspection.probe = std::move(parsed);
    }
    inspection.error = Decode::optionalText(object, "error");
    return inspection;
}

InstructionReport::Trial instructionTrial(const Json& object)
{
    InstructionReport::Trial trial;
    trial.instruction = Decode::text(object, "instruction");
    trial.success = Decode::flag(object, "success");
    trial.termination = instructionTermination(object);
    trial.error = Decode::optionalText(object, "error");
    trial.replay = Decode::text(object, "replay");
    if (const Json* inspection = Decode::member(object, "inspection"))
        trial.inspection = instructionInspection(Decode::element(*inspection, "inspection"));
    return trial;
}

InstructionReport::Pair instructionPair(const Json& object)
{
    InstructionReport::Pair pair;
    pair.layout = Decode::text(object, "case");
    pair.seed = Decode::seed(object, "seed");
    // The keys of the models map are taken as they come. They are not compared with the report's
    // top-level models, so a lookup by model key must allow for a missing entry.
    pair.models = Decode::keyed(object, "models", [](const Json& outcome) {
        InstructionReport::Pair::Outcome parsed;
        parsed.trials = Decode::keyed(outcome, "trials", instructionTrial);
        if (const Json* change = Decode::member(outcome, "first_action_change")) {
            const Json& record = Decode::element(*change, "first_action_change");
            // The report holds an object for each side, but only its action text is kept, giving
            // one tick with the two actions taken there.
            parsed.firstActionChange = InstructionReport::Pair::Outcome::ActionChange {Decode::integer(record, "tick"),
                Decode::text(Decode::object(record, "a"), "action"),
                Decode::text(Decode::object(record, "b"), "action")};
        }
        return parsed;
    });
    return pair;
}

// The key is a parameter because the same record appears under "observation" in a variant and
// under "open" and "closed" in a timeline sample. It also goes to Decode::element along with the
// value.
std::optional<InstructionReport::Observation> instructionObservation(const Json& parent, const char* key)
{
    const Json* value = Decode::member(parent, key);
    if (!value)
        return std::nullopt;
    const Json& object = Decode::element(*value, key);
    return InstructionReport::Observation {Decode::optionalText(object, "action"), Decode::text(object, "image")};
}

InstructionReport::Adaptation::Variant instructionVariant(const Json& object)
{
    InstructionReport::Adaptation::Variant variant;
    variant.success = Decode::flag(object, "success");
    variant.termination = instructionTermination(object);
    variant.error = Decode::optionalText(object, "error");
    variant.replay = Decode::text(object, "replay");
    variant.ticks = Decode::integer(object, "ticks");
    variant.observation = instructionObservation(object, "observation");
    return variant;
}

InstructionReport::Adaptation instructionAdaptation(const Json& object)
{
    InstructionReport::Adaptation adaptation;
    adaptation.model = Decode::text(object, "model");
    adaptation.side = Decode::text(object, "side");
    adaptation.seed = Decode::seed(object, "seed");
    adaptation.tick = Decode::integer(object, "tick");
    adaptation.closedCase = Decode::text(object, "closed_case");
    adaptation.status = Decode::text(object, "status");
    adaptation.matchingPrefixObservations = Decode::integer(object, "matching_prefix_observations");
    adaptation.actionDifferenceTick = Decode::optionalInteger(object, "action_difference_tick");
    adaptation.open = instructionVariant(Decode::object(object, "open"));
    adaptation.closed = instructionVariant(Decode::object(object, "closed"));
    // The presence test keeps two cases apart: without the key the timeline stays unset, while an
    // empty array gives a set but empty timeline.
    if (Decode::member(object, "timeline")) {
        std::vector<InstructionReport::Adaptation::TimelineSample> timeline;
        for (const Json& entry : Decode::array(object, "timeline")) {
            const Json& sample = Decode::element(entry, "timeline");
            // Either side may be missing at a tick, for example when only the open run has an
            // observation there; the sample is still added with the other side unset.
            timeline.push_back({Decode::integer(sample, "tick"), instructionObservation(sample, "open"),
                instructionObservation(sample, "closed")});
        }
        adaptation.timeline = std::move(timeline);
    }
    if (const Json* response = Decode::member(object, "response")) {
        const Json& record = Decode::element(*response, "response");
        adaptation.response = InstructionReport::Adaptation::Response {Decode::optionalInteger(record, "first_different_tick"),
            Decode::integer(record, "paired_decisions"), Decode::optionalInteger(record, "last_paired_tick"),
            Decode::optionalInteger(record, "delay_ticks")};
    }
    return adaptation;
}

InstructionReport instructionReport(const Json& document)
{
    // The top level is checked by hand because it has no parent key to be read through. A document
    // such as [] is valid JSON but ends here as a Fault.
    if (!document.is_object())
        throw Decode::Fault {kNotJSONText};
    InstructionReport report;
    report.version = Decode::integer(document, "version");
    report.suite = Decode::text(document, "suite");
    report.models = Decode::keyed(document, "models", [](const Json& model) {
        return InstructionReport::Model {{Decode::text(Decode::object(model, "provider"), "model_id")}};
    });
    report.summary = Decode::keyed(document, "summary", [](const Json& summary) {
        InstructionReport::Summary parsed;
        parsed.pairs = Decode::integer(summary, "pairs");
        parsed.trials = Decode::integer(summary, "trials");
        parsed.trialsReached = Decode::integer(summary, "trials_reached");
        parsed.bothReached = Decode::integer(summary, "both_reached");
        parsed.bothReachedWithActionChange = Decode::integer(summary, "both_reached_with_action_change");
        parsed.executionErrors = Decode::integer(summary, "execution_errors");
        parsed.forbiddenContacts = Decode::optionalInteger(summary, "forbidden_contacts");
        parsed.timeLimits = Decode::optionalInteger(summary, "time_limits");
        return parsed;
    });
    for (const Json& entry : Decode::array(document, "pairs"))
        report.pairs.push_back(instructionPair(Decode::element(entry, "pairs")));
    // As with the timeline, an absent adaptation stays unset and differs from an empty list.
    if (Decode::member(document, "adaptation")) {
        std::vector<InstructionReport::Adaptation> adaptation;
        for (const Json& entry : Decode::array(document, "adaptation"))
            adaptation.push_back(instructionAdaptation(Decode::element(entry, "adaptation")));
        report.adaptation = std::move(adaptation);
    }
    return report;
}

bool instructionSameKeys(const InstructionReport& report)
{
    // Map keys are unique, so equal sizes plus every model key found in the summary prove the key
    // sets equal. Models {x, y} against summary {x, z} pass the size test and fail on y.
    if (report.models.size() != report.summary.size())
        return false;
    for (const auto& [key, model] : report.models)
        if (!report.summary.count(key))
            return false;
    return true;
}

} // namespace

std::string InstructionReport::Pair::id() const
{
    return layout + "/" + std::to_string(seed);
}

std::string InstructionReport::Adaptation::id() const
{
    // Model and side are part of the id because one closed case and seed can be compared for
    // several models and sides. Uniqueness is not checked on reading.
    return closedCase + "/" + std::to_string(seed) + "/" + model + "/" + side;
}

std::string InstructionReport::Adaptation::label() const
{
    // A response takes precedence over the status, but only when it can say something definite. A
    // first difference at tick 12 with a delay of 5 reads "First different action at tick 12 (5
    // ticks after closure)". With a delay of 0 or none, the status below decides.
    if (response) {
        if (response->firstDifferentTick && response->delayTicks && *response->delayTicks >= 1)
            return "First different action at tick " + std::to_string(*response->firstDifferentTick) + " ("
                + std::to_string(*response->delayTicks) + " ticks after closure)";
        // This needs a last paired tick, since without one there is no span over which the actions
        // could be called the same.
        if (!response->firstDifferentTick && response->lastPairedTick)
            return "Same action through tick " + std::to_string(*response->lastPairedTick);
    }
    if (status == "compared")
        return actionDifferenceTick ? "Action changed at closure" : "Same action at closure";
    if (status == "earlier_action_difference")
        return "Actions differed before closure";
    if (status == "execution_error")
        return "Execution error during comparison";
    if (status == "no_visible_change")
        return "Camera image unchanged at closure";
    // Any status not matched above ends here too, so a new status needs its own branch before this
    // line.
    return "Trial ended before closure";
}

SpatialFileResult<SpatialInstructionEvaluation> SpatialInstructionEvaluation::read(const fs::path& folder)
{
    const auto bytes = DadevudOzurumarkJSON::readBytes(folder / "report.json");
    if (!bytes)
        return bytes.error();
    InstructionReport report;
    // Both exception types must be caught here: the JSON library throws its own for malformed
    // text, and the decode helpers use Fault, whose message is passed on. Other exceptions pass
    // through to the caller.
    try {
        report = instructionReport(Json::parse(bytes.value()));
    } catch (const Json::exception& error) {
        return SpatialFileError {SpatialFileError::Kind::Decode, error.what()};
    } catch (const Decode::Fault& fault) {
        return SpatialFileError {SpatialFileError::Kind::Decode, fault.message};
    }
    // These checks run after decoding because they concern the report as a whole. Since the
    // summary can't be empty and the keys must match, an accepted report has at least one model.
    if (report.version < 1 || report.version > 3 || report.summary.empty() || report.pairs.empty()
        || !instructionSameKeys(report))
        return SpatialFileError::corrupt();
    return SpatialInstructionEvaluation {Decode::resolvedFolder(folder), std::move(report)};
}

std::optional<fs::path> SpatialInstructionEvaluation::file(const std::string& relativePath,
    const std::string& extension) const
{
    // Relative paths are looked up from the folder resolved in read, so the result doesn't depend
    // on how the caller first spelled that folder.
    return Decode::confinedFile(archive, relativePath, "/", extension);
}

} // namespace Solvarin
