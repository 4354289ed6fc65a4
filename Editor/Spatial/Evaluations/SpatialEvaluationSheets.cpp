/*
 * Holds the logic behind the instruction evaluation and visual memory sheets, apart from drawing.
 * The state types collect connections and paths, pass them to the workbench model, and take
 * published archives back through `observe`, which resets the selection only when the archive
 * folder differs. Stateless helpers turn a report into the lines, buttons and picker items of the
 * results area. Replay works on an index into the ticks of the selected pair; the index is stored
 * unchecked, and the readers test it against the archive they are given.
 */
#include "Spatial/Evaluations/SpatialEvaluationSheets.h"

#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorServices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace Solvarin {

const char* SpatialEvaluationSheetTexts::tokenTitle(SpatialModelAPIProvider provider)
{
    return provider == SpatialModelAPIProvider::Custom ? "Bearer token (optional)" : "API key";
}

SpatialInstructionEvaluationSheetState::SpatialInstructionEvaluationSheetState()
    : models {SpatialInstructionModel::make(SpatialModelAPIProvider::OpenAI)}
{
}

void SpatialInstructionEvaluationSheetState::prepare(SpatialWorkbenchModel& model)
{
    // While the model is busy its status belongs to the running work, so the opening text must not
    // replace it.
    if (!model.isBusy())
        model.benchmarkStatus.set(kOpeningStatus);
}

std::optional<std::string> SpatialInstructionEvaluationSheetState::suiteTitle() const
{
    if (!suite)
        return std::nullopt;
    // The folder names the suite: "suites/bay/manifest.json" gives "bay" here, while
    // `suiteCaption` gives "manifest.json".
    return suite->parent_path().filename().string();
}

std::string SpatialInstructionEvaluationSheetState::suiteCaption() const
{
    // A chosen manifest wins over `routeSafety`, which then has no influence on the caption.
    if (suite)
        return suite->filename().string();
    return routeSafety ? kRouteSafetyCaption : kGroundingCaption;
}

void SpatialInstructionEvaluationSheetState::addModel()
{
    models.push_back(SpatialInstructionModel::make(SpatialModelAPIProvider::Gemini));
}

void SpatialInstructionEvaluationSheetState::removeModel(const std::string& id)
{
    // Keeps the sheet from losing its last card; with a single model the call does nothing, even
    // when the id matches.
    if (!canRemoveModels())
        return;
    models.erase(std::remove_if(models.begin(), models.end(), [&](const auto& model) { return model.id == id; }),
        models.end());
}

void SpatialInstructionEvaluationSheetState::setProvider(const std::string& id, SpatialModelAPIProvider provider)
{
    for (SpatialInstructionModel& model : models) {
        // Picking the provider a card already has must keep what the user typed, so such a card is
        // skipped before anything is cleared.
        if (model.id != id || model.provider == provider)
            continue;
        model.provider = provider;
        // A token and a model id are tied to the provider they were entered for; keeping them
        // would offer one provider's key to another.
        model.token.clear();
        model.modelID.clear();
    }
}

bool SpatialInstructionEvaluationSheetState::canRun() const
{
    // `all_of` is true for an empty list, so readiness relies on the constructor's first entry and
    // on the guard in `removeModel`.
    return std::all_of(models.begin(), models.end(), [](const auto& model) { return model.isReady(); });
}

void SpatialInstructionEvaluationSheetState::chooseSuite(EditorDialogs& dialogs)
{
    OpenPanelRequest request;
    request.allowedFileTypes = {"json"};
    request.message = "Choose an instruction evaluation suite manifest.";
    // Two kinds of emptiness differ here: no result from the panel leaves the suite as it was,
    // while an empty path clears it and so returns to the included suite.
    if (const auto chosen = dialogs.runOpenPanel(request))
        suite = chosen->empty() ? std::nullopt : std::optional<Path>(*chosen);
}

void SpatialInstructionEvaluationSheetState::chooseArchive(EditorDialogs& dialogs, SpatialWorkbenchModel& model) const
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Verify";
    // Covers both a dismissed panel and an empty path. The method is const: the sheet's selection
    // stays untouched until `observe` receives an archive.
    if (const auto chosen = dialogs.runOpenPanel(request); chosen && !chosen->empty())
        model.verifyInstructionEvaluation(*chosen);
}

