/*
 * Keeps the state behind the alternate-action screen, from opening an archive to producing the
 * input for a replay. Control runs from `open`, which picks a trial, through `loadTrial`, which
 * fills the decision list and frames, to `chooseStep`. The action and its values, or the queued
 * plan in `rules`, are then turned into JSON by `input`. The chosen trial is kept as a key and
 * looked up again on each use, and many queries depend on that lookup and on `step`. Failures are
 * reported as text in `rules.error`.
 */
#include "Spatial/Replay/SpatialTaskAlternateActionScreen.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"

#include "Core/Json/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace Solvarin {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Screen = SpatialTaskAlternateActionScreen;

namespace {

// Without a contract, or for an action the contract does not list, the map stays empty.
std::map<std::string, std::string> alternateScreenDefaults(
    const std::optional<SpatialActionContract>& contract, const std::string& action)
{
    std::map<std::string, std::string> texts;
    if (!contract)
        return texts;
    if (const auto found = contract->actions.find(action); found != contract->actions.end())
        for (const auto& [name, parameter] : found->second.parameters)
            texts[name] = parameter.initialValue();
    return texts;
}

// Image names count from 0 while decisions count from 1: the input of decision 1 is "000.png".
// Three digits are a minimum, so index 1000 gives "1000.png".
std::string alternateScreenIndexName(size_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "%03zu.png", index);
    return name;
}

} // namespace

// A failed `open` leaves `archive` empty, so the next appearance tries the selection again.
void Screen::appeared()
{
    if (!archive && selection)
        open(selection->archive, selection->access, selection);
}

// Archive and contract are both read into locals, and the members are assigned after the last
// early return. A refused folder therefore leaves the archive shown before it in place.
void Screen::open(const Path& folder, const Path& accessFolder, const std::optional<SpatialTaskDecisionSelection>& preferred)
{
    auto read = SpatialDecisionArchive::read(folder);
    if (!read) {
        rules.error = kArchiveRefused;
        return;
    }
    SpatialDecisionArchive next = std::move(read).value();
    const Trial* preferredTrial = nullptr;
    const Trial* firstBranchable = nullptr;
    for (const Trial& candidate : next.trials) {
        if (!isBranchable(candidate))
            continue;
        if (!firstBranchable)
            firstBranchable = &candidate;
        // The preferred trial must be branchable too; if several match, the first one is taken.
        if (!preferredTrial && preferred && candidate.controller == preferred->controller && candidate.seed == preferred->seed)
            preferredTrial = &candidate;
    }
    if (!firstBranchable) {
        rules.error = kNoBranchable;
        return;
    }
    auto readContract = SpatialActionContract::read(folder / "task");
    if (!readContract) {
        rules.error = kArchiveRefused;
        return;
    }
    // The key is copied as text before `next` is moved, because the two trial pointers point into
    // it.
    const std::string key = (preferredTrial ? preferredTrial : firstBranchable)->key();
    const bool found = !preferred || preferredTrial;
    archive = folder;
    access = accessFolder;
    document = std::move(next);
    contract = std::move(readContract).value();
    // Queued actions were encoded against the former contract, so they cannot stay once it is
    // replaced.
    rules.plan.clear();
    action = contract->actions.empty() ? std::string() : contract->actions.begin()->first;
    values = alternateScreenDefaults(contract, action);
    trialID = key;
    rules.error.reset();
    // `loadTrial` sets or clears the error itself. If the preferred trial is missing, the first
    // branchable one becomes the chosen trial but its decisions are not loaded, so the message
    // stands beside an empty list.
    if (found) {
        loadTrial(preferred ? std::optional<int64_t>(preferred->step) : std::nullopt);
    } else {
        loadedTrialID = trialID;
        steps.clear();
        rules.error = kTrialMissing;
    }
}

