#pragma once

#include "UI/State/EditorRecords.h"
#include "Views/MetalViewGeometry.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;

/// The world document's rules that need no widget: which viewport panel is live, the brush box texts,
/// the dock's tabs and content, and what a dropped file becomes.
namespace WorldDocumentModel {

/// World in front, no hub, and the panel's kind matching the view mode; a preview is never active.
bool isViewportActive(const EditorState& editor, RenderViewKind kind);
/// The model's resolution for the kind; `Native` for a preview.
RenderTargetResolution renderTargetResolution(const EditorState& editor, RenderViewKind kind);
/// Assigns (and stores) the kind's own resolution; nothing for a preview.
void setRenderTargetResolution(EditorState& editor, RenderViewKind kind, RenderTargetResolution resolution);

/// The three lines of the terrain and foliage brush boxes.
std::array<std::string, 3> terrainBrushLines(const EditorState& editor);
std::array<std::string, 3> foliageBrushLines(const EditorState& editor);

/// Explorer before Console, each only when enabled.
std::vector<DockTab> availableDockTabs(bool showAssets, bool showConsole);
/// The panel the dock shows; none when both are disabled.
std::optional<DockTab> dockContent(bool showAssets, bool showConsole, DockTab selected);

enum class DropKind { EnvironmentMap, Model, Unsupported };
/// By the lower-cased extension of the path's last component.
DropKind dropKind(const std::string& path);
/// Imports an environment map ("hdri") and loads it, or imports a model, or warns; logs its line.
void handleDroppedFile(EditorState& editor, const std::string& path);

/// The toolbar's time-scale choices, in menu order.
inline constexpr std::array<float, 4> kTimeScales {0.25f, 0.5f, 1.0f, 2.0f};
/// "0.25×" and the like.
std::string timeScaleTitle(float scale);

} // namespace WorldDocumentModel

} // namespace Solvarin
