#pragma once

#include "Spatial/Evaluations/SpatialVisionSheets.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Solvarin {

class EditorDialogs;
class EditorState;
class SpatialWorkbenchModel;

/// One recorded camera frame, read and decoded off the main thread under the frame checks; a placeholder
/// until then and whenever the file is refused. Main thread.
class SpatialRecordedCameraView final : public QWidget {
public:
    explicit SpatialRecordedCameraView(QWidget* parent = nullptr, int maximumHeight = 200);
    /// Starts over in the placeholder and loads `url`; a load of an earlier URL that finishes later is dropped.
    void setUrl(const std::filesystem::path& url);
    bool hasImage() const { return !m_image.isNull(); }
    /// Loads still running.
    bool loading() const { return m_pending > 0; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_image;
    int m_maximumHeight;
    uint64_t m_generation = 0;
    int m_pending = 0;
};

/// The recording inspector's "Model Camera" group: a divider, its label, the recorded camera input in force
/// at the shown frame, its decision tick and action. Hidden as a whole while no decision is in force (not a
/// vision recording, or before the first decision's tick). Main thread.
class SpatialVisionInputPanel final : public QWidget {
public:
    explicit SpatialVisionInputPanel(SpatialWorkbenchModel& model, QWidget* parent = nullptr);
    void refresh();

private:
    SpatialWorkbenchModel& m_model;
    SpatialRecordedCameraView* m_camera = nullptr;
    QLabel* m_tick = nullptr;
    QLabel* m_action = nullptr;
    std::optional<std::filesystem::path> m_shownFrame;
};

/// "Run Vision Model": the task camera, the instruction and how the model is reached; "Run Model" hands the
/// run to the workbench model and closes when it started. Main thread.
class SpatialVisionTaskSheet final : public QDialog {
public:
    SpatialVisionTaskSheet(EditorState& editor, SpatialWorkbenchModel& model, QWidget* parent = nullptr);
    SpatialVisionTaskSheetState& state() { return m_state; }
    void refresh();
    /// "Run Model".
    void runModel();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void chooseFile(bool weights);

    EditorState& m_editor;
    SpatialWorkbenchModel& m_model;
    SpatialVisionTaskSheetState m_state;
    QComboBox* m_camera = nullptr;
    QPlainTextEdit* m_instruction = nullptr;
    QComboBox* m_source = nullptr;
    QWidget* m_apiRows = nullptr;
    QWidget* m_localRows = nullptr;
    QComboBox* m_provider = nullptr;
    QWidget* m_endpointRow = nullptr;
    QLineEdit* m_endpoint = nullptr;
    QLineEdit* m_modelID = nullptr;
    QLineEdit* m_token = nullptr;
    QLabel* m_transport = nullptr;
    QLabel* m_weightsFile = nullptr;
    QLabel* m_projectorFile = nullptr;
    QPushButton* m_configure = nullptr;
    QPushButton* m_run = nullptr;
    QLabel* m_status = nullptr;
    bool m_filling = false;
    ModelWatch m_watch;
};

/// "Compare Vision Runs": two recorded vision runs of the project, their offline verification and
/// comparison, and the result with each run's camera image at the first differing decision. Escape
/// cancels a running comparison and closes the sheet only when none runs. Main thread.
class SpatialTaskVisionComparisonSheet final : public QDialog {
public:
    explicit SpatialTaskVisionComparisonSheet(SpatialWorkbenchModel& model, QWidget* parent = nullptr);
    SpatialVisionComparisonSheetState& state() { return m_state; }
    void refresh();
    /// "Verify and Compare".
    void compare();
    /// Escape and "Done": while comparing, the comparison is cancelled and the sheet stays.
    void reject() override;

private:
    void fillPickers();
    void showResult();
    QWidget* runCard(const QString& title, const SpatialTaskVisionComparison::Report::Run& run,
        const std::optional<SpatialTaskVisionComparison::Report::Decision::Side>& side,
        const std::optional<SpatialArchivedRun>& archived);

    SpatialWorkbenchModel& m_model;
    SpatialVisionComparisonSheetState m_state;
    QWidget* m_pickers = nullptr;
    QComboBox* m_baseline = nullptr;
    QComboBox* m_candidate = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_progress = nullptr;
    QLabel* m_error = nullptr;
    QScrollArea* m_resultArea = nullptr;
    QPushButton* m_reveal = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_done = nullptr;
    QPushButton* m_compare = nullptr;
    std::optional<std::filesystem::path> m_shownResult;
    bool m_filling = false;
    ModelWatch m_watch;
};

} // namespace Solvarin
