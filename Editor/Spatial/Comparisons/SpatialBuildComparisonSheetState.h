#pragma once

#include "Spatial/Runs/SpatialBuildComparisonReport.h"
#include "Spatial/Runs/SpatialRunArchive.h"
#include "Spatial/Tools/SpatialSheetShell.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <locale>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorTaskRunner;

/// The state and rules of the "Compare Engine Builds" sheet: one recorded vision run and two bench builds,
/// the reference (the tool's "baseline") and the candidate. It runs the regression tool on a task runner of
/// its own, independent of the workbench model, and reads the tool's report itself. The shell's status is the
/// shown refusal or failure; `onChange` is told after a comparison ended. Main thread.
class SpatialBuildComparisonSheetState : public SpatialSheetShell {
public:
    using Path = std::filesystem::path;

    static constexpr const char* kScript = "spatial_regression.py";
    static constexpr const char* kBuildMissingFiles
        = "This folder is missing the Spatial runtime or Metal shaders. Select the extracted Solvarin-Spatial-Bench folder.";
    static constexpr const char* kRecordingIncomplete
        = "The recording is missing its saved World or actions. Create a new vision run and try again.";
    static constexpr const char* kSameBuild
        = "Both selections use the same build. This checks whether it reproduces the same result.";
    static constexpr const char* kCancelled = "Comparison cancelled.";
    static constexpr const char* kCouldNotFinish
        = "The comparison could not finish. Check that both builds and Python 3.10 or newer are available.";
    static constexpr const char* kFailurePrefix = "Spatial regression could not complete: ";
    static constexpr const char* kRunning = "Replaying physics and comparing camera frames…";
    /// The files of a bench build, checked in this order; each must be a regular file.
    static constexpr const char* kBuildFiles[] = {
        "lib/libSolvarinSpatial.so", "lib/libSolvarinRuntime.so", "lib/SolvarinShaders.metallib"};
    /// The saved World task a vision run recorded, beside its episode.
    static constexpr const char* kSavedWorld = "task.spatial.json";
    static constexpr uintmax_t kSavedWorldLimitBytes = 1048576;

    /// `repositoryRoot` holds "tools/DadevudOzuru"; `runner` belongs to the sheet for its lifetime.
    SpatialBuildComparisonSheetState(std::vector<SpatialArchivedRun> runs, const std::optional<Path>& initialRunID,
        Path repositoryRoot, std::unique_ptr<EditorTaskRunner> runner);
    ~SpatialBuildComparisonSheetState();

    const std::vector<SpatialArchivedRun>& runs() const { return m_runs; }
    const std::optional<Path>& selectedRun() const { return m_selectedRun; }
    const std::optional<Path>& reference() const { return m_reference; }
    const std::optional<Path>& candidate() const { return m_candidate; }
    const std::optional<SpatialBuildComparisonReport>& report() const { return m_report; }
    const std::optional<Path>& reportURL() const { return m_reportURL; }
    /// The refusal or failure shown; none while the status is empty.
    std::optional<std::string> errorMessage() const;
    EditorTaskRunner& runner() { return *m_runner; }
    bool isRunning() const;

    /// The selected run among `runs`; none when nothing or an unknown folder is selected.
    const SpatialArchivedRun* run() const;
    std::optional<Path> evidenceURL() const;
    /// The same-build notice when both builds are chosen and equal.
    std::optional<std::string> sameBuildNotice() const;
    bool canCompare() const { return !isRunning() && run() && m_reference && m_candidate; }

    /// Chooses another run: the shown report and message go, the builds stay.
    void selectRun(const std::optional<Path>& folder);
    /// Stores a chosen build folder that holds the three files; otherwise the missing-files message and the
    /// previous choice stays. Either way the shown report and message are cleared first.
    bool selectBuild(const Path& folder, bool candidateBuild);
    /// Starts the tool (see the arguments below); false with `errorMessage` for an incomplete recording, false
    /// without change while running or without a run and two builds.
    bool compare();
    /// The argument list of the last started comparison, after "python3" and the script.
    const std::vector<std::string>& lastArguments() const { return m_lastArguments; }

    /// The first of the three files that is not a regular file (links followed); none for a bench build.
    static std::optional<std::string> missingBuildFile(const Path& folder);
    /// The camera sampling interval for a trial of `ticks`: 1 for none or a negative count, else
    /// ceil(min(ticks, 10000) / 999), at least 1.
    static int64_t cameraInterval(const std::optional<int64_t>& ticks);
    /// The message for a tool that ended with `status` and printed `output` without a readable report.
    static std::string failureMessage(int32_t status, const std::string& output);
    /// "—" for none, else the value with three fraction digits and " ms", in the separators of the user's
    /// locale (or of `locale`).
    static std::string milliseconds(const std::optional<double>& value);
    static std::string milliseconds(const std::optional<double>& value, const std::locale& locale);

    /// One line of the results column, in display order.
    struct ResultLine {
        enum class Style { Passed, NeedsReview, Plain, Secondary, Caption };
        Style style = Style::Plain;
        std::string text;
        bool operator==(const ResultLine&) const = default;
    };
    /// The verdict, the recording mismatch, the first changes, the sampling note and the repeats that
    /// differed, each only when the report holds it.
    static std::vector<ResultLine> resultLines(const SpatialBuildComparisonReport& report);
    /// The timing grid's rows below its header (label, reference p95, candidate p95) in the fixed phase
    /// order; none when the timings are not comparable.
    static std::optional<std::vector<std::array<std::string, 3>>> timingRows(const SpatialBuildComparisonReport& report);
    /// "Missing frame" without channels, else the channels' display names joined by ", ".
    static std::string channelText(const std::optional<std::vector<std::string>>& channels);

private:
    void clearShown();
    void finish(int32_t status, const Path& reportFile);
    void store(int32_t status, const Path& reportFile);

    std::vector<SpatialArchivedRun> m_runs;
    Path m_root;
    std::unique_ptr<EditorTaskRunner> m_runner;
    std::optional<Path> m_selectedRun;
    std::optional<Path> m_reference;
    std::optional<Path> m_candidate;
    std::optional<SpatialBuildComparisonReport> m_report;
    std::optional<Path> m_reportURL;
    std::vector<std::string> m_lastArguments;
};

} // namespace Solvarin
