#pragma once

#include "Spatial/Runs/SpatialDecisionRecordingSheetState.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QSlider;

namespace Solvarin {

class EditorDialogs;
class SpatialRecordedCameraView;

/// Steps through one decision recording: the camera frame before each decision with its action, the final
/// observation with the trial's end, playback at one frame per second, the MP4 export and, for a trial of a
/// run archive, "Try Alternate Action". Main thread.
class SpatialDecisionRecordingSheet final : public QDialog {
public:
    SpatialDecisionRecordingSheet(SpatialDecisionRecording recording, EditorScheduler& scheduler,
        EditorDialogs& dialogs, SpatialDecisionRecordingSheetState::Inspect inspect = {}, QWidget* parent = nullptr);
    SpatialDecisionRecordingSheetState& state() { return m_state; }
    /// "Export MP4…": the save panel, then the export.
    void exportVideo();
    void refresh();

private:
    EditorDialogs& m_dialogs;
    SpatialDecisionRecordingSheetState m_state;
    SpatialRecordedCameraView* m_camera = nullptr;
    QPushButton* m_play = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_action = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_alternate = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_done = nullptr;
    size_t m_shownFrame = SIZE_MAX;
};

} // namespace Solvarin
