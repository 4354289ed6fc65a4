#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// One row of the command palette.
struct EditorPaletteCommand {
    std::string id;
    std::string title;
    std::string category;
    std::string systemImage;
    /// Key hint in the bound keys' text ("Ctrl+N"); empty for none.
    std::string shortcut;
    std::function<void()> action;
};

/// The command palette without its view: the table (rebuilt from the model on every read), the query
/// filter, the highlight and running a row. Main thread; the model must outlive it.
class EditorPaletteModel {
public:
    explicit EditorPaletteModel(EditorState& editor) : m_editor(editor) {}

    std::vector<EditorPaletteCommand> commands() const;
    /// Rows whose "title category", lower-cased, holds every space-separated term of the trimmed query.
    std::vector<EditorPaletteCommand> filteredCommands() const;
    static std::vector<EditorPaletteCommand> filter(const std::vector<EditorPaletteCommand>& commands,
        const std::string& query);

    const std::string& query() const { return m_query; }
    /// A new query puts the highlight back on the first row.
    void setQuery(std::string query);
    int selection() const { return m_selection; }
    void setSelection(int index) { m_selection = index; }
    /// Down and Up stop at the ends; nothing on an empty list.
    void moveDown();
    void moveUp();
    /// Closes the palette, then runs the highlighted row; nothing (palette stays) when none is highlighted.
    void executeSelected();
    /// A click on a row: highlight it, close, run.
    void runRow(int index);
    /// Escape or the backdrop: closes without running.
    void close();

private:
    EditorState& m_editor;
    std::string m_query;
    int m_selection = 0;
};

} // namespace Solvarin
