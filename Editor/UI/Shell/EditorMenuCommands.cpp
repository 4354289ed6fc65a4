/*
 * Builds the main window's menus as plain data: titles, shortcuts, enabled flags and callbacks.
 * Titles and flags are read from the editor state once, during the build, while the callbacks run
 * later and act on the state of that moment. The callbacks hold the editor by reference, so it
 * must outlive the returned groups. Building is not purely a read, since a problem with a recent
 * list is written to the log on the way.
 */
#include "UI/Shell/EditorMenuCommands.h"

#include "UI/Project/ProjectHubModel.h"
#include "UI/State/EditorState.h"

namespace Solvarin {

namespace {

// Fills in the kind and the empty child list so that callers give only what varies. The action is
// stored even for a disabled entry, so whoever shows the menu has to honour the flag.
EditorMenuItem item(std::string title, std::string shortcut, bool enabled, std::function<void()> action)
{
    return {EditorMenuItem::Kind::Item, std::move(title), std::move(shortcut), enabled, std::move(action), {}};
}

// Wraps the creation in a function handed to createEntities rather than calling the bridge
// directly. The kind is captured by value in both lambdas, because this parameter is gone by the
// time the entry is chosen.
EditorMenuItem creation(EditorState& e, const char* title, EditorCreateKind kind)
{
    return item(title, "", true, [&e, kind] { e.createEntities([kind](EditorBridge& b) { b.create(kind); }); });
}

/// File > Open Recent: the last projects opened, then the last scenes, newest first; an unreadable list is
/// reported once.
EditorMenuItem recentMenu(EditorState& e)
{
    // Applies to each list separately, so the submenu can hold up to ten projects and ten scenes.
    constexpr size_t kShown = 10;
    std::string problem;
    const std::vector<RecentSolvarinProject> recent = ProjectHubModel::recentOrReset(e.settingsStore(), problem);
    if (!problem.empty())
        e.addLog(ConsoleLog::LogType::Warning, problem);
    // Cleared so that a message about the projects cannot be logged a second time as one about the
    // scenes.
    problem.clear();
    const std::vector<RecentSolvarinScene> scenes = ProjectHubModel::recentScenesOrReset(e.settingsStore(), problem);
    if (!problem.empty())
        e.addLog(ConsoleLog::LogType::Warning, problem);
    EditorMenuItem menu {EditorMenuItem::Kind::Submenu, "Open Recent", "", true, {}, {}};
    for (size_t i = 0; i < recent.size() && i < kShown; ++i) {
        // Copied into the callback because the list is local and ends with this function.
        const std::string path = recent[i].path;
        menu.children.push_back(item(recent[i].name + " \u2014 " + path, "", true, [&e, path] { e.openProject(path); }));
    }
    // Has to come before the divider is added; after that the child list is never empty and the
    // placeholder would not appear.
    if (menu.children.empty())
        menu.children.push_back(item("No Recent Projects", "", false, [] {}));
    menu.children.push_back(EditorMenuItem::divider());
    for (size_t i = 0; i < scenes.size() && i < kShown; ++i) {
        const RecentSolvarinScene scene = scenes[i];
        // Shows the file name without folder or extension: "Levels/Arena.json" is listed as
        // "Arena" followed by the full path.
        const std::string name = std::filesystem::path(scene.path).stem().string();
        menu.children.push_back(item(name + " \u2014 " + scene.path, "", true, [&e, scene] {
            e.openRecentScene(scene.path,
                scene.project.empty() ? EditorState::OptionalPath() : EditorState::OptionalPath(scene.project));
        }));
    }
    if (scenes.empty())
        menu.children.push_back(item("No Recent Scenes", "", false, [] {}));
    return menu;
}

} // namespace

std::vector<EditorMenuGroup> editorMenuCommands(EditorState& e, std::function<void(const std::string&)> textAction)
{
    std::vector<EditorMenuGroup> groups;
    // Used for titles and enabled flags only; the undo and redo callbacks ask for the active
    // document again.
    const bool inSource = e.activeDocument() == EditorDocument::Source;

    const std::string undoLabel = e.undoEditorActionLabel();
    const std::string redoLabel = e.redoEditorActionLabel();
    groups.push_back({"History", "Edit",
        {item(undoLabel.empty() ? "Undo" : "Undo " + undoLabel, "Ctrl+Z",
             inSource ? e.sourceCanUndo() : e.canUndoEditorAction(),
             [&e, textAction] {
                 // Checked when the command fires, so a menu built in another document still sends
                 // the command to the right place. The text action is captured by copy, as the
                 // parameter does not outlast this call.
                 if (e.activeDocument() == EditorDocument::Source)
                     textAction("undo:");
                 else
                     e.undoEditorAction();
             }),
            item(redoLabel.empty() ? "Redo" : "Redo " + redoLabel, "Ctrl+Shift+Z; Ctrl+Y",
                inSource ? e.sourceCanRedo() : e.canRedoEditorAction(), [&e, textAction] {
                    if (e.activeDocument() == EditorDocument::Source)
                        textAction("redo:");
                    else
                        e.redoEditorAction();
                })}});

    // Only the title of the save entry depends on the document here; the choice of what to save is
    // left to saveActiveDocument. Saving under a new name is enabled for the World document alone.
    groups.push_back({"File", "File",
        {item("New Project\u2026", "Ctrl+Shift+N", true, [&e] { e.showProjectWizard.set(true); }),
            EditorMenuItem::divider(), item("New Scene", "Ctrl+N", true, [&e] { e.newScene(); }),
            item("Open Project\u2026", "", true, [&e] { e.chooseProject(); }), recentMenu(e), EditorMenuItem::divider(),
            item("Open Scene...", "Ctrl+O", true, [&e] { e.loadScene(); }), EditorMenuItem::divider(),
            item(inSource ? "Save Source" : "Save Scene", "Ctrl+S", true, [&e] { e.saveActiveDocument(); }),
            item("Save Scene As...", "Ctrl+Shift+S", e.activeDocument() == EditorDocument::World,
                [&e] { e.saveSceneAs(); })}});

    // Goes to the same menu as the History group, hence the leading divider that sets these
    // entries apart from undo and redo.
    groups.push_back({"Edit additions", "Edit",
        {EditorMenuItem::divider(),
            // The counter wraps at its limit; the source document reacts to every change.
            item("Find in Source", "Ctrl+F", inSource, [&e] { e.sourceFindRequest.set(e.sourceFindRequest() + 1); }),
            EditorMenuItem::divider(), item("Duplicate", "Ctrl+D", true, [&e] { e.duplicateSelected(); }),
            item("Rename", "F2", !inSource && e.canRename(), [&e] { e.requestRename(); }),
            item("Delete", "Del", true, [&e] { e.deleteSelected(); }), EditorMenuItem::divider(),
            item(e.isPlaying() ? "Stop" : "Play", "Ctrl+P", e.hasProject(), [&e] { e.togglePlay(); })}});

    // A submenu carries an empty action and puts its entries in the last field, the reverse of a
    // plain item.
    EditorMenuItem objects {EditorMenuItem::Kind::Submenu, "3D Object", "", true, {},
        {creation(e, "Cube", EditorCreateKind::Cube), creation(e, "Sphere", EditorCreateKind::Sphere),
            creation(e, "Plane", EditorCreateKind::Plane), creation(e, "Cylinder", EditorCreateKind::Cylinder),
            creation(e, "Cone", EditorCreateKind::Cone), creation(e, "Torus", EditorCreateKind::Torus),
            creation(e, "Capsule", EditorCreateKind::Capsule)}};
    EditorMenuItem lights {EditorMenuItem::Kind::Submenu, "Light", "", true, {},
        {creation(e, "Directional Light", EditorCreateKind::DirectionalLight),
            creation(e, "Point Light", EditorCreateKind::PointLight),
            creation(e, "Spot Light", EditorCreateKind::SpotLight)}};
    groups.push_back({"GameObject", "GameObject",
        {objects, lights, EditorMenuItem::divider(), creation(e, "Camera", EditorCreateKind::Camera),
            EditorMenuItem::divider(), creation(e, "Empty GameObject", EditorCreateKind::Empty)}});

    // Evaluated once for both entries: a menu built while a build is running keeps them disabled
    // until it is rebuilt.
    const bool canBuild = e.hasProject() && e.gameplayEnabled() && !e.isBuildingGame();
    groups.push_back({"Build", "Build",
        {item("Build Debug", "Ctrl+B", canBuild, [&e] { e.buildGame("Debug"); }),
            item("Build Release", "Ctrl+Shift+B", canBuild, [&e] { e.buildGame("Release"); })}});

    std::vector<EditorMenuItem> window {EditorMenuItem::divider(),
        item("Project Hub", "", true, [&e] { e.showProjectHub.set(true); }),
        item("Command Palette\u2026", "Ctrl+Shift+P", true, [&e] { e.commandPaletteRequested.set(true); }),
        EditorMenuItem::divider()};
    // The list follows kAllEditorDocuments, so a document added there appears here too.
    // Experiments is left out entirely when spatial support is off, whereas a missing project only
    // disables the entries.
    for (EditorDocument document : kAllEditorDocuments) {
        if (document == EditorDocument::Experiments && !e.spatialEnabled())
            continue;
        window.push_back(item(std::string(title(document)), "", e.hasProject(), [&e, document] { e.openDocument(document); }));
    }
    window.push_back(EditorMenuItem::divider());
    window.push_back(item("Scene View", "Ctrl+1", true, [&e] {
        e.openDocument(EditorDocument::World);
        e.setViewMode(ViewMode::Scene);
    }));
    // This entry and the Inspector one flip the visibility flag as it stands when chosen, after
    // switching to the World document.
    window.push_back(item("Hierarchy", "Ctrl+2", true, [&e] {
        e.openDocument(EditorDocument::World);
        e.showHierarchy.set(!e.showHierarchy());
    }));
    window.push_back(item("Inspector", "Ctrl+3", true, [&e] {
        e.openDocument(EditorDocument::World);
        e.showInspector.set(!e.showInspector());
    }));
    // Unlike the two toggles above, choosing this twice leaves the console open. All three values
    // are needed: the console could otherwise stay hidden behind another tab or in a collapsed
    // dock.
    window.push_back(item("Console", "Ctrl+4", true, [&e] {
        e.openDocument(EditorDocument::World);
        e.showConsole.set(true);
        e.dockTab.set(DockTab::Console);
        e.dockCollapsed.set(false);
    }));
    groups.push_back({"Window additions", "Window", std::move(window)});
    return groups;
}

} // namespace Solvarin
