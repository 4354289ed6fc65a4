/*
 * Holds the rules for building an alternate plan and for playing back the evidence of a finished
 * replay. `queue` and `loadPlan` fill the plan within a budget of remaining decisions and give
 * each entry a new id. Playback is an offset into the longer of the two branches, moved by
 * `pressPlay`, `moveSlider` and `tick`. The result itself is not stored but passed into each call,
 * so the offset has meaning only together with the result the caller shows.
 */
#include "Spatial/Replay/SpatialTaskAlternateActionState.h"

#include "Spatial/Tools/SpatialRandomUUID.h"

#include "Core/Json/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <set>

namespace Solvarin {

using json = nlohmann::json;
using AlternateState = SpatialTaskAlternateActionState;

namespace {

/// The locale's default number form here: up to six significant digits, no exponent for everyday values.
std::string alternateStateNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

int64_t AlternateState::budget(const SpatialActionContract& contract, int64_t step)
{
    // The chosen step counts as available: with max_steps 10, step 8 leaves 3 decisions. A step
    // past the end, such as 12, gives 0 rather than a negative number.
    return std::max<int64_t>(0, contract.max_steps - step + 1);
}

// Returns false for a full plan or arguments that do not encode, and then leaves both the plan and
// the error as they were.
bool AlternateState::queue(const SpatialActionContract& contract, const std::string& action,
    const std::map<std::string, std::string>& values, int64_t budget)
{
    if (static_cast<int64_t>(plan.size()) >= budget)
        return false;
    const auto encoded = contract.encode(action, values);
    if (!encoded)
        return false;
    plan.push_back(PlannedAction {randomUUIDText(), action, *encoded});
    error.reset();
    return true;
}

// Replaces the whole plan or nothing: entries collect in `loaded`, and one bad entry discards them
// all and keeps the former plan.
bool AlternateState::loadPlan(const std::string& bytes, const SpatialActionContract& contract, int64_t budget)
{
    const json root = JsonDocument::parseOrDiscarded(bytes);
    std::vector<PlannedAction> loaded;
    // An empty array is refused as well, so loading cannot be used to clear the plan.
    bool ok = root.is_array() && !root.empty() && static_cast<int64_t>(root.size()) <= budget;
    for (size_t i = 0; ok && i < root.size(); ++i) {
        const json& entry = root[i];
        // The size of 2 rules out members other than "action" and "args".
        ok = entry.is_object() && entry.size() == 2 && entry.contains("action") && entry["action"].is_string()
            && entry.contains("args") && entry["args"].is_object();
        // The lookup falls back to end() when the entry is malformed, so `found` is dereferenced
        // only after the break below has been passed.
        const auto found = ok ? contract.actions.find(entry["action"].get<std::string>()) : contract.actions.end();
        ok = ok && found != contract.actions.end();
        if (!ok)
            break;
        std::set<std::string> given, wanted;
        for (const auto& item : entry["args"].items())
            given.insert(item.key());
        for (const auto& [name, parameter] : found->second.parameters)
            wanted.insert(name);
        // Comparing the sets for equality refuses a missing argument as well as an unknown one.
        ok = given == wanted;
        if (ok)
            loaded.push_back(PlannedAction {randomUUIDText(), found->first, entry.dump()});
    }
    if (!ok) {
        error = kPlanRefused;
        return false;
    }
    plan = std::move(loaded);
    error.reset();
    return true;
}

// Checks the step without storing it; the caller applies the returned value. Decisions count from
// 1, so 3 recorded steps allow 1 to 3.
std::optional<int64_t> AlternateState::chooseDecision(int64_t step, size_t recordedSteps)
{
    if (step < 1 || static_cast<size_t>(step) > recordedSteps) {
        error = kNoRecordedAction;
        return std::nullopt;
    }
    error.reset();
    return step;
}

// The first matching case wins, so a controller error is explained before a recorded continuation
// is considered.
std::string AlternateState::explanation(const SpatialAlternateActionResult& result)
{
    if (!result.comparesPlan)
        return "Each result covers the selected action.";
    if (result.startsAtControllerError)
        return "The original run stopped at the shared input before accepting an action.";
    if (result.replaysRecordedContinuation)
        return "Only this action was replaced. Both branches use the remaining actions from the recorded run.";
    return "Rewards include only the decisions after the shared input.";
}

std::string AlternateState::recordedTitle(const SpatialAlternateActionResult& result)
{
    return result.startsAtControllerError ? "Original controller error"
        : result.comparesPlan             ? "Recorded continuation"
                                          : "Recorded action";
}

std::string AlternateState::alternateTitle(const SpatialAlternateActionResult& result)
{
    return result.replaysRecordedContinuation ? "Replacement and continuation"
        : result.comparesPlan                 ? "Alternate plan"
                                              : "Alternate action";
}

// The longer branch sets the length: 3 and 5 steps give 5 transitions.
int64_t AlternateState::transitions(const SpatialAlternateActionResult& result)
{
    return static_cast<int64_t>(std::max(result.recorded.steps.size(), result.alternate.steps.size()));
}

// Offsets start at 0, so 5 transitions give a maximum of 4. A single transition still gives 1,
// which keeps the slider's range from being empty.
int64_t AlternateState::sliderMaximum(const SpatialAlternateActionResult& result)
{
    return std::max<int64_t>(transitions(result) - 1, 1);
}

std::string AlternateState::decisionLabel(const SpatialAlternateActionResult& result) const
{
    return "Decision " + std::to_string(result.step + resultOffset);
}

void AlternateState::pressPlay(const SpatialAlternateActionResult& result)
{
    if (!playbackEnabled(result))
        return;
    // Pressing play on the last transition starts over from the first; elsewhere playback resumes
    // at the current offset.
    if (!playing && resultOffset + 1 == transitions(result))
        resultOffset = 0;
    playing = !playing;
}

void AlternateState::moveSlider(int64_t offset)
{
    playing = false;
    resultOffset = offset;
}

// Advances at most one transition and stops in the same tick that reaches the last one. With 5
// transitions, a tick at offset 3 moves to 4 and ends playback.
void AlternateState::tick(const SpatialAlternateActionResult& result)
{
    if (!playing)
        return;
    if (resultOffset < transitions(result) - 1)
        ++resultOffset;
    if (resultOffset >= transitions(result) - 1)
        playing = false;
}

std::vector<std::string> AlternateState::column(const SpatialAlternateActionResult::Branch& branch, bool plan) const
{
    std::vector<std::string> lines;
    lines.push_back(branch.outcome + " \u00b7 " + (plan ? "Branch reward " : "Reward ") + alternateStateNumber(branch.reward));
    if (plan && branch.requested > 0)
        lines.push_back(std::to_string(branch.steps.size()) + " / " + std::to_string(branch.requested) + " actions applied");
    if (!branch.reason.empty())
        lines.push_back(branch.reason);
    // The offset follows the longer branch, so it can lie past the end of this one: at offset 3, a
    // branch of 3 steps shows the ended note. A branch that requested nothing, as after a
    // controller error, gets no such line.
    if (resultOffset >= 0 && resultOffset < static_cast<int64_t>(branch.steps.size())) {
        const auto& transition = branch.steps[static_cast<size_t>(resultOffset)];
        lines.push_back("After action");
        if (plan) {
            lines.push_back("Step reward " + alternateStateNumber(transition.reward));
            if (!transition.reason.empty())
                lines.push_back(transition.reason);
        }
        lines.push_back(transition.action);
    } else if (branch.requested >= 1) {
        lines.push_back(kEndedBefore);
    }
    return lines;
}

} // namespace Solvarin
