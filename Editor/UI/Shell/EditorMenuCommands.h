#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// One entry of an application menu: an item, a divider or a submenu.
struct EditorMenuItem {
    enum class Kind { Item, Divider, Submenu };
    Kind kind = Kind::Item;
    std::string title;
    /// The key sequence in portable text ("Ctrl+Shift+Z", "Del"), alternatives apart by "; "; empty for none.
    std::string shortcut;
    bool enabled = true;
    std::function<void()> action;
    std::vector<EditorMenuItem> children;

    static EditorMenuItem divider() { return {Kind::Divider, {}, {}, true, {}, {}}; }
};

/// The commands one menu group adds, and the menu it goes to.
struct EditorMenuGroup {
    /// "History", "File", "Edit additions", "GameObject", "Build" or "Window additions".
    std::string name;
    /// "File", "Edit", "GameObject", "Build" or "Window".
    std::string menu;
    std::vector<EditorMenuItem> items;
};

/// The six command groups of the main window, built from the model's current values (titles, enabled
/// states, the document list). `textAction` sends "undo:" or "redo:" to the focused text editor.
/// Main thread; rebuild after the model changes.
std::vector<EditorMenuGroup> editorMenuCommands(EditorState& editor, std::function<void(const std::string&)> textAction);

} // namespace Solvarin