void SpatialInstructionEvaluationSheetState::chooseOutput(EditorDialogs& dialogs, SpatialWorkbenchModel& model) const
{
    SavePanelRequest request;
    request.proposedName = "Instruction Evaluation";
    request.prompt = "Run";
    // Hands over the models with their tokens, the manifest if one is chosen, and the route safety
    // switch. Readiness is not tested here; `canRun` answers that separately.
    if (const auto chosen = dialogs.runSavePanel(request); chosen && !chosen->empty())
        model.runInstructionEvaluation(models, suite, routeSafety, *chosen);
}

void SpatialInstructionEvaluationSheetState::observe(const std::optional<SpatialInstructionEvaluation>& evaluation)
{
    const std::optional<Path> archive = evaluation ? std::optional<Path>(evaluation->archive) : std::nullopt;
    // The archive is identified by its folder alone, so a republished report from the same folder
    // keeps the user's selection. `m_observed` lets the first call through even when there is no
    // archive, where both sides would compare equal.
    if (m_observed && archive == m_archive)
        return;
    m_observed = true;
    m_archive = archive;
    // std::map keeps its keys in lexicographic order.
    selectedModel = evaluation && !evaluation->report.models.empty() ? evaluation->report.models.begin()->first
                                                                     : std::string();
    // Inspection keys are built from model, layout, seed and trial, so a leftover one could match
    // an entry of the new report and open it unasked.
    selectedInspection.reset();
    selectedRouteTicks.clear();
}

void SpatialInstructionEvaluationSheetState::disappear()
{
    // Only the tokens go; providers and model ids stay in the cards.
    for (SpatialInstructionModel& model : models)
        model.token.clear();
}

namespace {

std::string resultsUpper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

const std::vector<std::string>& SpatialInstructionResults::trialKeys()
{
    // Built once on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> keys {"a", "b"};
    return keys;
}

std::optional<std::string> SpatialInstructionResults::buildButton(const Report& report)
{
    // Version 1 gets its button whether or not adaptation data is present; version 2 needs that
    // data, and other versions get none.
    if (report.version == 1)
        return std::string("Build Failure Inspection…");
    if (report.version == 2 && report.adaptation)
        return std::string("Build Decision Timeline…");
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> SpatialInstructionResults::modelItems(const Report& report)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& [key, model] : report.models)
        items.emplace_back(key, model.provider.modelID + " · " + key);
    return items;
}

std::string SpatialInstructionResults::summaryLine(const Report::Summary& summary)
{
    // With 12 of 16 trials reached, 5 of 8 pairs complete and 3 of those with changed actions this
    // reads "12/16 targets · 5/8 pairs completed · 3 with different actions".
    return std::to_string(summary.trialsReached) + "/" + std::to_string(summary.trials) + " targets · "
        + std::to_string(summary.bothReached) + "/" + std::to_string(summary.pairs) + " pairs completed · "
        + std::to_string(summary.bothReachedWithActionChange) + " with different actions";
}

std::optional<std::string> SpatialInstructionResults::contactsLine(const Report::Summary& summary)
{
    // Absent counts differ from zero: two present zeros still give "0 barrier contacts · 0 time
    // limits", but one missing count drops the whole line.
    if (!summary.forbiddenContacts || !summary.timeLimits)
        return std::nullopt;
    return std::to_string(*summary.forbiddenContacts) + " barrier contacts · " + std::to_string(*summary.timeLimits)
        + " time limits";
}

std::optional<std::string> SpatialInstructionResults::errorsLine(const Report::Summary& summary)
{
    if (summary.executionErrors < 1)
        return std::nullopt;
    return std::to_string(summary.executionErrors) + " execution errors";
}

std::string SpatialInstructionResults::outcomeText(bool success, const std::optional<SpatialTermination>& termination,
    const std::optional<std::string>& error)
{
    // An error outranks everything, even `success`. A termination without a label falls through,
    // so the plain success or stop text is still reached.
    if (error)
        return *error;
    if (termination)
        if (const auto label = termination->label())
            return *label;
    return success ? "Reached target" : "Stopped";
}

std::string SpatialInstructionResults::inspectionKey(const std::string& model, const Report::Pair& pair,
    const std::string& trial)
{
    // For model "m1", layout "dock", seed 7 and trial "a" the key is "m1/dock/7/a". The model
    // comes first so that equal pairs of different models stay apart.
    return model + "/" + pair.layout + "/" + std::to_string(pair.seed) + "/" + trial;
}

std::string SpatialInstructionResults::trialButton(const Report::Trial& trial, const std::string& key, bool expanded)
{
    if (!trial.inspection)
        return "Replay " + resultsUpper(key);
    return (expanded ? "Hide " : "Inspect ") + resultsUpper(key);
}

