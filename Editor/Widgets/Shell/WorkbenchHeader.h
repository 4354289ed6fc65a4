#pragma once

#include "Widgets/Kit/ModelWatch.h"

#include <QWidget>

class QLabel;
class QMenu;
class QToolButton;
class QProgressBar;

namespace Solvarin {

class EditorState;

/// The bar across the top of the workbench: hub button, project title, Tools menu, running operation,
/// command search button and project menu. Follows the model; holds no state. Main thread.
class WorkbenchHeader final : public QWidget {
public:
    explicit WorkbenchHeader(EditorState& editor, QWidget* parent = nullptr);
    /// Re-reads the model now.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fillToolsMenu();
    void fillProjectMenu();

    EditorState& m_editor;
    QLabel* m_projectName = nullptr;
    QLabel* m_spatial = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_operation = nullptr;
    QMenu* m_tools = nullptr;
    QMenu* m_project = nullptr;
    ModelWatch m_watch;
};

} // namespace Solvarin
