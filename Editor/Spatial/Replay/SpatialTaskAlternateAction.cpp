/*
 * Turns the report.json of a finished replay into a result struct that holds the state before the
 * decision and the two branches from it. `read` loads the bytes under a size limit, parses them,
 * checks that the report matches the selection, and then lets AlternateReader build both branches
 * out of transitions and frames. The small lookup helpers throw on a missing or mistyped member,
 * so the building code needs no error paths of its own; `read` catches that and returns the
 * corrupt error. A result is returned complete or not at all.
 */
#include "Spatial/Replay/SpatialTaskAlternateAction.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <optional>

namespace Solvarin {

namespace fs = std::filesystem;
using json = nlohmann::json;
using AlternateResult = SpatialAlternateActionResult;

namespace {

/// Thrown by the local steps for any broken content rule; `read` turns it into the corrupt error.
struct AlternateActionCorrupt {};

// Returns a reference into the parsed document, valid as long as that document lives. A value that
// is not an object has no members to find, so it throws like a missing key.
const json& alternateMember(const json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw AlternateActionCorrupt {};
    return *found;
}

const json& alternateObject(const json& object, const char* key)
{
    const json& value = alternateMember(object, key);
    if (!value.is_object())
        throw AlternateActionCorrupt {};
    return value;
}

double alternateNumber(const json& object, const char* key)
{
    const json& value = alternateMember(object, key);
    if (!value.is_number())
        throw AlternateActionCorrupt {};
    return value.get<double>();
}

std::string alternateText(const json& object, const char* key)
{
    const json& value = alternateMember(object, key);
    if (!value.is_string())
        throw AlternateActionCorrupt {};
    return value.get<std::string>();
}

bool alternateFlag(const json& object, const char* key)
{
    const json& value = alternateMember(object, key);
    if (!value.is_boolean())
        throw AlternateActionCorrupt {};
    return value.get<bool>();
}

// Checks the elements up front, so callers can index the array and use what they get as an object.
const json& alternateObjects(const json& object, const char* key)
{
    const json& value = alternateMember(object, key);
    if (!value.is_array())
        throw AlternateActionCorrupt {};
    for (const json& element : value)
        if (!element.is_object())
            throw AlternateActionCorrupt {};
    return value;
}

/// "task_failure" as "Task Failure".
std::string alternateOutcomeWords(const std::string& code)
{
    std::string words = code;
    bool start = true;
    for (char& c : words) {
        if (c == '_')
            c = ' ';
        // The cast to unsigned char is needed because toupper and tolower are undefined for
        // negative char values. A blank passes through unchanged and sets `start`, so in
        // "task_failure" the "f" after the underscore becomes "F".
        c = start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
                  : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        start = c == ' ';
    }
    return words;
}

// Holds the root by reference, so it must not outlive the parsed document. `plan` selects between
// the two report layouts that `branch` understands.
struct AlternateReader {
    fs::path output;
    const json& root;
    bool plan = false;
    bool controllerError = false;
    bool continuation = false;

    AlternateResult::Frame frame(const json& state, const std::string& name) const
    {
        AlternateResult::Frame frame;
        frame.observation = alternateObject(state, "data").dump(2);
        // The image is optional: a missing, non-string or differently named one leaves the frame
        // without an image instead of refusing the report. The path is built from the expected
        // name, which the caller makes, so no text of the report enters it.
        const auto image = state.find("image");
        if (image != state.end() && image->is_string() && image->get<std::string>() == name)
            frame.image = output / name;
        return frame;
    }

    AlternateResult::Transition transition(const json& action, const json& state, const std::string& image) const
    {
        const json& feedback = alternateObject(state, "feedback");
        return AlternateResult::Transition {action.dump(2), frame(state, image), alternateNumber(feedback, "reward"),
            alternateText(feedback, "reason")};
    }