void Screen::loadTrial(std::optional<int64_t> start)
{
    const Trial* chosen = trial();
    if (!archive || !access || !chosen)
        return;
    // Set before the file is read, so a trial that fails to load also counts as loaded and
    // choosing its key again does not repeat the read.
    loadedTrialID = trialID;
    steps.clear();
    observations.clear();
    // Controller and seed passed the archive's admission rule, so both are plain path components.
    const fs::path folder = *archive / "trials" / chosen->controller / chosen->seed;
    const std::string prefix = "trials/" + chosen->controller + "/" + chosen->seed + "/";
    const bool unanswered = isUnansweredControllerError(*chosen);
    std::vector<std::string> names;
    std::vector<SpatialTaskPreviewResult::Frame> frames;
    bool ok = false;
    if (const auto bytes = boundedDecisionJSON(folder / "trial.json", kDecisionLimitBytes)) {
        const json root = JsonDocument::parseOrDiscarded(bytes.value());
        const size_t decisions = static_cast<size_t>(chosen->decisions);
        // A trial of 3 decisions needs 3 actions and 4 steps, as each action lies between two
        // states. The type tests come first in the chain, so the size tests run only on arrays.
        ok = root.is_object() && root.contains("actions") && root["actions"].is_array() && root["actions"].size() == decisions
            && root.contains("steps") && root["steps"].is_array() && root["steps"].size() == decisions + 1;
        for (size_t i = 0; ok && i < decisions; ++i) {
            const json& entry = root["actions"][i];
            ok = entry.is_object() && entry.contains("action") && entry["action"].is_string();
            if (ok)
                names.push_back(entry["action"].get<std::string>());
        }
        // Stands in when the checks failed, since indexing a const document with an absent key is
        // undefined.
        const json empty = json::array();
        const json& recorded = ok ? root["steps"] : empty;
        for (const json& entry : recorded)
            ok = ok && entry.is_object();
        // The last state is dropped because no action was taken from it, unless the controller
        // failed there. With 3 decisions that gives 3 frames, or 4 for an unanswered error. The
        // test for fewer than 2 steps keeps the unsigned subtraction from wrapping.
        const size_t count = !ok ? 0 : unanswered ? recorded.size() : recorded.size() < 2 ? 0 : recorded.size() - 1;
        for (size_t i = 0; ok && i < count; ++i) {
            const json& entry = recorded[i];
            ok = entry.contains("data") && entry["data"].is_object();
            if (!ok)
                break;
            SpatialTaskPreviewResult::Frame frame;
            // The replace handler writes a replacement character for invalid UTF-8, where the
            // default handler would throw.
            frame.observation = entry["data"].dump(2, ' ', false, json::error_handler_t::replace);
            const std::string name = alternateScreenIndexName(i);
            // The recorded path is relative to the archive and uses forward slashes. Any other
            // path leaves the frame without an image but does not fail the trial.
            if (entry.contains("image") && entry["image"].is_string() && entry["image"].get<std::string>() == prefix + name)
                frame.image = folder / name;
            frames.push_back(std::move(frame));
        }
    }
    if (!ok) {
        rules.error = kTrialUnreadable;
        return;
    }
    // Both lists are assigned only after the whole file has passed, so an unreadable trial leaves
    // them empty rather than half filled.
    observations = std::move(frames);
    steps = std::move(names);
    // The additional entry gives the extra frame of an unanswered error its own decision, so
    // `steps` and `observations` stay equally long.
    if (chosen->outcome == "policy_error" && chosen->controllerFailure
        && chosen->controllerFailure->step == chosen->decisions + 1 && chosen->controllerFailure->step <= 256)
        steps.push_back("Controller error");
    const int64_t decision = start ? *start : unanswered ? chosen->decisions + 1 : 1;
    if (decision < 1 || static_cast<size_t>(decision) > steps.size()) {
        // With `steps` empty, `showsDecision` is false and the decision section stays hidden.
        steps.clear();
        rules.error = SpatialTaskAlternateActionState::kNoRecordedAction;
        return;
    }
    chooseStep(decision);
    rules.error.reset();
}

// Choosing the loaded trial again keeps the current decision.
void Screen::chooseTrial(const std::string& key)
{
    trialID = key;
    if (trialID != loadedTrialID)
        loadTrial(std::nullopt);
}

// Also rewinds the evidence, because an offset is counted from the decision it was set for.
void Screen::chooseStep(int64_t next)
{
    step = next;
    rules.playing = false;
    rules.resultOffset = 0;
}

void Screen::chooseAction(const std::string& name)
{
    action = name;
    values = alternateScreenDefaults(contract, name);
}

// Archive, trial and step must all match, since another archive can hold the same controller and
// seed.
bool Screen::offersReferenceAction() const
{
    const Trial* chosen = trial();
    return selection && selection->referenceAction && chosen && archive && selection->step == step
        && selection->controller == chosen->controller && selection->seed == chosen->seed && selection->archive == *archive;
}

// Sets both members directly; `chooseAction` would fill in the parameter defaults instead.
void Screen::useReferenceAction()
{
    if (!offersReferenceAction())
        return;
    action = selection->referenceAction->action;
    values = selection->referenceAction->argumentTexts();
}

