#pragma once

#include "Spatial/Benchmarks/DadevudOzurumarkExportSheetState.h"
#include "Spatial/Benchmarks/DadevudOzurumarkRunSheetState.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Spatial/Comparisons/SpatialComparisonViews.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace Solvarin {

class EditorDialogs;
class EditorState;
class SpatialWorkbenchModel;

/// "Spatial Benchmark": the run sheet over the workbench model. Run Model configures a local, model-API or
/// physics-reference run of the selected suite, opens saved runs for verification and shows the results
/// area below; Compare Runs shows its empty state. Redraws from the model's published state; the API key
/// lives only in its field and the state and goes when the provider changes or the sheet closes. While the
/// model is busy the form is disabled and Escape cancels the run. Main thread; model and dialogs outlive it.
class DadevudOzurumarkRunSheet final : public QDialog {
public:
    DadevudOzurumarkRunSheet(SpatialWorkbenchModel& model, EditorDialogs& dialogs, QWidget* parent = nullptr);
    ~DadevudOzurumarkRunSheet() override;

    DadevudOzurumarkRunSheetState& state() { return m_state; }
    /// Shows the state again (also done one turn after every change).
    void refresh();
    /// Escape and "Cancel": cancels a running tool instead of closing while busy.
    void reject() override;
    /// The workspace calls of the comparison view's buttons.
    void setWorkspace(SpatialWorkspaceActions workspace) { m_workspace = std::move(workspace); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuildResults();
    // Compare Runs: the comparison card and the area that shows the model's comparison.
    void buildComparisonCard(QVBoxLayout* column);
    void refreshComparison();

    SpatialWorkbenchModel& m_model;
    EditorDialogs& m_dialogs;
    DadevudOzurumarkRunSheetState m_state;
    std::optional<bool> m_shownKind;
    QComboBox* m_mode = nullptr;
    QFrame* m_configuration = nullptr;
    QLabel* m_suite = nullptr;
    QComboBox* m_source = nullptr;
    QWidget* m_localRows = nullptr;
    QLabel* m_weights = nullptr;
    QLabel* m_projector = nullptr;
    QWidget* m_apiRows = nullptr;
    QComboBox* m_provider = nullptr;
    QLineEdit* m_customEndpoint = nullptr;
    QLabel* m_endpoint = nullptr;
    QLineEdit* m_modelID = nullptr;
    QLineEdit* m_apiKey = nullptr;
    QLabel* m_apiNote = nullptr;
    QComboBox* m_partition = nullptr;
    QPushButton* m_run = nullptr;
    QLabel* m_archive = nullptr;
    QPushButton* m_openRun = nullptr;
    QFrame* m_results = nullptr;
    QVBoxLayout* m_resultsLayout = nullptr;
    QLabel* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_logToggle = nullptr;
    QPushButton* m_close = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QFrame* m_comparisonCard = nullptr;
    QLabel* m_comparisonSuite = nullptr;
    QComboBox* m_comparisonMode = nullptr;
    QLabel* m_baseline = nullptr;
    QLabel* m_candidate = nullptr;
    QPushButton* m_verifyEvidence = nullptr;
    QPushButton* m_compareRuns = nullptr;
    QWidget* m_comparisonArea = nullptr;
    QVBoxLayout* m_comparisonLayout = nullptr;
    std::optional<std::filesystem::path> m_shownEvidence;
    SpatialWorkspaceActions m_workspace = SpatialWorkspaceActions::desktop();
    ModelWatch m_watch;
};

/// "Export Matched Benchmark": picks the agent, the static box obstacle and the sensor camera from the
/// World read, takes the task parameters, asks for a new folder and hands the request to the workbench
/// model; closes on an accepted export and shows a refusal as its message. Main thread; editor and model
/// outlive it.
class DadevudOzurumarkExportSheet final : public QDialog {
public:
    DadevudOzurumarkExportSheet(EditorState& editor, SpatialWorkbenchModel& model, QWidget* parent = nullptr,
        std::unique_ptr<InspectorReadback> readback = nullptr);
    ~DadevudOzurumarkExportSheet() override;

    DadevudOzurumarkExportSheetState& state() { return m_state; }
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fill(QComboBox* picker, const std::vector<EntityInfo>& entities, const std::string& selection);

    EditorState& m_editor;
    DadevudOzurumarkExportSheetState m_state;
    QLabel* m_sceneName = nullptr;
    QComboBox* m_agent = nullptr;
    QComboBox* m_obstacle = nullptr;
    QComboBox* m_camera = nullptr;
    QLabel* m_reading = nullptr;
    QLabel* m_validation = nullptr;
    QLineEdit* m_coordinates[3] = {nullptr, nullptr, nullptr};
    QLineEdit* m_radius = nullptr;
    QLineEdit* m_seed = nullptr;
    QSpinBox* m_count = nullptr;
    QLineEdit* m_jitter = nullptr;
    QPlainTextEdit* m_instruction = nullptr;
    QPushButton* m_export = nullptr;
    ModelWatch m_watch;
};

} // namespace Solvarin