std::string SpatialInstructionResults::pairTitle(const Report::Pair& pair)
{
    return pair.layout + " · seed " + std::to_string(pair.seed);
}

std::string SpatialInstructionResults::inspectionTitle(const Report::Inspection& inspection)
{
    // Any status other than the two named ones ends up as the last recorded decision, including
    // "no_successful_reference", which `probeLine` explains in words.
    const char* status = inspection.status == "first_divergence" ? "First different action"
        : inspection.status == "execution_error"                 ? "Execution error"
                                                                 : "Last recorded decision";
    return std::string(status) + " · tick " + std::to_string(inspection.tick);
}

std::optional<std::string> SpatialInstructionResults::choiceLine(const Report& report,
    const Report::Inspection& inspection)
{
    if (!inspection.reference || !inspection.chosenAction || !inspection.referenceAction)
        return std::nullopt;
    // This name stands when the reference carries no model, meaning the choice was compared with
    // the simulator's own. A model key that the report does not list is shown as the bare key.
    std::string name = "Physics reference (simulator state)";
    if (const auto& model = inspection.reference->model) {
        const auto found = report.models.find(*model);
        name = found == report.models.end() ? *model : found->second.provider.modelID;
    }
    return "Model chose " + *inspection.chosenAction + " · " + name + " chose " + *inspection.referenceAction;
}

std::optional<std::string> SpatialInstructionResults::probeLine(const Report::Inspection& inspection)
{
    if (inspection.probe) {
        const auto& branches = inspection.probe->branches;
        const auto candidate = branches.find("candidate");
        const auto baseline = branches.find("baseline");
        // The sentence compares two distances, so both branches must exist; with one missing,
        // control falls through to the status check below.
        if (candidate != branches.end() && baseline != branches.end()) {
            char text[256];
            // `snprintf` cuts the text at the buffer's size and still terminates it. The tick is
            // cast because the type behind `int64_t` varies by platform while `%lld` expects long
            // long.
            std::snprintf(text, sizeof text,
                "One action from the same state, no further impulses. By tick %lld: %.2f m from target (model), "
                "%.2f m (reference).",
                static_cast<long long>(inspection.probe->horizonTick), candidate->second.end.goalCenterDistanceM,
                baseline->second.end.goalCenterDistanceM);
            return std::string(text);
        }
    }
    if (inspection.status == "no_successful_reference")
        return std::string("The reference search found no successful route.");
    return std::nullopt;
}

std::string SpatialInstructionResults::closureTitle(const Report::Adaptation& adaptation)
{
    return "Seed " + std::to_string(adaptation.seed) + " · " + resultsUpper(adaptation.side) + " · " + adaptation.label();
}

std::vector<const SpatialInstructionResults::Report::Adaptation*> SpatialInstructionResults::closures(
    const Report& report, const std::string& model)
{
    // The pointers refer into `report` and stay valid only while that report lives and its
    // adaptation list is unchanged.
    std::vector<const Report::Adaptation*> result;
    if (report.adaptation)
        for (const auto& adaptation : *report.adaptation)
            if (adaptation.model == model)
                result.push_back(&adaptation);
    return result;
}

int64_t SpatialInstructionResults::closureTick(const Report::Adaptation& adaptation,
    const std::map<std::string, int64_t>& ticks)
{
    // `ticks` is keyed by the adaptation's `id()`; a case the user has not moved has no entry and
    // shows its closure tick.
    const auto found = ticks.find(adaptation.id());
    return found == ticks.end() ? adaptation.tick : found->second;
}

std::vector<std::pair<int64_t, std::string>> SpatialInstructionResults::decisionItems(
    const Report::Adaptation& adaptation)
{
    std::vector<std::pair<int64_t, std::string>> items;
    if (!adaptation.timeline || adaptation.timeline->empty())
        return items;
    const auto& timeline = *adaptation.timeline;
    // The closure must be selectable because `closureTick` defaults to it. With closure 40 and
    // samples at 20 and 60 the list is 40, 20, 60: the added item leads and is not sorted in.
    const bool hasClosure = std::any_of(timeline.begin(), timeline.end(),
        [&](const auto& sample) { return sample.tick == adaptation.tick; });
    if (!hasClosure)
        items.emplace_back(adaptation.tick, "Tick " + std::to_string(adaptation.tick) + " · Closure");
    for (const auto& sample : timeline)
        items.emplace_back(sample.tick,
            "Tick " + std::to_string(sample.tick) + (sample.tick == adaptation.tick ? " · Closure" : ""));
    return items;
}

