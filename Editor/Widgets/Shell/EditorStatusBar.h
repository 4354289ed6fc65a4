#pragma once

#include "Widgets/Kit/ModelWatch.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QToolButton;

namespace Solvarin {

class EditorState;

/// The 22-point strip under the document area: play state, scene and its unsaved and recovery marks, a
/// running build, the selection count and the console button with warning and error counts. Main thread.
class EditorStatusBar final : public QWidget {
public:
    explicit EditorStatusBar(EditorState& editor, QWidget* parent = nullptr);
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorState& m_editor;
    QWidget* m_playDot = nullptr;
    QLabel* m_playLabel = nullptr;
    QLabel* m_scene = nullptr;
    QLabel* m_unsaved = nullptr;
    QLabel* m_recovery = nullptr;
    QProgressBar* m_buildIndicator = nullptr;
    QLabel* m_building = nullptr;
    QLabel* m_selection = nullptr;
    QToolButton* m_console = nullptr;
    ModelWatch m_watch;
};

} // namespace Solvarin
