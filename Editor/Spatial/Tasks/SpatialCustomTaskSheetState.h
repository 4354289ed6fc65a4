#pragma once

#include "Spatial/Runs/SpatialCustomRunArchive.h"
#include "Spatial/Runs/SpatialDecisionArchive.h"
#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Runs/SpatialProbeSuite.h"
#include "Spatial/Tools/SpatialToolLaunch.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Solvarin {

class EditorDialogs;
class EditorScheduler;
class EditorSettingsStore;
class SpatialWorkbenchModel;

/// The custom task sheet's state, the rules that derive its selection, and what its controls do. Plain C++;
/// the widget draws it. Every view state starts at its initial value with each new sheet, except the HD
/// replay switch, which lives in the settings. Main thread only; background reads come back through the
/// scheduler and are dropped when their key has moved on or the state is gone.
class SpatialCustomTaskSheetState {
public:
    using Path = std::filesystem::path;

    enum class Mode { run, preview, lighting, compare, alternate, dataset };
    /// "Run Tasks", "Playtest", "Lighting Variants", "Compare Runs", "Alternate Action", "Export Dataset".
    static const char* rawValue(Mode mode);
    /// The mode of exactly one of the six raw values; none for any other text.
    static std::optional<Mode> modeNamed(const std::string& rawValue);
    static const std::vector<Mode>& allModes();

    static constexpr const char* kAutoExportHDKey = "solvarin.spatial.autoExportHDReplay";
    static constexpr size_t kMaximumModels = 16;
    static constexpr const char* kSandboxCaption
        = "Run and Verify execute the selected bundle’s Python code in a sandbox without network.";
    static constexpr const char* kCheckCaption = "Check Models tests one response from each endpoint. Run Pilot "
                                                 "records one episode per controller using the selected seed.";

    /// The seams must outlive the state. `dialogs` may be null: panels then answer as cancelled.
    SpatialCustomTaskSheetState(SpatialWorkbenchModel& model, EditorSettingsStore& settings, EditorScheduler& scheduler,
        EditorDialogs* dialogs);
    ~SpatialCustomTaskSheetState();
    SpatialCustomTaskSheetState(const SpatialCustomTaskSheetState&) = delete;
    SpatialCustomTaskSheetState& operator=(const SpatialCustomTaskSheetState&) = delete;

    // View state (read freely; change through the operations below so the rules run).
    std::optional<Path> bundle;
    SpatialCustomTaskPartition partition = SpatialCustomTaskPartition::development;
    std::vector<SpatialInstructionModel> controllers;
    int64_t trialJobs = 1;
    std::vector<SpatialProbeSuite::Case> cases;
    std::string probeCaseID;
    std::optional<std::pair<Path, std::vector<uint64_t>>> taskSchedule;
    bool pilotOnly = true;
    std::optional<uint64_t> chosenSeed;
    std::vector<SpatialLightingSource::Entity> lightingSources;
    std::string lightID;
    double lightingMinimum = 0.35;
    double lightingMaximum = 1.35;
    std::string lightingSeed = "42";
    std::optional<uint64_t> lightingPhysicsSeed;
    int64_t lightingDevelopment = 2;
    int64_t lightingEvaluation = 2;
    std::optional<std::string> lightingStatus;
    std::optional<Path> pendingLightingReport;
    bool showLog = false;
    Mode mode = Mode::run;
    std::optional<std::string> archiveError;
    std::optional<SpatialTaskDecisionSelection> decision;
    std::optional<SpatialTaskDecisionSelection> failedDecision;
    std::optional<SpatialDecisionArchive::ControllerError> controllerError;
    std::optional<Path> latestDeliveryArchive;
    std::optional<std::string> deliveryArchiveError;
    bool successOnly = false;
    std::optional<std::string> recordingError;
    bool showPresentation = false;
    std::optional<Path> pendingHDReport;
    std::optional<Path> automaticVideo;

    bool autoExportHD() const { return m_autoExportHD; }
    /// Stores the switch under "solvarin.spatial.autoExportHDReplay".
    void setAutoExportHD(bool on);

