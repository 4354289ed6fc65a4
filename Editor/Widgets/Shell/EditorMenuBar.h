#pragma once

#include "Widgets/Kit/ModelWatch.h"

#include <QObject>

#include <map>
#include <string>

class QMainWindow;
class QMenu;
class QMenuBar;

namespace Solvarin {

class EditorState;

/// The main window's menus: File (ending in Quit), Edit (history, the pasteboard items on the focused
/// text widget, the edit commands), GameObject, Build, Window and Help (About), rebuilt from the model
/// whenever what they show changes, so titles, enabled states and shortcuts always follow it. Quit closes
/// the window, so it asks the model exactly as the window's own close does. Main thread.
class EditorMenuBar final : public QObject {
public:
    EditorMenuBar(EditorState& editor, QMainWindow& window);
    /// Rebuilds every menu now.
    void rebuild();
    QMenu* menu(const std::string& title) const;
    /// Help > About: the editor's name and version in an information box.
    void showAbout();

private:
    EditorState& m_editor;
    QMainWindow& m_window;
    std::map<std::string, QMenu*> m_menus;
    ModelWatch m_watch;
};

/// Sends "undo:", "redo:", "cut:", "copy:", "paste:" or "selectAll:" to the focused text widget.
void sendTextAction(const std::string& action);

} // namespace Solvarin