// The pointer leads into `document`, so it must not be kept across an `open`, which replaces the
// archive.
const Screen::Trial* Screen::trial() const
{
    if (!document)
        return nullptr;
    for (const Trial& candidate : document->trials)
        if (candidate.key() == trialID)
            return &candidate;
    return nullptr;
}

std::vector<const Screen::Trial*> Screen::branchableTrials() const
{
    std::vector<const Trial*> list;
    if (document)
        for (const Trial& candidate : document->trials)
            if (isBranchable(candidate))
                list.push_back(&candidate);
    return list;
}

// With 5 decisions, a failure at step 6 qualifies; one at step 5 or 7 does not.
bool Screen::isUnansweredControllerError(const Trial& trial)
{
    return trial.outcome == "policy_error" && trial.controllerFailure && trial.controllerFailure->step == trial.decisions + 1
        && trial.controllerFailure->step >= 1 && trial.controllerFailure->step <= 256;
}

bool Screen::isUnansweredDecision() const
{
    const Trial* chosen = trial();
    return chosen && isUnansweredControllerError(*chosen) && step == chosen->controllerFailure->step;
}

int64_t Screen::budget() const
{
    return contract ? SpatialTaskAlternateActionState::budget(*contract, step) : 0;
}

bool Screen::showsDecision() const
{
    // The lower bound is tested first, because a negative step cast to size_t would become huge.
    return contract && step >= 1 && static_cast<size_t>(step) <= steps.size();
}

std::string Screen::trialLabel(const Trial& trial)
{
    std::string outcome = trial.outcome;
    for (char& c : outcome)
        if (c == '_')
            c = ' ';
    return trial.controller + " \u00b7 Seed " + trial.seed + " \u00b7 " + outcome;
}

bool Screen::canQueue() const
{
    return contract && static_cast<int64_t>(rules.plan.size()) < budget() && contract->encode(action, values);
}

bool Screen::queue()
{
    return contract && rules.queue(*contract, action, values, budget());
}

std::string Screen::replayTitle() const
{
    if (rules.plan.empty() && isUnansweredDecision())
        return "Test Action Offline\u2026";
    return rules.plan.empty() ? "Replay and Compare\u2026" : "Run Alternate Plan\u2026";
}

bool Screen::canReplay() const
{
    // Moving to a later decision keeps the plan but shrinks the budget. With max_steps 10, four
    // actions queued at step 6 fit its budget of 5, but block the replay at step 8, where 3
    // remain.
    if (planOverBudget())
        return false;
    return !rules.plan.empty() || (contract && contract->encode(action, values));
}

std::string Screen::planText() const
{
    return "Queued plan \u00b7 " + std::to_string(rules.plan.size()) + " / " + std::to_string(budget()) + " available decisions";
}

std::optional<std::string> Screen::input() const
{
    // The entries already hold encoded JSON, so they are joined without parsing: two entries give
    // [a,b]. A single unqueued action is returned as encoded, without the array around it.
    if (!rules.plan.empty()) {
        std::string bytes = "[";
        for (size_t i = 0; i < rules.plan.size(); ++i)
            bytes += (i ? "," : "") + rules.plan[i].json;
        return bytes + "]";
    }
    if (!contract)
        return std::nullopt;
    return contract->encode(action, values);
}

std::string Screen::suggestedReplayName() const
{
    return (rules.plan.empty() ? "Alternate Action Step " : "Alternate Plan Step ") + std::to_string(step);
}

std::optional<Screen::Path> Screen::panelFolder() const
{
    if (!archive)
        return std::nullopt;
    return SpatialDecisionArchive::containingRun(*archive).parent_path();
}

std::optional<SpatialTaskDecisionSelection> Screen::replaySelection(const std::string& id) const
{
    const Trial* chosen = trial();
    if (!archive || !access || !chosen)
        return std::nullopt;
    return SpatialTaskDecisionSelection {id, *archive, *access, chosen->controller, chosen->seed, step, false};
}

// A result stops matching as soon as another trial or decision is chosen, and matches again on
// return.
bool Screen::shows(const SpatialAlternateActionResult& result) const
{
    const Trial* chosen = trial();
    return archive && chosen && result.archive == *archive && result.controller == chosen->controller
        && result.seed == chosen->seed && result.step == step;
}

std::string Screen::packageName(const SpatialAlternateActionResult& result)
{
    return "Branch Decision " + std::to_string(result.step) + " \u2014 Seed " + result.seed;
}

} // namespace Solvarin
