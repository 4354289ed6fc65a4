#pragma once

#include "Spatial/Workbench/SpatialWorkbenchViewState.h"
#include "Widgets/Kit/ModelWatch.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QDialog;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace Solvarin {

class EditorState;
class SpatialRecordingInspectorView;
class SpatialRunsBrowser;
class SpatialTaskInspectorView;
class SpatialTaskSourcePanel;
class SpatialPreviewColumn;
class SpatialWorkbenchModel;

/// The editor's Experiments document: the header (title, unsaved marker, run controls, the Compare,
/// Benchmark and Task menus, the mode and output buttons), the content area (runs browser, empty state or
/// the task split view of source panel, preview column and inspector) and the tool output drawer, with the
/// sheets it presents. Everything shown is read from the model and the editor on every change; the window's
/// own state is its `SpatialWorkbenchViewState`. Main thread; model and editor must outlive it.
class SpatialWorkbenchWindow final : public QWidget {
public:
    SpatialWorkbenchWindow(SpatialWorkbenchModel& model, EditorState& editor, QWidget* parent = nullptr);
    /// Stops playback: leaving the document pauses it.
    ~SpatialWorkbenchWindow() override;

    SpatialWorkbenchViewState& viewState() { return m_state; }
    SpatialWorkbenchModel& model() { return m_model; }
    /// Re-reads model and editor now (the window also does so one turn after every change).
    void refresh();
    /// Performs a menu item as the menus do, when the menus and the item are enabled.
    void trigger(SpatialMenuItem::Action action);
    /// The sheet on screen, if any.
    QDialog* sheet() const { return m_sheet; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildHeader();
    QToolButton* makeMenuButton(const QString& title, const char* symbol, const char* name);
    void fillMenu(QToolButton* button);
    void presentSheets();
    /// "Custom Tasks…" and "Run Agents…": unless busy, the sheet opens on its opening status.
    void openCustomTaskSheet();

    SpatialWorkbenchModel& m_model;
    EditorState& m_editor;
    SpatialWorkbenchViewState m_state;
    std::optional<int32_t> m_lastExit;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_dirtyDot = nullptr;
    QComboBox* m_controller = nullptr;
    QPushButton* m_run = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_runAgents = nullptr;
    QPushButton* m_mode = nullptr;
    QToolButton* m_compareMenu = nullptr;
    QToolButton* m_benchmarkMenu = nullptr;
    QToolButton* m_taskMenu = nullptr;
    QToolButton* m_outputButton = nullptr;
    QStackedWidget* m_content = nullptr;
    SpatialRunsBrowser* m_runs = nullptr;
    QWidget* m_runsPage = nullptr;
    QLabel* m_runsLoading = nullptr;
    QLabel* m_runsStatus = nullptr;
    QWidget* m_emptyPage = nullptr;
    QLabel* m_emptyStatus = nullptr;
    QWidget* m_taskPage = nullptr;
    SpatialTaskSourcePanel* m_source = nullptr;
    SpatialPreviewColumn* m_previewColumn = nullptr;
    QStackedWidget* m_inspectors = nullptr;
    SpatialTaskInspectorView* m_taskInspector = nullptr;
    SpatialRecordingInspectorView* m_recordingInspector = nullptr;
    QPlainTextEdit* m_output = nullptr;
    QPointer<QDialog> m_sheet;
    /// The engine-build comparison sheet is shown; its selection goes when it closes.
    bool m_buildComparisonOpen = false;
    ModelWatch m_watch;
};

} // namespace Solvarin
