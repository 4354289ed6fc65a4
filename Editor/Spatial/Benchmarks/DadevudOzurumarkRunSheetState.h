#pragma once

#include "Spatial/Runs/DadevudOzurumarkComparison.h"
#include "Spatial/Runs/DadevudOzurumarkResult.h"
#include "Spatial/Tools/SpatialInstructionModel.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorDialogs;
class SpatialWorkbenchModel;

/// An sRGB colour with opacity, as the benchmark sheets draw it.
struct DadevudOzurumarkColour {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;
    bool operator==(const DadevudOzurumarkColour&) const = default;

    static DadevudOzurumarkColour success();
    static DadevudOzurumarkColour foreground();
    static DadevudOzurumarkColour orange();
    static DadevudOzurumarkColour card();
    static DadevudOzurumarkColour sheetBackground();
};

/// What the results area of the run sheet shows: an empty state, or the report of one result. Built from
/// the model's state and the sheet's choices on every redraw; plain values.
struct DadevudOzurumarkResultsView {
    struct Text {
        std::string text;
        DadevudOzurumarkColour colour;
        std::string help;
        bool operator==(const Text&) const = default;
    };
    struct Cell {
        /// The outcome's own label; none for a reference-only result.
        std::optional<Text> outcome;
        /// The reference line; none without a reference for the row.
        std::optional<std::string> reference;
        bool operator==(const Cell&) const = default;
    };
    struct Row {
        std::string scenario;
        std::string seed;
        Cell open;
        Cell barrier;
        bool operator==(const Row&) const = default;
    };

    /// Set for an empty state: its title and detail.
    std::optional<std::pair<std::string, std::string>> empty;
    std::string model;
    /// "<suite> · <Partition> · <actions> decisions".
    std::string subtitle;
    std::string openTotal;
    std::string obstacleTotal;
    std::optional<std::string> median;
    std::optional<std::string> referenceSummary;
    bool referenceNote = false;
    std::optional<std::string> endpointErrors;
    std::vector<Row> rows;
    /// The file "Reveal Report" selects.
    std::filesystem::path report;
    std::filesystem::path archive;

    static constexpr const char* kReferenceNote
        = "A reference success verifies that a valid action sequence reaches the goal within the task budget.";
    static constexpr const char* kReferenceHelp
        = "The search uses a bounded number of candidate actions in the same physics runtime.";

    /// The user-facing text of an endpoint error category.
    static std::string apiErrorLabel(const std::string& category);
    /// An outcome's label, coloured by meaning, with its ticks as help.
    static Text outcome(const DadevudOzurumarkResult::Report::Outcome& outcome);
    /// The reference line of an outcome cell.
    static std::string referenceLine(const DadevudOzurumarkResult::Report::Outcome& reference);
    /// The report view of one result.
    static DadevudOzurumarkResultsView results(const DadevudOzurumarkResult& result);
};

/// The benchmark run sheet's view state and rules: the model source and its fields, what Run needs, the
/// handlers that follow the model, and the results area's choice. The token lives only here and goes
/// when the provider changes or the sheet closes. Plain C++, main thread; the model outlives it.
class DadevudOzurumarkRunSheetState {
public:
    enum class Mode { Run, Compare };
    enum class ModelSource { Local, API, Reference };

    explicit DadevudOzurumarkRunSheetState(SpatialWorkbenchModel& model);

    Mode mode = Mode::Run;
    ModelSource source = ModelSource::Local;
    SpatialModelAPIProvider apiProvider = SpatialModelAPIProvider::OpenAI;
    std::string customEndpoint;
    std::string modelID;
    std::string apiKey;
    std::optional<std::filesystem::path> weights;
    std::optional<std::filesystem::path> projector;
    std::string partition = "evaluation";
    bool showLog = false;

    // Compare Runs.
    enum class ComparisonMode { MatchedSettings, APIProviders };
    ComparisonMode comparisonMode = ComparisonMode::MatchedSettings;
    std::optional<std::filesystem::path> baseline;
    std::optional<std::filesystem::path> candidate;

    static const char* title(ModelSource source);
    /// The provider's fixed endpoint, or the trimmed custom text.
    std::string endpoint() const;
    /// A suite, and the chosen source's fields complete; an API key only where it cannot travel in clear.
    bool canRun() const;
    /// "Use an https endpoint to send an API token." while a key would go over plain http to another host.
    std::optional<std::string> apiNote() const;
    std::string runTitle() const;
    /// The Suite row's value: the suite folder's name, or "No file selected".
    std::string suiteText() const;
    /// The Archive row's value.
    std::string archiveText() const;
    bool canOpenRun() const;

    /// The results area in Run mode: the model's result when it fits the source, else the empty state.
    DadevudOzurumarkResultsView resultsArea() const;

    /// "Matched Settings" or "API Providers".
    static const char* title(ComparisonMode mode);
    /// API Providers for a comparison across API providers, else Matched Settings.
    static ComparisonMode fittingMode(const DadevudOzurumarkComparison& comparison);
    /// A run row's value: the folder's name, or "No file selected".
    static std::string runText(const std::optional<std::filesystem::path>& folder);
    /// "Compare Runs…": a suite and both runs; the runs are not compared with each other here.
    bool canCompare() const;
    /// The comparison the Compare Runs area shows: the model's, when it carries an evidence bundle, or when
    /// both runs are chosen and it fits the comparison mode; none shows the mode's empty state.
    const DadevudOzurumarkComparison* shownComparison() const;

    // Handlers.
    /// Restores a comparison the model holds (its runs and mode) and opens Compare Runs; else as below.
    void appear();
    /// Switching to Compare Runs without a baseline takes the model's result folder as the baseline.
    void setMode(Mode next);
    /// The model's comparison changed; `previousBundle` is its evidence bundle before. A new bundle sets
    /// the mode that fits the comparison.
    void comparisonChanged(const std::optional<std::filesystem::path>& previousBundle);
    void setProvider(SpatialModelAPIProvider provider);
    /// The model's result changed; `previous` is what `isReferenceOnly` was before (none: no result).
    void resultChanged(std::optional<bool> previous);
    void disappear();

    // Actions through the dialogs.
    /// The output panel, then the run of the chosen source; nothing while `canRun` is false.
    void chooseOutput(EditorDialogs& dialogs);
    void chooseSuite(EditorDialogs& dialogs);
    void chooseWeights(EditorDialogs& dialogs);
    void chooseProjector(EditorDialogs& dialogs);
    void openRun(EditorDialogs& dialogs);
    /// Each chosen run drops the model's comparison; a cancelled panel changes nothing.
    void chooseBaseline(EditorDialogs& dialogs);
    void chooseCandidate(EditorDialogs& dialogs);
    /// The comparison's new folder, then the model's comparison of both runs; nothing without both runs.
    void chooseComparisonOutput(EditorDialogs& dialogs);
    void verifyEvidence(EditorDialogs& dialogs);
    /// The bundle's new folder, then the model's export of `comparison`.
    void chooseEvidenceOutput(EditorDialogs& dialogs, const DadevudOzurumarkComparison& comparison);

private:
    void appearWithComparison();

    SpatialWorkbenchModel& m_model;
};

} // namespace Solvarin
