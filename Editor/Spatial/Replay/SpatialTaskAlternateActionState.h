#pragma once

#include "Spatial/Replay/SpatialTaskActionPreview.h"
#include "Spatial/Replay/SpatialTaskAlternateAction.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The alternate-action screen's rules without a widget: the plan and its decision budget, and the result
/// panel's texts and playback. Main thread; a plain value the widget redraws from.
struct SpatialTaskAlternateActionState {
    /// One queued action of a plan: compact JSON with sorted keys.
    struct PlannedAction {
        std::string id;
        std::string name;
        std::string json;
        bool operator==(const PlannedAction&) const = default;
    };

    /// The package chooser's message. A package received from someone else runs only in the sandbox.
    static constexpr const char* kVerifyPackageMessage
        = "Verification runs the package\u2019s Python task in a sandbox without network and checks the recorded results.";
    static constexpr const char* kPlanRefused
        = "Choose a JSON action array that fits the remaining decision budget and task contract.";
    static constexpr const char* kNoRecordedAction = "The selected controller did not record an action at that step.";
    static constexpr const char* kEndedBefore = "Ended before this decision.";

    std::vector<PlannedAction> plan;
    int64_t resultOffset = 0;
    bool playing = false;
    std::optional<std::string> error;

    /// The decisions left from the 1-based `step` on: `max_steps` − `step` + 1, at least 0.
    static int64_t budget(const SpatialActionContract& contract, int64_t step);
    /// "Queue Action": appends the encoded action while the plan is below the budget; false otherwise.
    bool queue(const SpatialActionContract& contract, const std::string& action,
        const std::map<std::string, std::string>& values, int64_t budget);
    /// A plan file's bytes: 1 to `budget` objects of exactly "action" and "args", each action of the
    /// contract with exactly its parameters. Replaces `plan` and clears `error`, or keeps `plan` and sets
    /// `error` to the plan message.
    bool loadPlan(const std::string& bytes, const SpatialActionContract& contract, int64_t budget);
    /// `step` when the loaded trial recorded that many decisions (`steps` entries), else none with `error`
    /// set to the no-recorded-action message.
    std::optional<int64_t> chooseDecision(int64_t step, size_t recordedSteps);

    // Result panel.
    static std::string explanation(const SpatialAlternateActionResult& result);
    static std::string recordedTitle(const SpatialAlternateActionResult& result);
    static std::string alternateTitle(const SpatialAlternateActionResult& result);
    /// The larger of the two branches' step counts.
    static int64_t transitions(const SpatialAlternateActionResult& result);
    /// Play and the slider need at least two decisions; the slider runs from 0 to max(n − 1, 1).
    static bool playbackEnabled(const SpatialAlternateActionResult& result) { return transitions(result) >= 2; }
    static int64_t sliderMaximum(const SpatialAlternateActionResult& result);
    /// "Decision <step + offset>".
    std::string decisionLabel(const SpatialAlternateActionResult& result) const;
    /// Play or Pause: from the last decision Play starts over at 0.
    void pressPlay(const SpatialAlternateActionResult& result);
    /// Moving the slider stops playback at the chosen decision.
    void moveSlider(int64_t offset);
    /// One second of playback: the next decision, or the end of playback at the last one.
    void tick(const SpatialAlternateActionResult& result);
    /// The lines of one branch column at `resultOffset`: outcome and reward, actions applied (plans), the
    /// reason, and the transition ("After action" with its step reward for plans) or the ended text.
    std::vector<std::string> column(const SpatialAlternateActionResult::Branch& branch, bool plan) const;
};

} // namespace Solvarin
