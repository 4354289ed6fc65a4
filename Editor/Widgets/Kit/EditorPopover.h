#pragma once

#include <QWidget>

namespace Solvarin {

class EditorPanelFrame;

/// A popover of the toolbar: a `Qt::Popup` window in the editor's own palette (a popup is a window and
/// takes none from its parent), on the window backdrop inside a hairline, holding one content view framed
/// by `editorPanel` at `kInset` from every edge. Main thread.
class EditorPopover : public QWidget {
public:
    /// The toolbar's inset around a popover's framed content.
    static constexpr int kInset = 14;

    explicit EditorPopover(QWidget* parent = nullptr);

    /// The frame around the content; none before `setContent`.
    EditorPanelFrame* frame() const { return m_frame; }

protected:
    /// Frames `content` (the popover takes it over) with the corner radius.
    void setContent(QWidget* content, qreal cornerRadius);
    void paintEvent(QPaintEvent* event) override;

private:
    EditorPanelFrame* m_frame = nullptr;
};

} // namespace Solvarin
