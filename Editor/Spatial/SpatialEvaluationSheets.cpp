/*
 * Holds the form entries and replay position behind two evaluation sheets. Paths picked in the
 * panels go to the workbench model, which is asked to verify or run, and its published results
 * come back through the observe methods. These reset the selection when the archive folder
 * changes. The replay methods work out ticks and frames afresh from the archive passed in, so the
 * state stores just indices into it.
 */
#include "Spatial/SpatialEvaluationSheets.h"

#include "Spatial/SpatialWorkbenchModel.h"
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
    // A busy model keeps its status text, so opening the sheet doesn't hide the progress of a run.
    if (!model.isBusy())
        model.benchmarkStatus.set(kOpeningStatus);
}

std::optional<std::string> SpatialInstructionEvaluationSheetState::suiteTitle() const
{
    if (!suite)
        return std::nullopt;
    // For "suites/dock/manifest.json" the title is "dock", while suiteCaption gives
    // "manifest.json".
    return suite->parent_path().filename().string();
}

std::string SpatialInstructionEvaluationSheetState::suiteCaption() const
{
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
    if (!canRemoveModels())
        return;
    models.erase(std::remove_if(models.begin(), models.end(), [&](const auto& model) { return model.id == id; }),
        models.end());
}

void SpatialInstructionEvaluationSheetState::setProvider(const std::string& id, SpatialModelAPIProvider provider)
{
    for (SpatialInstructionModel& model : models) {
        // Picking the current provider again keeps what was typed. A real change clears the token,
        // so a key entered for one provider isn't carried over to another.
        if (model.id != id || model.provider == provider)
            continue;
        model.provider = provider;
        model.token.clear();
        model.modelID.clear();
    }
}

bool SpatialInstructionEvaluationSheetState::canRun() const
{
    // std::all_of is true for an empty list, so this relies on there being a model: the
    // constructor adds the first, and removeModel does nothing when one is left.
    return std::all_of(models.begin(), models.end(), [](const auto& model) { return model.isReady(); });
}

void SpatialInstructionEvaluationSheetState::chooseSuite(EditorDialogs& dialogs)
{
    OpenPanelRequest request;
    request.allowedFileTypes = {"json"};
    request.message = "Choose an instruction evaluation suite manifest.";
    // No value leaves the suite as it was, but an empty path clears it, which brings back the
    // included suite. The other two panels ignore an empty path.
    if (const auto chosen = dialogs.runOpenPanel(request))
        suite = chosen->empty() ? std::nullopt : std::optional<Path>(*chosen);
}

void SpatialInstructionEvaluationSheetState::chooseArchive(EditorDialogs& dialogs, SpatialWorkbenchModel& model) const
{
    OpenPanelRequest request;
    request.canChooseFiles = false;
    request.canChooseDirectories = true;
    request.prompt = "Verify";
    if (const auto chosen = dialogs.runOpenPanel(request); chosen && !chosen->empty())
        model.verifyInstructionEvaluation(*chosen);
}

void SpatialInstructionEvaluationSheetState::chooseOutput(EditorDialogs& dialogs, SpatialWorkbenchModel& model) const
{
    SavePanelRequest request;
    request.proposedName = "Instruction Evaluation";
    request.prompt = "Run";
    if (const auto chosen = dialogs.runSavePanel(request); chosen && !chosen->empty())
        model.runInstructionEvaluation(models, suite, routeSafety, *chosen);
}

void SpatialInstructionEvaluationSheetState::observe(const std::optional<SpatialInstructionEvaluation>& evaluation)
{
    const std::optional<Path> archive = evaluation ? std::optional<Path>(evaluation->archive) : std::nullopt;
    // m_archive starts out empty, just like the folder of a missing evaluation, so m_observed is
    // needed to let the first call through. Only the folder is compared: new contents under the
    // same path keep the current selection.
    if (m_observed && archive == m_archive)
        return;
    m_observed = true;
    m_archive = archive;
    // std::map keeps its keys in lexicographic order.
    selectedModel = evaluation && !evaluation->report.models.empty() ? evaluation->report.models.begin()->first
                                                                     : std::string();
    // Both refer to entries of the previous evaluation and would be meaningless in the new one.
    selectedInspection.reset();
    selectedRouteTicks.clear();
}

// Only the tokens go; providers, model ids and the suite choice stay.
void SpatialInstructionEvaluationSheetState::disappear()
{
    for (SpatialInstructionModel& model : models)
        model.token.clear();
}

SpatialVisualMemorySheetState::SpatialVisualMemorySheetState()
    : connection(SpatialInstructionModel::make(SpatialModelAPIProvider::OpenAI))
{
}

void SpatialVisualMemorySheetState::setProvider(SpatialModelAPIProvider provider)
{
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
    // The first call always resets, even without an archive. Later ones do so only when the folder
    // differs, so publishing the same run again doesn't interrupt its replay.
    if (m_observed && folder == m_archive)
        return;
    m_observed = true;
    m_archive = folder;
    selection = 0;
    playing = false;
    position = 0;
}

