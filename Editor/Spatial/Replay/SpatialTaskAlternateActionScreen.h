#pragma once

#include "Spatial/Runs/SpatialDecisionArchive.h"
#include "Spatial/Replay/SpatialTaskActionPreview.h"
#include "Spatial/Replay/SpatialTaskAlternateAction.h"
#include "Spatial/Replay/SpatialTaskAlternateActionState.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The alternate-action screen's state without a widget: the open decision archive and its task contract,
/// the trial and decision chosen with what the controller saw there, the alternate action or plan, and the
/// replay input they make. File reads are bounded and run on the main thread. Main thread.
class SpatialTaskAlternateActionScreen {
public:
    using Path = std::filesystem::path;
    using Trial = SpatialDecisionArchive::Trial;

    static constexpr const char* kIntroduction
        = "Try an action or queue a plan from a recorded decision. Replay uses the archived task locally.";
    static constexpr const char* kArchiveRefused = "Choose a custom task run or a case folder inside a suite run.";
    static constexpr const char* kNoBranchable = "This archive contains no recorded actions or controller errors.";
    static constexpr const char* kTrialMissing = "The selected trial is missing from the archive.";
    static constexpr const char* kTrialUnreadable = "The trial\u2019s recorded decisions could not be opened.";
    static constexpr const char* kUnansweredNote = "Replay restores this input and applies the action you choose. "
                                                   "The controller stopped here before an action was accepted.";

    explicit SpatialTaskAlternateActionScreen(std::optional<SpatialTaskDecisionSelection> selection)
        : selection(std::move(selection))
    {
    }

    /// Fixed for the life of the screen.
    const std::optional<SpatialTaskDecisionSelection> selection;
    std::optional<Path> archive;
    std::optional<Path> access;
    std::optional<SpatialDecisionArchive> document;
    std::optional<SpatialActionContract> contract;
    std::string trialID;
    std::string loadedTrialID;
    /// One entry per decision of the loaded trial, "Controller error" for an unanswered one.
    std::vector<std::string> steps;
    std::vector<SpatialTaskPreviewResult::Frame> observations;
    int64_t step = 1;
    std::string action;
    std::map<std::string, std::string> values;
    bool replayRecordedContinuation = true;
    /// The plan, the evidence playback and the error text.
    SpatialTaskAlternateActionState rules;

    /// Shown: opens the selection's archive when none is open yet.
    void appeared();
    /// Reads the archive and its "task" contract; on success picks the preferred (or first branchable)
    /// trial and loads it from the preferred decision. A failure changes only the error.
    void open(const Path& folder, const Path& accessFolder, const std::optional<SpatialTaskDecisionSelection>& preferred);
    /// Reads the chosen trial's "trial.json" (bounded, 4 MiB) and shows `start`, else its first decision (the
    /// failure step for an unanswered controller error).
    void loadTrial(std::optional<int64_t> start);
    /// The trial picker: another key than the loaded one loads that trial from its start.
    void chooseTrial(const std::string& key);
    /// The decision picker; stops the evidence playback.
    void chooseStep(int64_t next);
    /// The alternate-action picker: the action's parameters start from their defaults.
    void chooseAction(const std::string& name);
    /// "Use Reference Action" is offered: the selection carries a reference for exactly the shown archive,
    /// trial and decision.
    bool offersReferenceAction() const;
    /// Takes the reference action's name and its arguments as texts.
    void useReferenceAction();

    const Trial* trial() const;
    std::vector<const Trial*> branchableTrials() const;
    /// A "policy_error" trial whose controller failed at the decision after its last recorded one (1 to 256).
    static bool isUnansweredControllerError(const Trial& trial);
    static bool isBranchable(const Trial& trial) { return trial.decisions >= 1 || isUnansweredControllerError(trial); }
    bool isUnansweredDecision() const;
    /// `max_steps` − `step` + 1 of the contract; 0 without one.
    int64_t budget() const;
    /// The decision section is shown: a valid step of the loaded trial and a contract.
    bool showsDecision() const;
    /// Controller, " · Seed ", seed, " · " and the outcome with "_" as blanks.
    static std::string trialLabel(const Trial& trial);

    bool canQueue() const;
    bool queue();
    /// "Test Action Offline…", "Run Alternate Plan…" or "Replay and Compare…".
    std::string replayTitle() const;
    bool canReplay() const;
    bool showsContinuationToggle() const { return rules.plan.empty() && !isUnansweredDecision(); }
    /// "Queued plan · <n> / <budget> available decisions".
    std::string planText() const;
    bool planOverBudget() const { return static_cast<int64_t>(rules.plan.size()) > budget(); }
    /// The replay input: the plan as a JSON array, else the encoded action; none when neither can be made.
    std::optional<std::string> input() const;
    /// Whether the replay continues with the recorded actions: never from an unanswered decision.
    bool replaysContinuation() const { return !isUnansweredDecision() && replayRecordedContinuation; }
    /// "Alternate Plan Step <n>" or "Alternate Action Step <n>".
    std::string suggestedReplayName() const;
    /// The folder that holds the containing run: where the save panels start.
    std::optional<Path> panelFolder() const;
    /// A new selection of the shown decision for a replay, without a reference action.
    std::optional<SpatialTaskDecisionSelection> replaySelection(const std::string& id) const;
    /// The result belongs to the shown archive, trial and decision.
    bool shows(const SpatialAlternateActionResult& result) const;
    /// "Branch Decision <step> — Seed <seed>".
    static std::string packageName(const SpatialAlternateActionResult& result);
};

} // namespace Solvarin