    // Derived values, recomputed on every read.
    bool suiteSelected() const;
    std::vector<SpatialProbeSuite::Case> probeCases() const;
    std::optional<std::string> selectedProbeCase() const;
    std::vector<uint64_t> taskSeeds() const;
    std::optional<uint64_t> pilotSeed() const;
    bool canRunSelection() const;

    // Lifecycle.
    /// The sheet appeared: the default bundle, then the keyed loads and the latest-run inspection.
    void shown();
    /// The sheet went: every token becomes "" and the running loads are dropped.
    void closed();
    /// Called whenever the view state changed; runs the keyed loads whose key moved and drops a shown
    /// model check when the selection it was made for moved.
    void changed();

    // Controls of the run form.
    void setBundle(const std::optional<Path>& folder);
    void setMode(Mode next);
    /// Appends a new OpenAI entry; refused from 16 entries up.
    void addModel();
    bool canAddModel() const { return controllers.size() < kMaximumModels; }
    /// Removes every entry of that id; refused while one entry is left.
    void removeModel(const std::string& id);
    bool canRemoveModel() const { return controllers.size() > 1; }
    /// Changes an entry's provider: its token and model id become empty and the schema is switched off.
    void setProvider(size_t index, SpatialModelAPIProvider provider);
    /// "Run Suite…", "Run Pilot…" or "Run Task…".
    std::string runTitle() const;
    bool canCheckModels() const;
    /// "Choose Bundle…": a folder panel; a chosen folder becomes the bundle in its development partition.
    void chooseBundle();
    /// The Dispatch example's "Single Task…" (no partition) or "<Partition> Suite…": a save panel, then the
    /// example with its scripted controllers.
    void runDispatchExample(const std::optional<SpatialCustomTaskPartition>& partition = std::nullopt);
    void run();
    void checkModels();
    void chooseArchive();
    void validateTask();
    /// "Validate Task" and "Playtest" are offered.
    bool offersTaskActions() const { return bundle && !suiteSelected(); }

    // Recovery of the last run.
    /// "Endpoint HTTP <status>", else the failure code with "_" as spaces, capitalised word by word.
    std::string controllerErrorTitle() const;
    /// Controller, " · Seed ", seed, " · Decision ", step, " · ", elapsed "%.1f", " ms".
    std::string controllerErrorCaption() const;
    /// A policy error recorded right after the last accepted decision, at a decision from 1 to 256.
    bool offersTryActionOffline() const;
    void tryActionOffline();
    /// The first entry numbered like the failed trial's controller ("model-" and its position from 1).
    std::optional<size_t> retryEntry() const;
    std::string retryTitle() const;
    bool canRetry() const;
    void retry();
    /// "Inspect Last Action" or "Inspect Decision <step>".
    std::string inspectTitle() const;
    void inspectFailedDecision();

    // Lighting Variants.
    /// A light is chosen, the task has seeds, the lighting seed reads as an unsigned 64-bit decimal and
    /// 0 <= minimum < maximum <= 16 (a value that is not a number fails).
    bool lightingReady() const;
    /// "Generate Suite…": a save panel (the bundle's name and " Lighting", prompt "Generate"), then the
    /// suite tool through the model; the report it waits for is kept in `pendingLightingReport`.
    void createLightingSuite();

