#pragma once

#include "Spatial/Replay/SpatialTaskActionPreview.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The action preview's view state and its rules without a widget: the contract as loaded, the seed, the
/// action being edited with its parameter texts, the queued sequence and the result step shown. Main thread;
/// the widget redraws from it.
struct SpatialTaskActionPreviewState {
    /// One queued action; immutable once made.
    struct DraftAction {
        std::string id;
        std::string name;
        /// The action object as the contract encoded it when queued.
        std::string json;
        /// name=text of every parameter text at that moment, keys ascending, joined by " · ".
        std::string parameters;
        bool operator==(const DraftAction&) const = default;
    };

    static constexpr const char* kContractUnreadable
        = "The task action contract could not be read. Check task.json and reload the bundle.";
    static constexpr const char* kChooseBundle = "Choose a task bundle to playtest its actions locally.";

    std::optional<SpatialActionContract> contract;
    uint64_t seed = 0;
    std::string selectedAction;
    std::map<std::string, std::string> values;
    bool failedToLoad = false;
    std::vector<DraftAction> sequence;
    int64_t selectedStep = 0;

    /// A finished contract read (none for any failure): a usable contract replaces contract, seed, action and
    /// texts ("wait" when the contract has it, else the first name) and keeps the queued sequence.
    void loaded(std::optional<SpatialActionContract> read);
    /// Selects an action; its parameters start again from their initial texts.
    void selectAction(const std::string& name);
    /// The text an editor shows: the typed entry, else the parameter's initial value.
    std::string text(const std::string& parameter) const;
    /// What the contract encodes for the selected action and texts; none without a contract or a value.
    std::optional<std::string> actionJSON() const;

    bool canAdd() const;
    /// "Add Action": queues the encoded action; false when disabled.
    bool add(const std::function<std::string()>& newID);
    void moveUp(size_t index);
    void moveDown(size_t index);
    void remove(size_t index);

    /// "Preview First Action" with an empty sequence, else "Run Sequence".
    const char* runTitle() const { return sequence.empty() ? "Preview First Action" : "Run Sequence"; }
    bool canRun() const { return !sequence.empty() || actionJSON().has_value(); }
    /// The playtest's bytes, "[" + the queued actions (or the configured one) joined by "," + "]"; resets
    /// the shown step. None when nothing can run.
    std::optional<std::string> runActions();
    /// "<queued> / <max_steps> actions".
    std::string countText() const;
    /// The sequence editor's height: 26 points a row, at most 140.
    static int sequenceHeight(size_t rows) { return int(std::min<size_t>(26 * rows, 140)); }

    // The result display.
    /// The step shown: `selectedStep`, at most the last step.
    size_t shownStep(const SpatialTaskPreviewResult& result) const;
    /// The observation before the shown step: the initial one for the first step.
    const SpatialTaskPreviewResult::Frame& beforeFrame(const SpatialTaskPreviewResult& result) const;
    /// "<Outcome Words> · <steps>/<requested> actions applied · Total reward <reward>".
    static std::string summary(const SpatialTaskPreviewResult& result);
    /// "<i + 1> · <action>" per step.
    static std::vector<std::string> stepLabels(const SpatialTaskPreviewResult& result);
    /// An outcome code with "_" as blanks and each word capitalised.
    static std::string outcomeWords(const std::string& outcome);
    /// The locale's default number form: up to six significant digits.
    static std::string numberText(double value);
};

} // namespace Solvarin
