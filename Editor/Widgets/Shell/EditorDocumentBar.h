#pragma once

#include "UI/State/Published.h"

#include <QWidget>

class QHBoxLayout;

namespace Solvarin {

class EditorState;

/// The tab bar over the document area: one tab per open document (all but World closable), the add
/// menu, and the scene name while World is active. Rebuilds after the model's document state changes.
/// Main thread; the model must outlive the bar.
class EditorDocumentBar final : public QWidget {
public:
    explicit EditorDocumentBar(EditorState& editor, QWidget* parent = nullptr);
    ~EditorDocumentBar() override;

    /// Rebuilds the row from the model now.
    void rebuild();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();

    EditorState& m_editor;
    QHBoxLayout* m_row = nullptr;
    bool m_rebuildQueued = false;
    std::vector<std::function<void()>> m_stopObserving;
};

} // namespace Solvarin
