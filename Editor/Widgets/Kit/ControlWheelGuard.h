#pragma once

#include <QObject>
#include <QPointer>

class QWheelEvent;
class QWidget;

namespace Solvarin {

/// The editor's one wheel rule for value controls: a slider, a spin box or a combo box takes the wheel only
/// while it holds the keyboard focus that a click gave it; otherwise the wheel scrolls the scroll area the
/// control sits in, and the control's value stays as it was. Install on the application before the windows
/// are built; main thread.
class ControlWheelGuard final : public QObject {
public:
    explicit ControlWheelGuard(QObject* parent = nullptr);

    /// True for the controls the rule covers: sliders (never a scroll bar), spin boxes and combo boxes.
    static bool isValueControl(const QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool holdsClickFocus(const QWidget* control) const;
    /// Hands the wheel to the nearest scroll area around `control` that takes it, then the next one out.
    static void scrollAround(QWidget* control, const QWheelEvent& wheel);

    /// The widget that took the keyboard focus from a click; cleared when the focus moves on any other way.
    QPointer<QWidget> m_clickFocused;
};

} // namespace Solvarin
