#pragma once

#include "Widgets/Kit/ModelWatch.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace Solvarin {

class EditorState;

/// The Build & Bake document: packaging and bake controls, the packaging runner's output (whole or errors
/// only) and, after a bake or a packaging, the reload and reveal buttons. Its only own state is the
/// errors-only switch. Main thread.
class BuildWorkspace final : public QWidget {
public:
    explicit BuildWorkspace(EditorState& editor, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorState& m_editor;
    QLabel* m_operation = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancel = nullptr;
    QToolButton* m_package = nullptr;
    QPushButton* m_bake = nullptr;
    QLabel* m_exit = nullptr;
    QCheckBox* m_errorsOnly = nullptr;
    QPlainTextEdit* m_output = nullptr;
    QWidget* m_footer = nullptr;
    QPushButton* m_reload = nullptr;
    QPushButton* m_reveal = nullptr;
    ModelWatch m_watch;
};

} // namespace Solvarin