    // Without `plan`, a branch is a single "action" and "after" pair, and its totals are those of
    // the one step. With `plan`, it has parallel "actions" and "steps" arrays plus its own reward,
    // reason and outcome.
    AlternateResult::Branch branch(const std::string& name) const
    {
        const json& given = alternateObject(root, name.c_str());
        AlternateResult::Branch branch;
        if (!plan) {
            const json& action = alternateObject(given, "action");
            const json& after = alternateObject(given, "after");
            const json& feedback = alternateObject(after, "feedback");
            const bool done = alternateFlag(feedback, "done");
            const bool success = alternateFlag(feedback, "success");
            branch.steps.push_back(transition(action, after, name + ".png"));
            // `success` counts only once the episode is done: done false with success true still
            // gives "Episode continues". Both flags must be booleans in either case.
            branch.outcome = !done ? "Episode continues" : success ? "Success" : "Task failed";
            branch.requested = 1;
            branch.reward = branch.steps[0].reward;
            branch.reason = branch.steps[0].reason;
            return branch;
        }
        const json& actions = alternateObjects(given, "actions");
        const json& steps = alternateObjects(given, "steps");
        const std::string outcome = alternateText(given, "outcome");
        branch.reward = alternateNumber(given, "reward");
        branch.reason = alternateText(given, "reason");
        // A controller error leaves the recorded branch without actions or steps, which the
        // general rule would refuse. The alternate branch of the same report still has to pass
        // that rule.
        if (name == "recorded" && controllerError) {
            // Three actions with two steps are accepted, since a branch may end before its actions
            // run out. Two actions with three steps are refused, which keeps actions[k] in range
            // below.
            if (!actions.empty() || !steps.empty() || outcome != "policy_error")
                throw AlternateActionCorrupt {};
        } else if (steps.empty() || steps.size() > AlternateResult::kBranchStepLimit || actions.size() < steps.size()
            || actions.size() > AlternateResult::kBranchStepLimit) {
            throw AlternateActionCorrupt {};
        }
        for (size_t k = 0; k < steps.size(); ++k) {
            char image[64];
            // Image numbers start at 1, so the first recorded step expects "recorded-001.png".
            std::snprintf(image, sizeof image, "%s-%03zu.png", name.c_str(), k + 1);
            branch.steps.push_back(transition(actions[k], steps[k], image));
        }
        branch.requested = static_cast<int64_t>(actions.size());
        // "sequence_finished" gets its special label only when the recorded continuation was
        // replayed; otherwise it reads "Sequence Finished".
        branch.outcome = outcome == "sequence_finished" && continuation ? "Recorded actions exhausted"
                                                                        : alternateOutcomeWords(outcome);
        return branch;
    }
};

} // namespace

SpatialFileResult<AlternateResult> AlternateResult::read(const fs::path& output, const SpatialTaskDecisionSelection& selection)
{
    auto bytes = boundedDecisionJSON(output / "report.json", kReportLimitBytes);
    if (!bytes)
        return bytes.error();
    json root;
    try {
        root = parseSpatialJSON(bytes.value());
    } catch (const json::exception& error) {
        // Text that fails to parse keeps the parser's message, unlike the broken content rules
        // below, which share one error.
        return SpatialFileError {SpatialFileError::Kind::Decode, error.what()};
    }
    try {
        if (!root.is_object())
            throw AlternateActionCorrupt {};
        const json& version = alternateMember(root, "version");
        const json& step = alternateMember(root, "step");
        // The integer tests come before the conversions because get<int64_t> would cut a fraction:
        // 1.5 would pass as version 1.
        if (!version.is_number_integer() || version.get<int64_t>() < 1 || version.get<int64_t>() > 2
            || alternateText(root, "controller") != selection.controller || alternateText(root, "seed") != selection.seed
            || !step.is_number_integer() || step.get<int64_t>() != selection.step)
            throw AlternateActionCorrupt {};
        const json& before = alternateObject(root, "before");
        const auto continuation = root.find("continuation");
        // A controller failure counts only in version 2, where the mere presence of the key is
        // enough. A missing or different "continuation" is no error and gives false.
        AlternateReader reader {output, root, version.get<int64_t>() == 2,
            version.get<int64_t>() == 2 && root.contains("controller_failure"),
            continuation != root.end() && continuation->is_string() && continuation->get<std::string>() == "recorded"};
        AlternateResult result;
        result.before = reader.frame(before, "before.png");
        result.recorded = reader.branch("recorded");
        result.alternate = reader.branch("alternate");
        result.reportURL = output / "report.html";
        result.replaysRecordedContinuation = reader.continuation;
        result.comparesPlan = reader.plan;
        result.startsAtControllerError = reader.controllerError;
        // The archive comes from the selection alone, without a comparison against the report. The
        // screen later uses it to decide whether the result belongs to what it shows.
        result.archive = selection.archive;
        result.controller = selection.controller;
        result.seed = selection.seed;
        result.step = step.get<int64_t>();
        return result;
    } catch (const AlternateActionCorrupt&) {
        return SpatialFileError::corrupt();
    } catch (const json::exception&) {
        return SpatialFileError::corrupt();
    }
}

} // namespace Solvarin
