/*
 * Turns mouse drags on a strip into resize calls and keeps the override cursor in step with
 * hovering. A left press stores where the drag began, later moves report the total distance from
 * there, and a release ends the drag. The owner supplies the current size through setCurrentValue.
 */
#include "Widgets/Kit/PanelResizeHandle.h"

#include <QApplication>
#include <QMouseEvent>

namespace Solvarin {

PanelResizeHandle::PanelResizeHandle(Axis axis, OnDrag onDrag, QWidget* parent)
    : QWidget(parent)
    , m_axis(axis)
    , m_onDrag(std::move(onDrag))
{
    setObjectName(axis == Axis::Vertical ? "resizeHandle:vertical" : "resizeHandle:horizontal");
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
}

PanelResizeHandle::~PanelResizeHandle()
{
    updateCursor(false);
}

void PanelResizeHandle::updateCursor(bool hovering)
{
    // Keeps pushes and pops paired: leaving, hiding and destruction may all pass false, but only
    // the first of them pops the cursor.
    if (hovering == m_isHovering)
        return;
    m_isHovering = hovering;
    if (hovering)
        QApplication::setOverrideCursor(m_axis == Axis::Horizontal ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    else
        QApplication::restoreOverrideCursor();
}

void PanelResizeHandle::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    updateCursor(true);
}

void PanelResizeHandle::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    updateCursor(false);
}

void PanelResizeHandle::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A strip that goes while hovered leaves no cursor behind.
    updateCursor(false);
}

double PanelResizeHandle::along(QPointF global) const
{
    return m_axis == Axis::Horizontal ? global.y() : global.x();
}

void PanelResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt = along(event->globalPosition());
}

void PanelResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressAt)
        return;
    // The first move latches the size, so sizes set mid-drag do not compound: pressed at 500 with
    // size 200, moves to 530 and 540 report (200, 30) and (200, 40).
    const double start = m_dragStartValue.value_or(m_currentValue);
    m_dragStartValue = start;
    if (m_onDrag)
        m_onDrag(start, along(event->globalPosition()) - *m_pressAt);
}

void PanelResizeHandle::mouseReleaseEvent(QMouseEvent*)
{
    m_pressAt.reset();
    m_dragStartValue.reset();
}

} // namespace Solvarin
