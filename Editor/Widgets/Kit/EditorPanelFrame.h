#pragma once

#include <QWidget>

namespace Solvarin {

/// The shared frame of the editor's docked panels (hierarchy, asset explorer, inspector): the content
/// over `EditorTheme::panelGradient`, clipped to a rounded rectangle of the corner radius, with a 1-point
/// hairline along that rectangle drawn above the content. Children are laid out by the frame's layout as
/// usual; the outline stays on top of whatever is added later. Main thread.
class EditorPanelFrame : public QWidget {
public:
    /// The panels of the world window use radius 5.
    static constexpr qreal kPanelCornerRadius = 5.0;

    explicit EditorPanelFrame(qreal cornerRadius, QWidget* parent = nullptr);
    /// The radius of the clip and the outline.
    qreal cornerRadius() const { return m_cornerRadius; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateClip();

    qreal m_cornerRadius;
    QWidget* m_outline = nullptr;
};

/// Frames `content` (the frame takes it over, filling the frame); the view style's form for views that
/// are built first and framed after.
EditorPanelFrame* editorPanel(QWidget* content, qreal cornerRadius, QWidget* parent = nullptr);

} // namespace Solvarin
