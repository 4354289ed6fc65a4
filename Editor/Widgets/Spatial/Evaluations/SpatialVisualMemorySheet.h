#pragma once

#include "Spatial/Evaluations/SpatialEvaluationSheets.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Spatial/Evaluations/SpatialEvaluationPanel.h"

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class QWidget;

namespace Solvarin {

class EditorDialogs;
class SpatialWorkbenchModel;

/// "Visual Memory": one endpoint, the benchmark's run and offline verification, and the loaded run's pair
/// shown as two lanes (current frame, two-frame history) of cue cameras at the replay position, over
/// `SpatialVisualMemorySheetState`. Escape and "Done" close it while idle; while busy they cancel the tool.
/// The token lives only in the state and is emptied when the sheet closes. Main thread.
class SpatialVisualMemorySheet final : public QDialog {
public:
    SpatialVisualMemorySheet(SpatialWorkbenchModel& model, EditorDialogs& dialogs, QWidget* parent = nullptr);
    ~SpatialVisualMemorySheet() override;
    SpatialVisualMemorySheetState& state() { return m_state; }
    void refresh();
    /// One tick of the 260 ms playback timer.
    void playbackStep();
    void reject() override;
    void done(int result) override;

private:
    void rebuildLanes();

    SpatialWorkbenchModel& m_model;
    EditorDialogs& m_dialogs;
    SpatialVisualMemorySheetState m_state;
    QWidget* m_configuration = nullptr;
    QComboBox* m_provider = nullptr;
    QLineEdit* m_modelID = nullptr;
    QLineEdit* m_endpoint = nullptr;
    QLineEdit* m_token = nullptr;
    QPushButton* m_run = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_resultsArea = nullptr;
    QWidget* m_results = nullptr;
    QLabel* m_heading = nullptr;
    QComboBox* m_pair = nullptr;
    QHBoxLayout* m_lanes = nullptr;
    QPushButton* m_play = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_tick = nullptr;
    QLabel* m_phase = nullptr;
    SpatialEvaluationPanel::Footer m_footer;
    QTimer* m_timer = nullptr;
    std::optional<std::string> m_shownLanes;
    bool m_refreshing = false;
    ModelWatch m_watch;
};

} // namespace Solvarin