std::optional<int64_t> SpatialInstructionResults::firstDifferentDecision(const Report::Adaptation& adaptation)
{
    // Checks run from the outside in, so each optional is tested before it is read. The comparison
    // is strict: with closure 40, a first difference at 40 gives none and one at 41 gives 41.
    if (!adaptation.timeline || adaptation.timeline->empty() || !adaptation.response
        || !adaptation.response->firstDifferentTick || !(adaptation.tick < *adaptation.response->firstDifferentTick))
        return std::nullopt;
    return adaptation.response->firstDifferentTick;
}

std::optional<SpatialInstructionResults::Report::Observation> SpatialInstructionResults::columnObservation(
    const Report::Adaptation& adaptation, bool open, int64_t tick)
{
    if (adaptation.timeline)
        for (const auto& sample : *adaptation.timeline)
            if (sample.tick == tick)
                return open ? sample.open : sample.closed;
    return open ? adaptation.open.observation : adaptation.closed.observation;
}

SpatialVisualMemorySheetState::SpatialVisualMemorySheetState()
    : connection(SpatialInstructionModel::make(SpatialModelAPIProvider::OpenAI))
{
}

void SpatialVisualMemorySheetState::setProvider(SpatialModelAPIProvider provider)
{
    // Choosing the current provider again must not wipe the token and model id already entered.
    if (connection.provider == provider)
        return;
    connection.provider = provider;
    connection.token.clear();
    connection.modelID.clear();
}

void SpatialVisualMemorySheetState::chooseArchive(EditorDialogs& dialogs, SpatialWorkbenchModel& model) const
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Verify";
    if (const auto chosen = dialogs.runOpenPanel(request); chosen && !chosen->empty())
        model.verifyVisualMemory(*chosen);
}

void SpatialVisualMemorySheetState::chooseOutput(EditorDialogs& dialogs, SpatialWorkbenchModel& model) const
{
    SavePanelRequest request;
    request.proposedName = "Loading Bay Visual Memory";
    request.prompt = "Run";
    if (const auto chosen = dialogs.runSavePanel(request); chosen && !chosen->empty())
        model.runVisualMemory(connection, *chosen);
}

void SpatialVisualMemorySheetState::observe(const std::optional<Archive>& archive)
{
    const auto folder = archive ? std::optional<std::filesystem::path>(archive->archive) : std::nullopt;
    // Same rule as in the instruction sheet: only a different folder rewinds the replay, so a
    // repeated publication does not interrupt playback.
    if (m_observed && folder == m_archive)
        return;
    m_observed = true;
    m_archive = folder;
    selection = 0;
    playing = false;
    position = 0;
}

void SpatialVisualMemorySheetState::select(int64_t index)
{
    // Stored without a range check; `pair` returns null for an index the report does not have.
    selection = index;
    playing = false;
    position = 0;
}

const SpatialVisualMemorySheetState::Report::Pair* SpatialVisualMemorySheetState::pair(
    const std::optional<Archive>& archive) const
{
    // The negative test must come before the cast, since a negative index would turn into a huge
    // `size_t`. The returned pointer lives in the archive passed in and must not outlive it.
    if (!archive || selection < 0 || static_cast<size_t>(selection) >= archive->report.pairs.size())
        return nullptr;
    return &archive->report.pairs[static_cast<size_t>(selection)];
}

size_t SpatialVisualMemorySheetState::tickCount(const std::optional<Archive>& archive) const
{
    const Report::Pair* shown = pair(archive);
    return shown ? shown->ticks().size() : 0;
}

int64_t SpatialVisualMemorySheetState::currentTick(const std::optional<Archive>& archive) const
{
    const Report::Pair* shown = pair(archive);
    if (!shown)
        return 0;
    const auto ticks = shown->ticks();
    // Zero also stands for a position outside the ticks, so a result of 0 does not prove that the
    // pair has a tick 0.
    return position >= 0 && static_cast<size_t>(position) < ticks.size() ? ticks[static_cast<size_t>(position)] : 0;
}

bool SpatialVisualMemorySheetState::canPlay(const std::optional<Archive>& archive) const
{
    return tickCount(archive) >= 2;
}

int64_t SpatialVisualMemorySheetState::sliderMaximum(const std::optional<Archive>& archive) const
{
    // The count is made signed before subtracting, as an unsigned 0 − 1 would wrap. Five ticks
    // give 4; zero or one tick gives 1, which keeps the slider's range from collapsing.
    return std::max<int64_t>(1, static_cast<int64_t>(tickCount(archive)) - 1);
}