// The index is stored unchecked, since `pair` checks it on each use. The position restarts because
// it counts through the ticks of one pair.
void SpatialVisualMemorySheetState::select(int64_t index)
{
    selection = index;
    playing = false;
    position = 0;
}

// The pointer leads into the caller's archive, so it must not be kept once that archive is
// replaced or destroyed.
const SpatialVisualMemorySheetState::Report::Pair* SpatialVisualMemorySheetState::pair(
    const std::optional<Archive>& archive) const
{
    if (!archive || selection < 0 || static_cast<size_t>(selection) >= archive->report.pairs.size())
        return nullptr;
    return &archive->report.pairs[static_cast<size_t>(selection)];
}

// Counts distinct ticks, not frames: frames that share a tick are one replay step.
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
    // `position` is an index, not a tick: with ticks 0, 40, 80, position 1 gives 40. A position
    // outside the list gives 0.
    return position >= 0 && static_cast<size_t>(position) < ticks.size() ? ticks[static_cast<size_t>(position)] : 0;
}

bool SpatialVisualMemorySheetState::canPlay(const std::optional<Archive>& archive) const
{
    return tickCount(archive) >= 2;
}

int64_t SpatialVisualMemorySheetState::sliderMaximum(const std::optional<Archive>& archive) const
{
    // The count is made signed before the subtraction, because an unsigned 0 minus 1 would wrap to
    // a huge number. Five ticks give 4; none or one give 1, which keeps the slider's range from
    // being empty.
    return std::max<int64_t>(1, static_cast<int64_t>(tickCount(archive)) - 1);
}

// Flips `playing` without asking canPlay. If there is nothing to step through, the next `advance`
// turns it off again.
void SpatialVisualMemorySheetState::playPause(const std::optional<Archive>& archive)
{
    if (position >= static_cast<int64_t>(tickCount(archive)) - 1)
        position = 0;
    playing = !playing;
}

void SpatialVisualMemorySheetState::slide(double value)
{
    playing = false;
    // The fraction is cut off, so 2.9 selects index 2.
    position = static_cast<int64_t>(value);
}

void SpatialVisualMemorySheetState::decision(const std::optional<Archive>& archive)
{
    playing = false;
    position = 0;
    if (const Report::Pair* shown = pair(archive)) {
        const auto ticks = shown->ticks();
        // Searches for the tick's value to get its index: in 0, 40, 80 a decision tick of 40 gives
        // position 1.
        const auto found = std::find(ticks.begin(), ticks.end(), archive->report.decision_tick);
        if (found != ticks.end())
            position = found - ticks.begin();
    }
}

// The step that reaches the last tick already returns false. With three ticks, the first call
// moves to 1 and returns true; the second moves to 2, stops and returns false.
bool SpatialVisualMemorySheetState::advance(const std::optional<Archive>& archive)
{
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
    // Rounds to whole milliseconds, so 411.7 is shown as 412. An extremely large value is cut to
    // fit the buffer.
    std::snprintf(median, sizeof median, "%.0f", summary.median_inference_ms);
    return std::to_string(summary.reached) + "/" + std::to_string(summary.trials) + " exits · "
        + std::to_string(summary.pairs_completed) + " complete pairs · " + median + " ms median";
}

// The pointers lead into `pair.trials` and hold only while that vector is unchanged.
std::vector<const SpatialVisualMemorySheetState::Report::Trial*> SpatialVisualMemorySheetState::laneTrials(
    const Report::Pair& pair, const std::string& mode)
{
    std::vector<const Report::Trial*> trials;
    for (const Report::Trial& trial : pair.trials)
        if (trial.mode == mode)
            trials.push_back(&trial);
    return trials;
}

// Joins the approach frames and the trial's frames, then searches from the back, so both lists are
// expected in ascending tick order. With approach ticks 0, 10 and trial ticks 20, 30, tick 25
// gives the frame at 20. When both lists hold the same tick, the trial's frame wins. A tick before
// every frame gives nothing.
std::optional<SpatialVisualMemorySheetState::Report::Frame> SpatialVisualMemorySheetState::frameAt(
    const Report::Pair& pair, const Report::Trial& trial, int64_t tick)
{
    std::vector<Report::Frame> frames;
    if (const auto prefix = pair.prefixes.find(trial.direction); prefix != pair.prefixes.end())
        frames = prefix->second;
    frames.insert(frames.end(), trial.frames.begin(), trial.frames.end());
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
        if (frame->tick <= tick)
            return *frame;
    return std::nullopt;
}

// Words are split at white space only: "FAR left" becomes "Far Left cue", but "far_left" becomes
// "Far_left cue".
std::string SpatialVisualMemorySheetState::cueTitle(const std::string& direction)
{
    std::string title = direction;
    bool wordStart = true;
    for (char& c : title) {
        // The <cctype> functions are undefined for negative values, which a plain char can hold
        // for non-ASCII bytes.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            wordStart = true;
            continue;
        }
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
