/*
 * Holds the rules behind the action preview: loading a contract, editing one action's texts,
 * queueing encoded actions and choosing which result step to show. Edited texts stay plain
 * strings, and the contract decides on each query whether they encode. Queueing stores the encoded
 * JSON, so later edits or another contract leave queued actions as they were. The result functions
 * read a finished playtest and change nothing.
 */
#include "Spatial/Replay/SpatialTaskActionPreviewState.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace Solvarin {

using PreviewState = SpatialTaskActionPreviewState;

namespace {

std::map<std::string, std::string> previewStateInitialTexts(
    const std::optional<SpatialActionContract>& contract, const std::string& action)
{
    std::map<std::string, std::string> texts;
    if (!contract)
        return texts;
    const auto found = contract->actions.find(action);
    if (found == contract->actions.end())
        return texts;
    for (const auto& [name, parameter] : found->second.parameters)
        texts[name] = parameter.initialValue();
    return texts;
}

} // namespace

// A failed read only raises the flag and leaves the earlier contract and texts in place.
void PreviewState::loaded(std::optional<SpatialActionContract> read)
{
    failedToLoad = !read.has_value();
    // Guards front() and begin() below, which need a non-empty container.
    if (!read || read->seeds.empty() || read->actions.empty())
        return;
    contract = std::move(read);
    seed = contract->seeds.front();
    // Runs after the contract is stored, because selectAction takes the initial texts from it. The
    // map is sorted, so begin() is the first name in order.
    selectAction(contract->actions.count("wait") ? "wait" : contract->actions.begin()->first);
}

void PreviewState::selectAction(const std::string& name)
{
    selectedAction = name;
    // Replaces the whole map, so no text of the previous action is left to show up in a queued
    // summary.
    values = previewStateInitialTexts(contract, name);
}

std::string PreviewState::text(const std::string& parameter) const
{
    // A stored text wins even when empty, so a field the user has cleared does not jump back to
    // its default.
    if (const auto found = values.find(parameter); found != values.end())
        return found->second;
    if (contract)
        if (const auto action = contract->actions.find(selectedAction); action != contract->actions.end())
            if (const auto entry = action->second.parameters.find(parameter); entry != action->second.parameters.end())
                return entry->second.initialValue();
    return {};
}

std::optional<std::string> PreviewState::actionJSON() const
{
    if (!contract)
        return std::nullopt;
    return contract->encode(selectedAction, values);
}

// With max_steps 3, adding works while 0, 1 or 2 actions are queued and the current texts encode.
bool PreviewState::canAdd() const
{
    return contract && actionJSON() && static_cast<int64_t>(sequence.size()) < contract->max_steps;
}

bool PreviewState::add(const std::function<std::string()>& newID)
{
    if (!canAdd())
        return false;
    std::string summary;
    // Built from the texts as typed, not the parsed values, so "1,5" is shown that way although
    // the JSON holds 1.5.
    for (const auto& [name, text] : values)
        summary += (summary.empty() ? "" : " \u00b7 ") + name + "=" + text;
    // Dereferencing is sound because canAdd() has just encoded the same state. newID is called
    // only for an action that is really queued.
    sequence.push_back(DraftAction {newID(), selectedAction, *actionJSON(), summary});
    return true;
}

void PreviewState::moveUp(size_t index)
{
    if (index > 0 && index < sequence.size())
        std::swap(sequence[index], sequence[index - 1]);
}

void PreviewState::moveDown(size_t index)
{
    if (index + 1 < sequence.size())
        std::swap(sequence[index], sequence[index + 1]);
}

void PreviewState::remove(size_t index)
{
    if (index < sequence.size())
        sequence.erase(sequence.begin() + static_cast<std::ptrdiff_t>(index));
}

// Queued actions take precedence; the one being edited runs only when the queue is empty. Each
// text is already a complete JSON object, so joining them with commas yields a valid array.
std::optional<std::string> PreviewState::runActions()
{
    std::vector<std::string> texts;
    for (const auto& draft : sequence)
        texts.push_back(draft.json);
    if (texts.empty())
        if (auto configured = actionJSON())
            texts.push_back(*configured);
    if (texts.empty())
        return std::nullopt;
    // Reset only once there is something to run, so a refused run keeps the step on display.
    selectedStep = 0;
    std::string bytes = "[";
    for (size_t i = 0; i < texts.size(); ++i)
        bytes += (i ? "," : "") + texts[i];
    return bytes + "]";
}

std::string PreviewState::countText() const
{
    return std::to_string(sequence.size()) + " / " + std::to_string(contract ? contract->max_steps : 0) + " actions";
}

size_t PreviewState::shownStep(const SpatialTaskPreviewResult& result) const
{
    if (result.steps.empty())
        return 0;
    // Clamps at both ends, since selectedStep may come from a longer result: with 4 steps, 9 shows
    // index 3 and -1 shows index 0. The empty case returned earlier, so the subtraction cannot
    // wrap.
    return std::min(static_cast<size_t>(std::max<int64_t>(selectedStep, 0)), result.steps.size() - 1);
}

// The frame after one step is the one before the next, so index 2 uses the frame of step 1. The
// reference points into `result`, which must outlive it.
const SpatialTaskPreviewResult::Frame& PreviewState::beforeFrame(const SpatialTaskPreviewResult& result) const
{
    const size_t index = shownStep(result);
    return index == 0 || result.steps.empty() ? result.initial : result.steps[index - 1].frame;
}

std::string PreviewState::summary(const SpatialTaskPreviewResult& result)
{
    return outcomeWords(result.outcome) + " \u00b7 " + std::to_string(result.steps.size()) + "/"
        + std::to_string(result.requested) + " actions applied \u00b7 Total reward " + numberText(result.reward);
}

std::vector<std::string> PreviewState::stepLabels(const SpatialTaskPreviewResult& result)
{
    std::vector<std::string> labels;
    for (size_t i = 0; i < result.steps.size(); ++i)
        labels.push_back(std::to_string(i + 1) + " \u00b7 " + result.steps[i].action);
    return labels;
}

std::string PreviewState::outcomeWords(const std::string& outcome)
{
    std::string words = outcome;
    bool start = true;
    for (char& c : words) {
        if (c == '_')
            c = ' ';
        // toupper and tolower are undefined for negative char values, hence the unsigned copy.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ') {
            start = true;
            continue;
        }
        // Lowers the rest of each word too, so "STEP_limit" becomes "Step Limit".
        c = start ? static_cast<char>(std::toupper(u)) : static_cast<char>(std::tolower(u));
        start = false;
    }
    return words;
}

std::string PreviewState::numberText(double value)
{
    char text[64];
    // Large values switch to an exponent: 1234567 prints as 1.23457e+06.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace Solvarin
