#pragma once

#include "Spatial/Runs/SpatialRunArchive.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class SpatialWorkbenchModel;

/// The runs browser's selection and the texts it derives from the model's runs. Plain data; main thread.
struct SpatialRunsBrowserState {
    using Path = std::filesystem::path;

    /// The folder of the run selected in the sidebar.
    std::optional<Path> selected;
    /// The index in "cases" of the trial selected in the table.
    std::optional<size_t> selectedTrial;

    /// The view appears: a set `latestRunID` becomes the selection.
    void appear(const std::optional<Path>& latestRunID);
    /// The model's `latestRunID` changed: it becomes the selection (even when empty) and the trial clears.
    void latestRunChanged(const std::optional<Path>& latestRunID);
    /// The user picked a run in the sidebar; the trial selection clears.
    void select(const std::optional<Path>& run);

    /// The selected run, else the first one; none with no runs.
    const SpatialArchivedRun* shownRun(const std::vector<SpatialArchivedRun>& runs) const;
    /// The selected trial when valid, else the default trial.
    std::optional<size_t> shownTrial(const SpatialArchivedRun& run) const;
    /// `selectedTrial` when it names a trial of the run.
    std::optional<size_t> validSelectedTrial(const SpatialArchivedRun& run) const;
    /// The shown trial's trajectory artifact.
    std::optional<Path> trajectoryURL(const SpatialArchivedRun& run) const;
    /// The selected trial's episode when it is not replay-verified ("Verify Actions").
    std::optional<Path> verifiableEpisode(const SpatialArchivedRun& run) const;

    /// The runs whose folders are still there: a run deleted while shown leaves the browser.
    static std::vector<SpatialArchivedRun> present(const std::vector<SpatialArchivedRun>& runs);
    /// The first "llama" trial with a trajectory, else the first trial with one.
    static std::optional<size_t> defaultTrial(const SpatialRunReport& report);
    /// min(26 × trials + 34, 360).
    static int tableHeight(size_t trials);

    struct Card {
        std::string controller;
        std::string title;
        /// "<reached> / <trials> reached".
        std::string reached;
        /// "<n> failed to run", when any.
        std::optional<std::string> failed;
        bool operator==(const Card&) const = default;
    };
    static std::vector<Card> cards(const SpatialRunReport& report);
    /// "Error", the termination's label, "Reached" or "Stopped".
    static std::string outcome(const SpatialRunReport::Trial& trial);
    /// The table's cells after "Controller", "Seed" and "Outcome": ticks, reward, LLM ms, verification.
    static std::string ticksText(const SpatialRunReport::Trial& trial);
    static std::string rewardText(const SpatialRunReport::Trial& trial);
    static std::string decisionText(const SpatialRunReport::Trial& trial);
    static std::string verificationText(const SpatialRunReport::Trial& trial);
    /// "Task <12> · Runtime <12>".
    static std::string footer(const SpatialRunReport& report);
    /// "<n> trials · <date>".
    static std::string headerCaption(const SpatialRunReport& report);
    /// The local date and time of an RFC 3339 "created_at", or the text unchanged.
    static std::string dateLabel(const std::string& createdAt);
    /// The cadence note between the cards and the table, when the run has a model and is no vision run.
    static std::optional<std::string> cadenceNote(const SpatialRunReport& report);
    /// One trial, run by "vision".
    static bool isVisionRun(const SpatialRunReport& report);
};

} // namespace Solvarin
