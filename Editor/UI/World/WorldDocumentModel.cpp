/*
 * Holds the world document's decisions as functions over EditorState or plain arguments. The
 * queries turn editor state into flags, brush texts and dock tabs, while setRenderTargetResolution
 * and handleDroppedFile act on the editor. A dropped file is sorted by dropKind, then goes through
 * the editor's bridge or importModel. No state is kept here between calls.
 */
#include "UI/World/WorldDocumentModel.h"

#include "UI/Assets/AssetFilter.h"
#include "UI/State/EditorState.h"

#include <cstdio>
#include <filesystem>

namespace Solvarin::WorldDocumentModel {

namespace {

std::string format2(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string lastComponent(const std::string& path)
{
    std::filesystem::path p(path);
    // A trailing slash gives an empty filename, so Models/Tree/ steps up to Models/Tree and yields
    // Tree. The has_relative_path test ends the loop at the root, whose parent is itself.
    while (!p.empty() && p.filename().empty() && p.has_relative_path())
        p = p.parent_path();
    return p.filename().string();
}

} // namespace

bool isViewportActive(const EditorState& editor, RenderViewKind kind)
{
    // The project hub makes both panels inactive even while World is the active document.
    if (editor.activeDocument() != EditorDocument::World || editor.showProjectHub())
        return false;
    if (kind == RenderViewKind::Scene)
        return editor.viewMode() == ViewMode::Scene;
    if (kind == RenderViewKind::Game)
        return editor.viewMode() == ViewMode::Game;
    return false;
}

RenderTargetResolution renderTargetResolution(const EditorState& editor, RenderViewKind kind)
{
    switch (kind) {
    case RenderViewKind::Scene: return editor.sceneRenderResolution();
    case RenderViewKind::Game: return editor.gameRenderResolution();
    // Preview leaves the switch to share the Native return below, which also covers a value
    // outside the enumerators.
    case RenderViewKind::Preview: break;
    }
    return RenderTargetResolution::Native;
}

void setRenderTargetResolution(EditorState& editor, RenderViewKind kind, RenderTargetResolution resolution)
{
    if (kind == RenderViewKind::Scene)
        editor.setSceneRenderResolution(resolution);
    else if (kind == RenderViewKind::Game)
        editor.setGameRenderResolution(resolution);
}

std::array<std::string, 3> terrainBrushLines(const EditorState& editor)
{
    const bool sculpt = editor.terrainBrushMode() == TerrainBrushMode::Sculpt;
    std::string second;
    if (sculpt) {
        switch (editor.terrainSculptTool()) {
        case TerrainSculptTool::Raise: second = "Raise / Lower"; break;
        case TerrainSculptTool::Smooth: second = "Smooth"; break;
        case TerrainSculptTool::Flatten: second = "Flatten"; break;
        }
    } else {
        second = "Layer " + std::to_string(editor.terrainPaintLayer());
    }
    // For paint layer 2, radius 5 and strength 0.5 the line reads "Layer 2  Radius 5.00  Strength
    // 0.50".
    second += "  Radius " + format2(editor.terrainBrushRadius()) + "  Strength " + format2(editor.terrainBrushStrength());
    std::string third = "Hardness " + format2(editor.terrainBrushHardness()) + "  Spacing "
        + format2(editor.terrainBrushSpacing());
    if (sculpt) {
        const std::string grid = std::to_string(editor.terrainSculptResolution());
        third += "  Grid " + grid + "x" + grid + "  Alt=Lower";
    } else {
        third += "  Alt=Erase";
    }
    return {sculpt ? "Terrain Sculpt ON" : "Terrain Paint ON", second, third};
}

std::array<std::string, 3> foliageBrushLines(const EditorState& editor)
{
    // An empty model path yields an empty name, and the second line then starts with the spaces
    // before Radius.
    return {"Foliage Brush ON",
        lastComponent(editor.foliageModelPath()) + "  Radius " + format2(editor.foliageBrushRadius()) + "  Density "
            + std::to_string(editor.foliageInstancesPerStamp()),
        "Drag=Paint  Alt+Drag=Erase  Undo=Ctrl+Z"};
}

std::vector<DockTab> availableDockTabs(bool showAssets, bool showConsole)
{
    std::vector<DockTab> tabs;
    if (showAssets)
        tabs.push_back(DockTab::Assets);
    if (showConsole)
        tabs.push_back(DockTab::Console);
    return tabs;
}

std::optional<DockTab> dockContent(bool showAssets, bool showConsole, DockTab selected)
{
    // selected counts only while both panels are enabled; otherwise the enabled one is shown even
    // if the other is selected.
    if (showAssets && showConsole)
        return selected == DockTab::Console ? DockTab::Console : DockTab::Assets;
    if (showAssets)
        return DockTab::Assets;
    if (showConsole)
        return DockTab::Console;
    return std::nullopt;
}

DropKind dropKind(const std::string& path)
{
    // Environment maps are tested first, so an extension found in both lists would count as one.
    if (AssetExtensions::in(AssetExtensions::hdri(), path))
        return DropKind::EnvironmentMap;
    if (AssetExtensions::in(AssetExtensions::model(), path))
        return DropKind::Model;
    return DropKind::Unsupported;
}

void handleDroppedFile(EditorState& editor, const std::string& path)
{
    const std::string name = lastComponent(path);
    switch (dropKind(path)) {
    case DropKind::EnvironmentMap: {
        const std::string imported = editor.bridge().importAssetAtPath(path, "hdri");
        // An empty import result falls back to the dropped path, so the map can still load from
        // the original file; the log lines name that file either way.
        if (editor.bridge().loadEnvironmentMap(imported.empty() ? path : imported))
            editor.addLog(ConsoleLog::LogType::Info, "Skybox set: " + name);
        else
            editor.addLog(ConsoleLog::LogType::Error, "Failed to load HDRI: " + name);
        break;
    }
    case DropKind::Model: editor.importModel(path); break;
    case DropKind::Unsupported: editor.addLog(ConsoleLog::LogType::Warning, "Unsupported drop: " + name); break;
    }
}

std::string timeScaleTitle(float scale)
{
    char text[32];
    // %g drops trailing zeros: 1.0 becomes 1× and 0.25 stays 0.25×.
    std::snprintf(text, sizeof text, "%g\u00d7", double(scale));
    return text;
}

} // namespace Solvarin::WorldDocumentModel
