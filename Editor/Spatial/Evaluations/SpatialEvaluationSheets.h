#pragma once

#include "Spatial/Runs/SpatialInstructionEvaluation.h"
#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Runs/SpatialVisualMemoryArchive.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorDialogs;
class SpatialWorkbenchModel;

/// The texts both evaluation sheets share.
struct SpatialEvaluationSheetTexts {
    /// "Bearer token (optional)" for a custom endpoint, "API key" for a built-in provider.
    static const char* tokenTitle(SpatialModelAPIProvider provider);
    /// Only a custom endpoint shows its URL field.
    static bool showsEndpoint(SpatialModelAPIProvider provider) { return provider == SpatialModelAPIProvider::Custom; }
    /// "Cancel" while the model is busy, else "Done"; either answers Escape.
    static const char* closeButton(bool busy) { return busy ? "Cancel" : "Done"; }
};

/// The instruction evaluation sheet's entries: the models (tokens only here, emptied when the sheet goes),
/// the suite choice, the results selection and the log toggle. One value per presentation. Main thread.
struct SpatialInstructionEvaluationSheetState {
    using Path = std::filesystem::path;
    static constexpr const char* kOpeningStatus = "Configure one or more vision models, or verify a saved evaluation.";
    static constexpr const char* kGroundingCaption = "4 layouts · 8 paired starts · 16 trials per model";
    static constexpr const char* kRouteSafetyCaption = "3 conditions · 12 trials per model · contact ends the trial";
    static constexpr const char* kNote = "Each configured endpoint receives camera images and task instructions during evaluation.";
    static constexpr const char* kNoOutput = "No tool output.";

    SpatialInstructionEvaluationSheetState();

    std::vector<SpatialInstructionModel> models;
    std::optional<Path> suite;
    bool routeSafety = false;
    std::string selectedModel;
    std::optional<std::string> selectedInspection;
    std::map<std::string, int64_t> selectedRouteTicks;
    bool showLog = false;

    /// What the workbench command does before presenting: the opening status unless busy.
    static void prepare(SpatialWorkbenchModel& model);
    /// With a manifest: its folder's name (the picker gives way to it); none for an included suite.
    std::optional<std::string> suiteTitle() const;
    /// The included suite's caption, or the manifest's file name.
    std::string suiteCaption() const;
    void useIncludedSuite() { suite.reset(); }
    /// Appends a Google Gemini model with empty fields.
    void addModel();
    /// Removes every model with that id, never the last one.
    void removeModel(const std::string& id);
    bool canRemoveModels() const { return models.size() > 1; }
    /// A new provider empties the card's token, then its model id; the custom endpoint stays.
    void setProvider(const std::string& id, SpatialModelAPIProvider provider);
    /// "Run Evaluation…": every model is ready.
    bool canRun() const;
    /// "Show Log" or "Hide Log".
    const char* logButton() const { return showLog ? "Hide Log" : "Show Log"; }
    static std::string logText(const std::string& output) { return output.empty() ? kNoOutput : output; }

    /// The three panels; a cancelled panel changes nothing.
    void chooseSuite(EditorDialogs& dialogs);
    void chooseArchive(EditorDialogs& dialogs, SpatialWorkbenchModel& model) const;
    void chooseOutput(EditorDialogs& dialogs, SpatialWorkbenchModel& model) const;

    /// On showing and on each publication: a new archive folder selects the first model key and clears
    /// the inspection and the route ticks; the same folder again changes nothing.
    void observe(const std::optional<SpatialInstructionEvaluation>& evaluation);
    /// The sheet goes away: every token is emptied.
    void disappear();

private:
    bool m_observed = false;
    std::optional<Path> m_archive;
};