    // Compare Runs: the two archive rows, the comparison started last and its differing trials.
    struct ComparisonSource {
        Path archive;
        std::string controller;
        bool suite = false;
        bool operator==(const ComparisonSource&) const = default;
    };
    static constexpr const char* kKindMismatch
        = "Choose matching task runs, matching suite runs, or an original run with its lighting suite.";
    static constexpr const char* kLightingHint = "Select the same controller configuration in both archives. The "
                                                 "original run must include the suite’s physics seed.";
    std::optional<std::pair<Path, SpatialCustomRunArchive>> baseline;
    std::optional<std::pair<Path, SpatialCustomRunArchive>> candidate;
    std::string baselineController;
    std::string candidateController;
    std::optional<Path> comparisonOutput;
    std::optional<Path> comparisonAccess;
    std::vector<ComparisonSource> comparisonSources;
    std::vector<SpatialRunComparison::Trial> differingTrials;
    std::string differingTrialID;
    /// Reads `folder` into the "Baseline" (side 0) or "Candidate" (side 1) row with its first controller;
    /// an unreadable one empties the row (its controller kept) and sets `archiveError` to "<title> requires
    /// a completed custom task or suite archive.".
    void chooseComparisonArchive(int side, const Path& folder);
    /// "Choose Archive…" of a row: a folder-only open panel ("Choose Baseline Archive" or "Choose Candidate
    /// Archive"), then the folder as above; a cancelled panel changes nothing.
    void chooseComparisonArchive(int side);
    /// The row's summary: the folder's name, the suite (else the task) and the partition capitalised.
    std::string comparisonRowSummary(int side) const;
    /// The baseline is a single-task run and the candidate a lighting-variant suite run.
    bool lightingComparison() const;
    /// Both rows chosen, kinds that match (or a lighting comparison), not one archive and controller twice.
    bool canCompare() const;
    /// "Compare Lighting…" or "Verify and Compare…".
    std::string compareTitle() const;
    /// The form's one message: the archive error, the lighting hint or the kind mismatch; none otherwise.
    std::optional<std::string> comparisonMessage() const;
    /// A save panel ("Lighting Comparison" or "Run Comparison", prompt "Compare"), the comparison recorded
    /// and the matching tool started through the model.
    void compareRuns();
    /// The first-difference section shows: the last comparison was of the rows as they stand and the
    /// selected trial differs.
    bool showsFirstDifference() const;
    /// The selected differing trial, when listed.
    std::optional<SpatialRunComparison::Trial> selectedDifferingTrial() const;
    /// Side 0 (baseline) or 1 (candidate) of the selected trial: its differing decision in "Alternate
    /// Action" when that side's decision was accepted, else its "trial.html" through `openFile`.
    void inspectDecision(int side, bool accepted);
    /// Once the model published this comparison's report, reads its "report.json" in the background
    /// (4 MiB bound) and lists the trials that can be opened; keeps the selection when still listed.
    void loadComparisonDecisions();
    /// Opens a file with the default application (the widget installs it); false when it could not.
    std::function<bool(const Path&)> openFile;

    /// Makes identities of new entries and selections; random unless a test replaces it.
    std::function<std::string()> newID;
    /// Told on the main thread after a background load wrote view state, so a view can redraw.
    std::function<void()> loaded;

private:
    void loadProbeCases();
    void loadLightingSources();
    void inspectLatestRun();
    void followFinishedRun(const std::optional<Path>& report);
    /// Runs `loadComparisonDecisions` when the Compare Runs form is shown, and again on every change of the
    /// published report while it is.
    void followComparisonKey(bool reportChanged = false);

    SpatialWorkbenchModel& m_model;
    EditorSettingsStore& m_settings;
    EditorScheduler& m_scheduler;
    EditorDialogs* m_dialogs;
    bool m_autoExportHD = false;
    bool m_shown = false;
    uint64_t m_reportObserver = 0;
    /// Keys the loads last ran for, and their generations: a reply of an older generation is dropped.
    std::optional<Path> m_loadedBundle;
    std::optional<std::optional<Path>> m_lightingKey;
    uint64_t m_bundleGeneration = 0;
    uint64_t m_lightingGeneration = 0;
    uint64_t m_reportGeneration = 0;
    uint64_t m_comparisonGeneration = 0;
    bool m_comparisonShown = false;
    /// What a shown model check was made for.
    std::vector<SpatialInstructionModel> m_checkedControllers;
    SpatialCustomTaskPartition m_checkedPartition = SpatialCustomTaskPartition::development;
    std::string m_checkedCase;
    std::optional<uint64_t> m_checkedSeed;
    std::shared_ptr<bool> m_alive;
};

} // namespace Solvarin
