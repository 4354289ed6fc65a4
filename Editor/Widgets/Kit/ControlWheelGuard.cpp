#include "Widgets/Kit/ControlWheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace Solvarin {

ControlWheelGuard::ControlWheelGuard(QObject* parent)
    : QObject(parent)
{
}

bool ControlWheelGuard::isValueControl(const QObject* object)
{
    if (qobject_cast<const QScrollBar*>(object))
        return false;
    return qobject_cast<const QAbstractSlider*>(object) || qobject_cast<const QAbstractSpinBox*>(object)
        || qobject_cast<const QComboBox*>(object);
}

bool ControlWheelGuard::holdsClickFocus(const QWidget* control) const
{
    QWidget* focus = QApplication::focusWidget();
    return focus && focus == m_clickFocused && (control->hasFocus() || control->isAncestorOf(focus));
}

void ControlWheelGuard::scrollAround(QWidget* control, const QWheelEvent& wheel)
{
    for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(up);
        if (!area)
            continue;
        QWidget* viewport = area->viewport();
        const QPointF at = viewport->mapFromGlobal(wheel.globalPosition());
        QWheelEvent copy(at, wheel.globalPosition(), wheel.pixelDelta(), wheel.angleDelta(), wheel.buttons(),
            wheel.modifiers(), wheel.phase(), wheel.inverted(), wheel.source(), wheel.pointingDevice());
        QApplication::sendEvent(viewport, &copy);
        if (copy.isAccepted())
            return;
    }
}

bool ControlWheelGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Polish:
        // The toolkit hands the focus to a wheel-focus control under a turning wheel, as if it was clicked.
        if (isValueControl(watched)) {
            auto* control = static_cast<QWidget*>(watched);
            if (control->focusPolicy() == Qt::WheelFocus)
                control->setFocusPolicy(Qt::StrongFocus);
        }
        return false;
    case QEvent::FocusIn: {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A control keeps the click's focus when its popup closes or its window comes back.
        if (reason == Qt::MouseFocusReason)
            m_clickFocused = widget;
        else if (widget != m_clickFocused || (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason))
            m_clickFocused = nullptr;
        return false;
    }
    case QEvent::MouseButtonPress: {
        // A click on a control that already has the focus (from Tab) makes it the click's; a click beside it
        // (on the panel around it) does not.
        QWidget* focus = QApplication::focusWidget();
        if (focus && watched->isWidgetType() && static_cast<QWidget*>(watched)->hasFocus())
            m_clickFocused = focus;
        return false;
    }
    case QEvent::Wheel: {
        if (!isValueControl(watched))
            return false;
        auto* control = static_cast<QWidget*>(watched);
        if (holdsClickFocus(control))
            return false;
        scrollAround(control, *static_cast<QWheelEvent*>(event));
        event->accept();
        return true;
    }
    default:
        return false;
    }
}

} // namespace Solvarin
