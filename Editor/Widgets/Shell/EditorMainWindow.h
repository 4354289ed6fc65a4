#pragma once

#include "UI/State/EditorRecords.h"
#include "Widgets/Shell/EditorCommandPalette.h"
#include "Widgets/Kit/ModelWatch.h"
#include "Widgets/Project/ProjectHub.h"
#include "Widgets/Project/ProjectWizard.h"

#include <QMainWindow>
#include <QPointer>

#include <map>

class QStackedLayout;

namespace Solvarin {

class EditorState;
class EditorMenuBar;
class SpatialWorkbenchModel;

/// The editor's one window: the project hub or the workbench (header, document tabs, active document,
/// status bar), the command palette overlay, the new-project sheet and the close guard. World, Source
/// and an open Animation document stay alive while hidden; Build, Settings and Experiments are made
/// each time they come to the front. Main thread; the model must outlive the window.
class EditorMainWindow final : public QMainWindow {
public:
    explicit EditorMainWindow(EditorState& editor, QWidget* parent = nullptr);
    ~EditorMainWindow() override;

    EditorMenuBar& menus() { return *m_menus; }
    /// The palette while it is open.
    EditorCommandPalette* palette() const { return m_palette; }
    /// The workbench (null without a project) and the hub (null while hidden).
    QWidget* workbench() const { return m_workbench; }
    ProjectHub* hub() const { return m_hub; }
    /// The widget of a document while it exists.
    QWidget* documentView(EditorDocument document) const;
    /// The project's spatial workbench model the Experiments document shows; null shows a placeholder. It
    /// must outlive the window; set it before the document is first shown.
    void setSpatialWorkbench(SpatialWorkbenchModel* model) { m_spatial = model; }
    /// Re-reads the model now (the window also does so one turn after every change).
    void refresh();
    /// The application left the active state (or the window was minimised): flushes the recovery copy
    /// once per stay in the background.
    void noteApplicationActive(bool active);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildWorkbench();
    void refreshDocuments();
    /// The document in front is opaque and takes input; a kept one behind it stays shown, fully transparent,
    /// disabled and passed through by the pointer.
    void placeDocument(QWidget& view, bool front);
    void refreshPalette();
    void refreshWizard();
    void refreshHub();
    void syncDockSelection();
    QWidget* makeDocument(EditorDocument document);

    EditorState& m_editor;
    EditorMenuBar* m_menus = nullptr;
    QWidget* m_root = nullptr;
    QPointer<ProjectHub> m_hub;
    QWidget* m_workbench = nullptr;
    QStackedLayout* m_documents = nullptr;
    std::map<EditorDocument, QPointer<QWidget>> m_documentViews;
    QPointer<EditorCommandPalette> m_palette;
    QPointer<ProjectWizard> m_wizard;
    bool m_inBackground = false;
    SpatialWorkbenchModel* m_spatial = nullptr;
    ModelWatch m_watch;
    ModelWatch m_dockWatch;
    /// Over the whole window while playing, so play mode is never mistaken for editing.
    QWidget* m_playTint = nullptr;
    ModelWatch m_playWatch;
};

} // namespace Solvarin
