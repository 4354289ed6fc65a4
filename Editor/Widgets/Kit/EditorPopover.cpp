/*
 * Fills a popup window with the backdrop, a hairline at its edge and one framed content view whose
 * size decides the window's own.
 */
#include "Widgets/Kit/EditorPopover.h"

#include "Widgets/Kit/EditorPanelFrame.h"
#include "Widgets/Kit/EditorTheme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace Solvarin {

EditorPopover::EditorPopover(QWidget* parent)
    : QWidget(parent, Qt::Popup)
{
    setPalette(EditorTheme::windowPalette());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kInset, kInset, kInset, kInset);
    layout->setSpacing(0);
    // The window takes the layout's size hint and cannot be resized by hand, so it follows the
    // content as that grows or shrinks.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void EditorPopover::setContent(QWidget* content, qreal cornerRadius)
{
    m_frame = editorPanel(content, cornerRadius, this);
    m_frame->setObjectName("popoverPanel");
    layout()->addWidget(m_frame);
}

void EditorPopover::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), EditorTheme::appBackdrop());
    painter.setPen(QPen(EditorTheme::hairline(), 1.0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace Solvarin