void SpatialVisualMemorySheetState::playPause(const std::optional<Archive>& archive)
{
    // Rewinding comes before the toggle; otherwise the next `advance` would find the last tick and
    // stop at once.
    if (position >= static_cast<int64_t>(tickCount(archive)) - 1)
        position = 0;
    playing = !playing;
}

void SpatialVisualMemorySheetState::slide(double value)
{
    // Dragging takes over from playback. The cast drops the fraction, so 3.9 selects index 3.
    playing = false;
    position = static_cast<int64_t>(value);
}

void SpatialVisualMemorySheetState::decision(const std::optional<Archive>& archive)
{
    playing = false;
    // Set before the search so that a missing pair or decision tick leaves the replay on the first
    // tick.
    position = 0;
    if (const Report::Pair* shown = pair(archive)) {
        const auto ticks = shown->ticks();
        const auto found = std::find(ticks.begin(), ticks.end(), archive->report.decision_tick);
        if (found != ticks.end())
            position = found - ticks.begin();
    }
}

bool SpatialVisualMemorySheetState::advance(const std::optional<Archive>& archive)
{
    // With three ticks, the step from 0 to 1 returns true; the step from 1 to 2 still moves but
    // returns false and clears `playing`, so no extra call is needed to stop on the last tick.
    if (playing && pair(archive) && position < static_cast<int64_t>(tickCount(archive)) - 1) {
        ++position;
        if (position < static_cast<int64_t>(tickCount(archive)) - 1)
            return true;
    }
    playing = false;
    return false;
}

std::string SpatialVisualMemorySheetState::pairLabel(const Report::Pair& pair)
{
    return pair.layout + " · " + pair.seed;
}

const char* SpatialVisualMemorySheetState::phaseCaption(int64_t tick, int64_t decisionTick)
{
    // The decision tick itself has its own caption: for decision tick 50, tick 49 is approach, 50
    // is the shared frame and 51 is replay.
    if (tick < decisionTick)
        return "Scripted approach · The earlier blue signal selects the exit.";
    if (tick == decisionTick)
        return "The decision frame is identical across both cues.";
    return "Physics replay after the recorded model action.";
}

std::optional<std::string> SpatialVisualMemorySheetState::laneSummary(const Report& report, const std::string& mode)
{
    const auto found = report.summary.find(mode);
    if (found == report.summary.end())
        return std::nullopt;
    const Report::Summary& summary = found->second;
    char median[64];
    // Rounds to whole milliseconds, so 412.6 is shown as "413".
    std::snprintf(median, sizeof median, "%.0f", summary.median_inference_ms);
    return std::to_string(summary.reached) + "/" + std::to_string(summary.trials) + " exits · "
        + std::to_string(summary.pairs_completed) + " complete pairs · " + median + " ms median";
}

std::vector<const SpatialVisualMemorySheetState::Report::Trial*> SpatialVisualMemorySheetState::laneTrials(
    const Report::Pair& pair, const std::string& mode)
{
    // Holds pointers into `pair`, which must outlive the result.
    std::vector<const Report::Trial*> trials;
    for (const Report::Trial& trial : pair.trials)
        if (trial.mode == mode)
            trials.push_back(&trial);
    return trials;
}

std::optional<SpatialVisualMemorySheetState::Report::Frame> SpatialVisualMemorySheetState::frameAt(
    const Report::Pair& pair, const Report::Trial& trial, int64_t tick)
{
    std::vector<Report::Frame> frames;
    // The approach is stored once per cue direction rather than in each trial. A direction without
    // one is allowed; the search then covers the trial's frames alone.
    if (const auto prefix = pair.prefixes.find(trial.direction); prefix != pair.prefixes.end())
        frames = prefix->second;
    frames.insert(frames.end(), trial.frames.begin(), trial.frames.end());
    // Walking backwards finds the latest frame not after `tick`, provided the joined list ascends.
    // With approach frames 0 and 10 and trial frames 20 and 30, tick 25 gives frame 20. The frame
    // is returned by value because the list is local.
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
        if (frame->tick <= tick)
            return *frame;
    return std::nullopt;
}

std::string SpatialVisualMemorySheetState::cueTitle(const std::string& direction)
{
    std::string title = direction;
    bool wordStart = true;
    for (char& c : title) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            wordStart = true;
            continue;
        }
        // Later letters are lowered as well, so "far LEFT" becomes "Far Left cue". Only whitespace
        // starts a new word; an underscore does not.
        c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
        wordStart = false;
    }
    return title + " cue";
}

std::string SpatialVisualMemorySheetState::actionText(const std::string& action)
{
    std::string text = action;
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

} // namespace Solvarin
