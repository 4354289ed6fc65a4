/*
 * Builds a flat table of titled actions from the editor state, narrows it by the typed text and
 * runs one row by position. The query and the highlight index persist between calls; moving,
 * executing and clicking each rebuild and filter the table again, so an index is checked against
 * the rows as they stand at that moment. Running a row clears the palette request flag first and
 * calls the action last.
 */
#include "UI/Shell/EditorPaletteModel.h"

#include "UI/State/EditorState.h"

#include <algorithm>
#include <cctype>

namespace Solvarin {

namespace {

struct CreateRow {
    const char* id;
    const char* title;
    std::function<void(EditorBridge&)> call;
};

// Works byte by byte. The cast to unsigned char is needed because std::tolower is undefined for
// negative values, which non-ASCII bytes give where char is signed.
std::string lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool isTrimmed(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::vector<EditorPaletteCommand> EditorPaletteModel::commands() const
{
    EditorState& e = m_editor;
    std::vector<EditorPaletteCommand> rows;
    auto add = [&](const char* id, std::string title, const char* category, const char* image, const char* shortcut,
                   std::function<void()> action) {
        rows.push_back({id, std::move(title), category, image, shortcut, std::move(action)});
    };
    add("scene.new", "New Scene", "Scene", "doc.badge.plus", "Ctrl+N", [&e] { e.newScene(); });
    add("scene.open", "Open Scene\u2026", "Scene", "folder", "Ctrl+O", [&e] { e.loadScene(); });
    add("scene.save", "Save Scene", "Scene", "square.and.arrow.down", "Ctrl+S", [&e] { e.saveActiveDocument(); });
    add("scene.saveAs", "Save Scene As\u2026", "Scene", "doc.badge.ellipsis", "Ctrl+Shift+S", [&e] { e.saveSceneAs(); });
    // Fixes the title and icon for this build of the table; the action toggles whatever the state
    // is when it runs.
    const bool playing = e.isPlaying();
    add("play.toggle", playing ? "Stop Play Mode" : "Enter Play Mode", "Run", playing ? "stop.fill" : "play.fill", "",
        [&e] { e.togglePlay(); });

    // Wraps a bridge call so that the World document is opened before anything is created. `call`
    // is captured by value because the parameter is gone by the time the row runs.
    auto create = [&](const char* id, const char* title, std::function<void(EditorBridge&)> call) {
        add(id, title, "Create", "plus.square.on.square", "", [&e, call] {
            e.openDocument(EditorDocument::World);
            e.createEntities(call);
        });
    };
    auto make = [](EditorCreateKind kind) { return [kind](EditorBridge& b) { b.create(kind); }; };
    // Keeps only the pointer, so `shape` must be a string literal or otherwise outlive every copy
    // of the row.
    auto proxy = [](const char* shape) { return [shape](EditorBridge& b) { b.createPhysicsProxyWithShape(shape); }; };
    create("create.empty", "Empty GameObject", make(EditorCreateKind::Empty));
    create("create.physics.box", "Box Collider Proxy", proxy("Box"));
    create("create.physics.sphere", "Sphere Collider Proxy", proxy("Sphere"));
    create("create.physics.capsule", "Capsule Collider Proxy", proxy("Capsule"));
    create("create.physics.ramp", "Ramp / Stairs Collider Proxy", proxy("Ramp"));
    create("create.cube", "Cube", make(EditorCreateKind::Cube));
    create("create.sphere", "Sphere", make(EditorCreateKind::Sphere));
    create("create.plane", "Plane", make(EditorCreateKind::Plane));
    create("create.cylinder", "Cylinder", make(EditorCreateKind::Cylinder));
    create("create.capsule", "Capsule", make(EditorCreateKind::Capsule));
    create("create.camera", "Camera", make(EditorCreateKind::Camera));
    create("create.directionalLight", "Directional Light", make(EditorCreateKind::DirectionalLight));
    create("create.pointLight", "Point Light", make(EditorCreateKind::PointLight));
    create("create.spotLight", "Spot Light", make(EditorCreateKind::SpotLight));
    create("create.decal", "Decal", make(EditorCreateKind::Decal));

    // Sets the editor's own value and the engine's mode together, so the two do not drift apart.
    // The cast relies on the enum numbers being the engine's: Rotate sends 1.
    auto tool = [&e](GizmoTool value) {
        return [&e, value] {
            e.gizmoTool.set(value);
            e.bridge().setGizmoMode(static_cast<int32_t>(value));
        };
    };
    add("tool.move", "Move Tool", "Tools", "arrow.up.and.down.and.arrow.left.and.right", "W", tool(GizmoTool::Move));
    add("tool.rotate", "Rotate Tool", "Tools", "rotate.3d", "E", tool(GizmoTool::Rotate));
    add("tool.scale", "Scale Tool", "Tools", "arrow.up.left.and.arrow.down.right", "R", tool(GizmoTool::Scale));
    add("tool.space", "Toggle World / Local Space", "Tools", "globe", "", [&e] {
        // Reads the space at run time, not when the table is built, so one row run twice goes from
        // World to Local and back.
        const GizmoCoordinateSpace next = e.gizmoSpace() == GizmoCoordinateSpace::World ? GizmoCoordinateSpace::Local
                                                                                     : GizmoCoordinateSpace::World;
        e.gizmoSpace.set(next);
        e.bridge().setGizmoSpace(static_cast<int32_t>(next));
    });
    add("view.hierarchy", "Toggle Hierarchy", "View", "list.bullet.indent", "Ctrl+2",
        [&e] { e.showHierarchy.set(!e.showHierarchy()); });
    add("view.inspector", "Toggle Inspector", "View", "sidebar.right", "Ctrl+3",
        [&e] { e.showInspector.set(!e.showInspector()); });
    add("view.assets", "Show Explorer", "View", "folder.fill", "", [&e] {
        e.showAssets.set(true);
        e.dockTab.set(DockTab::Assets);
        e.dockCollapsed.set(false);
    });
    add("view.console", "Show Console", "View", "terminal.fill", "Ctrl+4", [&e] {
        e.showConsole.set(true);
        e.dockTab.set(DockTab::Console);
        e.dockCollapsed.set(false);
    });
    if (e.gameplayEnabled())
        add("build.game", "Build Game", "Build", "hammer.fill", "Ctrl+B", [&e] { e.buildGame("Debug"); });
    add("build.light", "Bake Static Lighting", "Build", "sun.max.fill", "", [&e] { e.bakeLighting(); });

    for (EditorDocument document : kAllEditorDocuments) {
        if (document == EditorDocument::Experiments && !e.spatialEnabled())
            continue;
        rows.push_back({"document." + std::string(rawValue(document)), "Open " + std::string(title(document)),
            "Workspace", std::string(symbol(document)), "", [&e, document] { e.openDocument(document); }});
    }
    return rows;
}

// Keeps the input order and does no ranking. The query " Box CREATE " becomes the terms "box" and
// "create", which both occur in "box collider proxy create", so that row stays.
std::vector<EditorPaletteCommand> EditorPaletteModel::filter(
    const std::vector<EditorPaletteCommand>& commands, const std::string& query)
{
    size_t begin = 0, end = query.size();
    while (begin < end && isTrimmed(static_cast<unsigned char>(query[begin])))
        ++begin;
    while (end > begin && isTrimmed(static_cast<unsigned char>(query[end - 1])))
        --end;
    if (begin == end)
        return commands;
    const std::string text = lowered(query.substr(begin, end - begin));
    std::vector<std::string> terms;
    size_t start = 0;
    // Splits at spaces only; a tab inside the query stays part of its term. For "move  tool" the
    // second space gives stop == start at 5, so the empty piece is skipped and two terms remain.
    while (start <= text.size()) {
        const size_t space = text.find(' ', start);
        const size_t stop = space == std::string::npos ? text.size() : space;
        if (stop > start)
            terms.push_back(text.substr(start, stop - start));
        if (space == std::string::npos)
            break;
        start = space + 1;
    }
    std::vector<EditorPaletteCommand> kept;
    for (const EditorPaletteCommand& command : commands) {
        // The space keeps a term from matching across the end of the title and the start of the
        // category.
        const std::string haystack = lowered(command.title + " " + command.category);
        if (std::all_of(terms.begin(), terms.end(),
                [&](const std::string& term) { return haystack.find(term) != std::string::npos; }))
            kept.push_back(command);
    }
    return kept;
}

std::vector<EditorPaletteCommand> EditorPaletteModel::filteredCommands() const
{
    return filter(commands(), m_query);
}

void EditorPaletteModel::setQuery(std::string query)
{
    m_query = std::move(query);
    m_selection = 0;
}

void EditorPaletteModel::moveDown()
{
    const int count = static_cast<int>(filteredCommands().size());
    // Taking the smaller value also pulls back an index left past the end when the table has
    // shrunk: 9 with three rows becomes 2.
    if (count > 0)
        m_selection = std::min(m_selection + 1, count - 1);
}

void EditorPaletteModel::moveUp()
{
    if (!filteredCommands().empty())
        m_selection = std::max(m_selection - 1, 0);
}

void EditorPaletteModel::executeSelected()
{
    const std::vector<EditorPaletteCommand> rows = filteredCommands();
    // setSelection stores any index unchecked and an empty list leaves 0 out of range, so both
    // ends are tested here.
    if (m_selection < 0 || m_selection >= static_cast<int>(rows.size()))
        return;
    const std::function<void()> action = rows[static_cast<size_t>(m_selection)].action;
    // Closing before running gives the action the last word on this flag, should it set it.
    m_editor.commandPaletteRequested.set(false);
    action();
}

// `index` counts in the filtered rows, not the full table. A bad index changes nothing: highlight
// and palette stay as they were.
void EditorPaletteModel::runRow(int index)
{
    const std::vector<EditorPaletteCommand> rows = filteredCommands();
    if (index < 0 || index >= static_cast<int>(rows.size()))
        return;
    m_selection = index;
    const std::function<void()> action = rows[static_cast<size_t>(index)].action;
    m_editor.commandPaletteRequested.set(false);
    action();
}

void EditorPaletteModel::close()
{
    m_editor.commandPaletteRequested.set(false);
}

} // namespace Solvarin