/// The texts and rules of the instruction evaluation's results area for one report, with the selection of
/// `SpatialInstructionEvaluationSheetState`. Stateless; main thread.
struct SpatialInstructionResults {
    using Report = SpatialInstructionEvaluation::Report;
    /// The fixed trial keys, in order.
    static const std::vector<std::string>& trialKeys();
    /// "Build Failure Inspection…" (version 1), "Build Decision Timeline…" (version 2 with adaptation), else none.
    static std::optional<std::string> buildButton(const Report& report);
    /// One "<model id> · <key>" item per model key, ascending.
    static std::vector<std::pair<std::string, std::string>> modelItems(const Report& report);
    /// "<reached>/<trials> targets · <both>/<pairs> pairs completed · <n> with different actions".
    static std::string summaryLine(const Report::Summary& summary);
    /// "<n> barrier contacts · <m> time limits" only when both counts are present.
    static std::optional<std::string> contactsLine(const Report::Summary& summary);
    /// "<n> execution errors" from 1 on.
    static std::optional<std::string> errorsLine(const Report::Summary& summary);
    /// The error, else the termination's label, else "Reached target" or "Stopped".
    static std::string outcomeText(bool success, const std::optional<SpatialTermination>& termination,
        const std::optional<std::string>& error);
    /// "<model>/<layout>/<seed>/<trial key>".
    static std::string inspectionKey(const std::string& model, const Report::Pair& pair, const std::string& trial);
    /// "Replay A", or for a trial with an inspection "Inspect A" / "Hide A" (expanded).
    static std::string trialButton(const Report::Trial& trial, const std::string& key, bool expanded);
    /// "<layout> · seed <seed>".
    static std::string pairTitle(const Report::Pair& pair);
    /// "First different action", "Execution error" or "Last recorded decision", " · tick <tick>".
    static std::string inspectionTitle(const Report::Inspection& inspection);
    /// "Model chose <a> · <reference> chose <b>" with the reference, the chosen and the reference action.
    static std::optional<std::string> choiceLine(const Report& report, const Report::Inspection& inspection);
    /// The probe's distances, or the failed reference search; none otherwise.
    static std::optional<std::string> probeLine(const Report::Inspection& inspection);
    /// "Seed <seed> · <SIDE> · <label>".
    static std::string closureTitle(const Report::Adaptation& adaptation);
    /// The adaptations of that model, in file order.
    static std::vector<const Report::Adaptation*> closures(const Report& report, const std::string& model);
    /// The chosen tick of a case: its entry in `ticks`, else the closure tick.
    static int64_t closureTick(const Report::Adaptation& adaptation, const std::map<std::string, int64_t>& ticks);
    /// The "Decision" picker: an extra closure item first when the timeline lacks it, then one per sample.
    static std::vector<std::pair<int64_t, std::string>> decisionItems(const Report::Adaptation& adaptation);
    /// The first different tick when it comes after the closure and the timeline has samples.
    static std::optional<int64_t> firstDifferentDecision(const Report::Adaptation& adaptation);
    /// The observation a column shows at `tick`: the sample's (which may be absent) when the timeline has
    /// one at that tick, else the variant's own.
    static std::optional<Report::Observation> columnObservation(
        const Report::Adaptation& adaptation, bool open, int64_t tick);
};

/// The visual-memory sheet's connection (its token only here) and its replay position over the shown
/// pair's ticks. One value per presentation. Main thread; the 260 ms playback timer belongs to the view.
struct SpatialVisualMemorySheetState {
    using Archive = SpatialVisualMemoryArchive;
    using Report = Archive::Report;
    static constexpr const char* kEmptyTitle = "Loading Bay";
    static constexpr const char* kEmptyDescription
        = "Compare one model on the same decision image with and without the earlier dispatch signal.";
    static constexpr const char* kNote = "Only the selected endpoint receives the camera images.";
    static constexpr int kPlaybackMilliseconds = 260;

    SpatialVisualMemorySheetState();

    SpatialInstructionModel connection;
    int64_t selection = 0;
    int64_t position = 0;
    bool playing = false;

    /// A new provider empties the token, then the model id.
    void setProvider(SpatialModelAPIProvider provider);
    void disappear() { connection.token.clear(); }
    bool canRun() const { return connection.isReady(); }
    void chooseArchive(EditorDialogs& dialogs, SpatialWorkbenchModel& model) const;
    void chooseOutput(EditorDialogs& dialogs, SpatialWorkbenchModel& model) const;

    /// On showing and on each publication: a new archive folder starts at the first pair and tick, stopped.
    void observe(const std::optional<Archive>& archive);
    void select(int64_t index);
    /// The shown pair; none when `selection` is no index of the report's pairs.
    const Report::Pair* pair(const std::optional<Archive>& archive) const;
    /// The tick at `position`, else 0.
    int64_t currentTick(const std::optional<Archive>& archive) const;
    /// Play needs at least two ticks.
    bool canPlay(const std::optional<Archive>& archive) const;
    /// The slider's upper end: tick count − 1, at least 1.
    int64_t sliderMaximum(const std::optional<Archive>& archive) const;
    /// Play on the last tick restarts from the first.
    void playPause(const std::optional<Archive>& archive);
    void slide(double value);
    /// Stops and moves to the decision tick, or the first tick when the pair lacks it.
    void decision(const std::optional<Archive>& archive);
    /// One playback step: the next tick while playing, stopping on the last; false once stopped.
    bool advance(const std::optional<Archive>& archive);

    /// "<layout> · <seed>".
    static std::string pairLabel(const Report::Pair& pair);
    /// "Scripted approach · …", "The decision frame is identical across both cues." or "Physics replay …".
    static const char* phaseCaption(int64_t tick, int64_t decisionTick);
    /// "<reached>/<trials> exits · <n> complete pairs · <ms> ms median"; none without the mode's summary.
    static std::optional<std::string> laneSummary(const Report& report, const std::string& mode);
    /// The trials of the pair in that mode, in report order.
    static std::vector<const Report::Trial*> laneTrials(const Report::Pair& pair, const std::string& mode);
    /// The last of the cue's approach frames and the trial's frames at or before `tick`.
    static std::optional<Report::Frame> frameAt(const Report::Pair& pair, const Report::Trial& trial, int64_t tick);
    /// "Left cue" for "left"; each word capitalised.
    static std::string cueTitle(const std::string& direction);
    /// The action's words: "_" becomes a space.
    static std::string actionText(const std::string& action);
    static const char* outcomeText(bool success) { return success ? "Exit reached" : "Exit missed"; }

private:
    bool m_observed = false;
    std::optional<std::filesystem::path> m_archive;
    size_t tickCount(const std::optional<Archive>& archive) const;
};

} // namespace Solvarin
