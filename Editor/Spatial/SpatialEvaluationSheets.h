#pragma once

#include "Spatial/SpatialInstructionEvaluation.h"
#include "Spatial/SpatialInstructionModel.h"
#include "Spatial/SpatialVisualMemoryArchive.h"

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
