#pragma once

#include "Spatial/Tasks/SpatialTaskAuthoringModel.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Solvarin {

class EditorState;
class SpatialWorkbenchModel;

/// "Create Spatial Task": picks agent, goal marker, forbidden contacts, goal radius and episode limit from
/// the World entity catalogue and has the bridge author the task, which the workbench model installs; the
/// sheet then closes. With `openCustomTask` it is the custom-task form: the model copies the saved World
/// into a bundle, and once it is verified the sheet offers to reveal it or open the custom task sheet.
/// Reads the catalogue when shown and when the open scene changes; closes when the project changes.
/// Main thread; editor and model must outlive it.
class SpatialTaskAuthoringSheet final : public QDialog {
public:
    SpatialTaskAuthoringSheet(EditorState& editor, SpatialWorkbenchModel& model,
        std::function<void()> openCustomTask = {}, QWidget* parent = nullptr);
    ~SpatialTaskAuthoringSheet() override;

    SpatialTaskAuthoringModel& state() { return m_state; }
    /// Shows the state again (also done one turn after every change).
    void refresh();
    /// While a custom-task tool runs, cancels it and stays open.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void fillPicker(QComboBox* picker, const std::vector<SpatialTaskCatalog::Entity>& items, const std::string& value);
    void rebuildForbidden();

    EditorState& m_editor;
    SpatialWorkbenchModel& m_model;
    SpatialTaskAuthoringModel m_state;
    QLabel* m_sceneName = nullptr;
    QWidget* m_form = nullptr;
    QWidget* m_emptySpace = nullptr;
    QComboBox* m_agent = nullptr;
    QComboBox* m_marker = nullptr;
    QComboBox* m_camera = nullptr;
    QLabel* m_noAgents = nullptr;
    QLabel* m_markerNote = nullptr;
    QLineEdit* m_radius = nullptr;
    QLineEdit* m_steps = nullptr;
    QLabel* m_noBodies = nullptr;
    QLineEdit* m_filter = nullptr;
    QScrollArea* m_bodiesScroll = nullptr;
    QVBoxLayout* m_bodies = nullptr;
    QLabel* m_noMatch = nullptr;
    QLabel* m_forbiddenCount = nullptr;
    QWidget* m_forbiddenRow = nullptr;
    QLabel* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_refresh = nullptr;
    QPushButton* m_create = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_benchmarkStatus = nullptr;
    QWidget* m_created = nullptr;
    QLabel* m_createdPath = nullptr;
    QWidget* m_createdButtons = nullptr;
    QWidget* m_buttonRow = nullptr;
    std::function<void()> m_openCustomTask;
    std::vector<std::pair<QCheckBox*, std::string>> m_boxes;
    std::vector<SpatialTaskCatalog::Entity> m_shownBoxes;
    std::optional<std::filesystem::path> m_scene;
    std::optional<std::filesystem::path> m_project;
    ModelWatch m_watch;
};

} // namespace Solvarin
