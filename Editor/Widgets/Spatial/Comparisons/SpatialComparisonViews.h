#pragma once

#include "Spatial/Runs/DadevudOzurumarkComparison.h"
#include "Spatial/Comparisons/SpatialBuildComparisonSheetState.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QDialog>
#include <QFrame>

#include <filesystem>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Solvarin {

class EditorDialogs;
class EditorTaskRunner;

/// The workspace calls of the comparison views: open a file with its default application, and show a file
/// in the file viewer. Tests replace them; `desktop()` goes through QDesktopServices (reveal opens the
/// containing folder, which is what Linux file viewers offer).
struct SpatialWorkspaceActions {
    std::function<void(const std::filesystem::path&)> open;
    std::function<void(const std::filesystem::path&)> reveal;

    static SpatialWorkspaceActions desktop();
};

/// One verified benchmark comparison as a card: title and the evidence and report buttons, both runs, the
/// summary per condition and one row per matched trial. An immutable view: a new comparison, busy flag or
/// report page means a new view. Main thread.
class DadevudOzurumarkComparisonView final : public QFrame {
public:
    DadevudOzurumarkComparisonView(const DadevudOzurumarkComparison& result, bool exportDisabled,
        std::function<void()> exportEvidence, SpatialWorkspaceActions workspace, QWidget* parent = nullptr);
};

/// "Compare Engine Builds": one recorded vision run replayed in a reference and a candidate bench build by
/// the regression tool, on the sheet's own task runner; shows the first physics and camera changes, the
/// repeats that differed and both builds' p95 timings. Cannot be dismissed while the tool runs (Escape
/// cancels it then). Main thread; the dialogs outlive it.
class SpatialBuildComparisonSheet final : public QDialog {
public:
    SpatialBuildComparisonSheet(std::vector<SpatialArchivedRun> runs, const std::optional<std::filesystem::path>& initialRunID,
        std::filesystem::path repositoryRoot, std::unique_ptr<EditorTaskRunner> runner, EditorDialogs& dialogs,
        SpatialWorkspaceActions workspace = SpatialWorkspaceActions::desktop(), QWidget* parent = nullptr);
    ~SpatialBuildComparisonSheet() override;

    SpatialBuildComparisonSheetState& state() { return m_state; }
    void refresh();
    /// Escape and "Cancel Comparison" cancel a running comparison instead of closing.
    void reject() override;

    /// A run's Recording entry: task, model (or "Vision Model") and its creation time in the user's locale
    /// when it is an internet date-time without fractional seconds, else as written.
    static QString recordingTitle(const SpatialArchivedRun& run);

private:
    void chooseBuild(bool candidateBuild);
    void rebuildResults();

    SpatialBuildComparisonSheetState m_state;
    EditorDialogs& m_dialogs;
    SpatialWorkspaceActions m_workspace;
    QWidget* m_form = nullptr;
    QComboBox* m_recording = nullptr;
    QLabel* m_reference = nullptr;
    QLabel* m_candidate = nullptr;
    QLabel* m_sameBuild = nullptr;
    QLabel* m_progress = nullptr;
    QLabel* m_error = nullptr;
    QScrollArea* m_results = nullptr;
    QPushButton* m_openEvidence = nullptr;
    QPushButton* m_revealReport = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_done = nullptr;
    QPushButton* m_compare = nullptr;
    std::optional<std::filesystem::path> m_shownReportURL;
    ModelWatch m_watch;
};

} // namespace Solvarin
