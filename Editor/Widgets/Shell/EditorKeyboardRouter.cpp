/*
 * Works as a Qt event filter that turns key events into macOS-style ones and offers them to the
 * editor along with a description of the focus. eventFilter() picks one delivery of each key
 * event, translate() converts it and currentFocus() describes the window and the focused widget. A
 * ShortcutOverride only settles whether the key is claimed from the menu shortcuts; the KeyPress
 * after it does the work. Mouse and wheel events are noted as user activity and passed on.
 */
#include "Widgets/Shell/EditorKeyboardRouter.h"

#include "UI/State/EditorState.h"
#include "Views/HostKeyCodes.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace Solvarin {

namespace {

// X11 scan codes of the right-hand modifier keys; every other scan code (offscreen gives 0) is the left.
constexpr quint32 kRightShift = 62, kRightControl = 105, kRightAlt = 108, kRightSuper = 134;

/// The macOS code and flag of a modifier key.
std::optional<std::pair<uint16_t, uint32_t>> modifierKey(int key, quint32 scanCode)
{
    // Qt's Control maps to Command and Meta or Super to Control. Control with scan code 105 gives
    // code 54, the right-hand key, and with another scan code 55. AltGr counts as the right Option
    // key whatever its scan code.
    switch (key) {
    case Qt::Key_Shift: return std::make_pair(uint16_t(scanCode == kRightShift ? 60 : 56), EditorKeyEvent::kShift);
    case Qt::Key_Control: return std::make_pair(uint16_t(scanCode == kRightControl ? 54 : 55), EditorKeyEvent::kCommand);
    case Qt::Key_Alt:
    case Qt::Key_AltGr: return std::make_pair(uint16_t(scanCode == kRightAlt || key == Qt::Key_AltGr ? 61 : 58), EditorKeyEvent::kOption);
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return std::make_pair(uint16_t(scanCode == kRightSuper || key == Qt::Key_Super_R ? 62 : 59), EditorKeyEvent::kControl);
    default: return std::nullopt;
    }
}

// A null widget gives false: the casts yield null and the last test checks the pointer before
// using it.
bool isTextWidget(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
        || qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    // A combo box that only offers a list takes no typed text, so it does not count.
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    // The viewport of a text edit takes the focus for it.
    return widget && widget->parentWidget()
        && (qobject_cast<const QTextEdit*>(widget->parentWidget()) || qobject_cast<const QPlainTextEdit*>(widget->parentWidget()));
}

} // namespace

// Construction catches nothing yet; the router has to be passed to installEventFilter() first.
EditorKeyboardRouter::EditorKeyboardRouter(EditorState& editor, QWidget* mainWindow, QObject* parent)
    : QObject(parent), m_editor(editor), m_mainWindow(mainWindow)
{
}

bool EditorKeyboardRouter::isModifierKey(int key) const
{
    // The scan code only tells left from right, so 0 is enough here.
    return modifierKey(key, 0).has_value();
}

std::optional<EditorKeyEvent> EditorKeyboardRouter::translate(const QKeyEvent& event, bool press)
{
    EditorKeyEvent out;
    out.modifierFlags = macModifierFlagsForQt(int(event.modifiers()));
    out.isARepeat = event.isAutoRepeat();
    // A key event does not carry the mouse buttons, so their current state is asked for.
    if (QGuiApplication::mouseButtons() & Qt::RightButton)
        out.pressedMouseButtons |= 0x2;
    if (const auto modifier = modifierKey(event.key(), event.nativeScanCode())) {
        out.keyCode = modifier->first;
        // Platforms differ on whether a modifier's own event carries its flag; the direction decides.
        if (press)
            out.modifierFlags |= modifier->second;
        else
            out.modifierFlags &= ~modifier->second;
        return out;
    }
    const auto code = macKeyCodeForQtKey(event.key());
    // A key without a macOS code gives no result, and eventFilter() then leaves it to Qt.
    if (!code)
        return std::nullopt;
    out.keyCode = *code;
    if (!event.text().isEmpty())
        out.characters = event.text().toStdString();
    return out;
}

// Describes the active window or, when the application has none, the one that holds the main
// widget. With neither, hasWindow is false and the other fields keep their defaults.
EditorKeyFocus EditorKeyboardRouter::currentFocus() const
{
    EditorKeyFocus focus;
    QWidget* window = QApplication::activeWindow();
    if (!window)
        window = m_mainWindow ? m_mainWindow->window() : nullptr;
    if (!window) {
        focus.hasWindow = false;
        return focus;
    }
    focus.windowIsPanel = qobject_cast<QDialog*>(window) || window->windowType() == Qt::Tool;
    focus.windowTitle = window->windowTitle().toStdString();
    // The application's focus widget belongs to the active window. For the fallback window, its
    // own remembered focus child is used instead.
    QWidget* responder = window == QApplication::activeWindow() ? QApplication::focusWidget() : window->focusWidget();
    focus.hasFirstResponder = responder != nullptr;
    focus.firstResponderIsText = isTextWidget(responder);
    return focus;
}

bool EditorKeyboardRouter::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        m_editor.noteUserInteraction();
        return false;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        break;
    default:
        return false;
    }
    // Key events reach the filter once per receiving object up the parent chain; only the first counts.
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched) != QApplication::focusWidget()) {
        // With a focus widget, other receivers are repeats of the same key and are skipped.
        // Without one, Qt sends the key to the window itself, so only a top-level widget is let
        // through.
        if (QApplication::focusWidget() || !watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
            return false;
    }
    m_editor.noteUserInteraction();
    auto* key = static_cast<QKeyEvent*>(event);
    const bool press = event->type() != QEvent::KeyRelease;
    const std::optional<EditorKeyEvent> translated = translate(*key, press);
    const EditorKeyFocus focus = currentFocus();
    if (event->type() == QEvent::ShortcutOverride) {
        // Claim the key from the menu shortcuts exactly when the key-down rules will take it.
        if (!translated || isModifierKey(key->key()) || !m_editor.shouldCaptureKeyboardEvent(focus)
            || (translated->modifierFlags & EditorKeyEvent::kCommand))
            return false;
        // Acceptance makes Qt deliver the key as an ordinary KeyPress instead of triggering a
        // shortcut. Keys with the Command flag never get here, so Ctrl+S, for instance, stays with
        // the menus.
        event->accept();
        return true;
    }
    if (!translated)
        return false;
    // Modifiers are reported to the editor but not consumed, so the focused widget still sees
    // them.
    if (isModifierKey(key->key())) {
        m_editor.handleFlagsChangedEvent(*translated, focus);
        return false;
    }
    // The editor's answer is the filter's result: true stops the key here, false lets it go on to
    // the focused widget.
    return press ? m_editor.handleKeyDownEvent(*translated, focus) : m_editor.handleKeyUpEvent(*translated, focus);
}

} // namespace Solvarin
