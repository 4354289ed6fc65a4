#pragma once

#include "Spatial/Workbench/SpatialTaskPanelState.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace Solvarin {

class SpatialVisionInputPanel;

class EditorState;
class NativePropertyField;
class SpatialWorkbenchModel;
class SpatialWorkbenchPreview;
struct SpatialWorkbenchViewState;

/// The left column of the task split view: heading, where the task came from, the open World, the bodies
/// list (a click selects the body) and the notes at the bottom. Main thread.
class SpatialTaskSourcePanel final : public QWidget {
public:
    SpatialTaskSourcePanel(SpatialWorkbenchModel& model, EditorState& editor, QWidget* parent = nullptr);
    void refresh();
    /// What "Create Task from World…" does (the window opens the authoring sheet).
    void setCreateAction(std::function<void()> action) { m_createAction = std::move(action); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SpatialWorkbenchModel& m_model;
    EditorState& m_editor;
    QLabel* m_sourceTitle = nullptr;
    QLabel* m_sourceCaption = nullptr;
    QLabel* m_activeWorld = nullptr;
    QPushButton* m_create = nullptr;
    std::function<void()> m_createAction;
    QVBoxLayout* m_bodies = nullptr;
    std::vector<SpatialBodyRow> m_shownRows;
};

/// The middle column: the preview with its badge and busy overlay, the playback bar and the status line.
class SpatialPreviewColumn final : public QWidget {
public:
    explicit SpatialPreviewColumn(SpatialWorkbenchModel& model, QWidget* parent = nullptr);
    void refresh();
    SpatialWorkbenchPreview* preview() const { return m_preview; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeOverlays();

    SpatialWorkbenchModel& m_model;
    SpatialWorkbenchPreview* m_preview = nullptr;
    QWidget* m_badge = nullptr;
    QLabel* m_badgeLabel = nullptr;
    QLabel* m_badgeText = nullptr;
    QLabel* m_overlay = nullptr;
    QPushButton* m_play = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_tick = nullptr;
    QComboBox* m_speed = nullptr;
    QLabel* m_status = nullptr;
};

/// The right column while the task is shown: seed, task values, sensor cameras, goal, the selected body
/// with its forbidden-contact switch, its recorded state, the advanced JSON editor and the state line. Edits
/// go through the model's operations only.
class SpatialTaskInspectorView final : public QWidget {
public:
    SpatialTaskInspectorView(SpatialWorkbenchModel& model, SpatialWorkbenchViewState& state, QWidget* parent = nullptr);
    void refresh();

private:
    void syncRows(QVBoxLayout* layout, const std::vector<SpatialPropertyRow>& rows);
    void advancedEdited();

    SpatialWorkbenchModel& m_model;
    SpatialWorkbenchViewState& m_state;
    std::map<std::string, NativePropertyField*> m_fields;
    QLabel* m_seedLabel = nullptr;
    QLineEdit* m_seed = nullptr;
    QVBoxLayout* m_taskRows = nullptr;
    QWidget* m_cameraGroup = nullptr;
    QToolButton* m_cameraToggle = nullptr;
    QWidget* m_cameraList = nullptr;
    QVBoxLayout* m_cameraRows = nullptr;
    QLabel* m_goalMarker = nullptr;
    QVBoxLayout* m_goalRows = nullptr;
    QWidget* m_bodySection = nullptr;
    QLabel* m_bodyHeading = nullptr;
    QVBoxLayout* m_bodyRows = nullptr;
    QCheckBox* m_forbidden = nullptr;
    QWidget* m_recorded = nullptr;
    QLabel* m_recordedPosition = nullptr;
    QLabel* m_recordedVelocity = nullptr;
    QToolButton* m_jsonToggle = nullptr;
    QPlainTextEdit* m_json = nullptr;
    QLabel* m_stateLine = nullptr;
    std::vector<SpatialCameraRow> m_shownCameras;
    bool m_settingJSON = false;
};

/// The right column while a recording is shown, top to bottom: the heading, tick and frame count, the
/// model camera of a vision recording, the state hash, the selected body's recorded position and velocity,
/// "Return to Task" and "Run Another Vision Model…". Main thread.
class SpatialRecordingInspectorView final : public QWidget {
public:
    SpatialRecordingInspectorView(
        SpatialWorkbenchModel& model, EditorState& editor, SpatialWorkbenchViewState& state, QWidget* parent = nullptr);
    void refresh();
    /// The recorded camera input of a vision recording.
    SpatialVisionInputPanel* visionPanel() const { return m_vision; }
    /// Called after "Run Another Vision Model…" asked for the vision task sheet; the window presents it.
    std::function<void()> onRunAnother;

private:
    SpatialWorkbenchModel& m_model;
    EditorState& m_editor;
    SpatialWorkbenchViewState& m_state;
    QLabel* m_caption = nullptr;
    QLabel* m_hash = nullptr;
    QLabel* m_position = nullptr;
    QLabel* m_velocity = nullptr;
    SpatialVisionInputPanel* m_vision = nullptr;
    QPushButton* m_again = nullptr;
};

} // namespace Solvarin
