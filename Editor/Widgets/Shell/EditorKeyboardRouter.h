#pragma once

#include "Views/EditorKeyEvent.h"

#include <QObject>

#include <optional>

class QKeyEvent;
class QWidget;

namespace Solvarin {

class EditorState;

/// The application's one key and interaction filter: every key event goes through the model's capture
/// rules before widgets and menu shortcuts see it (a key the model takes also answers the shortcut
/// override, so a menu shortcut never steals it); mouse and wheel events note the interaction time.
/// Install on the application; main thread.
class EditorKeyboardRouter final : public QObject {
public:
    /// `mainWindow` stands in for the key window when no window is active; may be null.
    EditorKeyboardRouter(EditorState& editor, QWidget* mainWindow, QObject* parent = nullptr);

    /// The model's view of a Qt key event: macOS key code, flags (Ctrl is Command, Alt Option, Meta
    /// Control), text and repeat; none for a key without a macOS code.
    static std::optional<EditorKeyEvent> translate(const QKeyEvent& event, bool press);
    /// Where the keyboard focus is now.
    EditorKeyFocus currentFocus() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isModifierKey(int key) const;

    EditorState& m_editor;
    QWidget* m_mainWindow;
};

} // namespace Solvarin
