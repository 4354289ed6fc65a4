#pragma once

#include "Views/PaintConfigs.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Solvarin {

/// One row of the scene's entity list; identified by `uuid`.
struct EntityInfo {
    std::string uuid;
    std::string name = "Entity";
    std::string parentUUID;
    bool hasSkinned = false;
    bool hasAnimator = false;
    int64_t clipCount = 0;

    bool operator==(const EntityInfo&) const = default;
    /// One row from one dictionary; missing or mistyped keys take the fallbacks.
    static EntityInfo fromDictionary(const nlohmann::json& dictionary);
    /// The rows of a `getAllEntityInfo` array; empty when any element is no string-keyed dictionary.
    static std::vector<EntityInfo> listFromArray(const nlohmann::json& array);
};

/// One console line.
struct ConsoleLog {
    enum class LogType { Info, Warning, Error };
    std::string id;
    /// Seconds since 1970, taken when the line was appended.
    double timestamp = 0.0;
    LogType type = LogType::Info;
    std::string message;
};

enum class DockTab { Assets, Console };
std::string_view rawValue(DockTab tab);

/// The main viewport's mode; the raw value is what the engine's view-mode setter takes.
enum class ViewMode : int32_t { Scene = 0, Game = 1 };

/// The gizmo tool; its value is the engine gizmo mode number.
enum class GizmoTool : int32_t { Move = 0, Rotate = 1, Scale = 2 };

enum class GizmoCoordinateSpace : int32_t { World = 0, Local = 1 };
std::optional<GizmoCoordinateSpace> gizmoCoordinateSpaceFromRaw(int64_t raw);

/// The documents of the editor window, in declaration order.
enum class EditorDocument { World, Source, Experiments, Animation, Build, Settings };
inline constexpr std::array<EditorDocument, 6> kAllEditorDocuments {EditorDocument::World,
    EditorDocument::Source, EditorDocument::Experiments, EditorDocument::Animation, EditorDocument::Build,
    EditorDocument::Settings};
std::string_view rawValue(EditorDocument document);
std::string_view title(EditorDocument document);
std::string_view symbol(EditorDocument document);
bool isClosable(EditorDocument document);

enum class AnimationEditorPage { Clips, Graph, Skeleton };
/// "Clips", "State Graph", "Skeleton & IK".
std::string_view rawValue(AnimationEditorPage page);
std::optional<AnimationEditorPage> animationEditorPageFromRaw(std::string_view text);

/// The kind of an editor project.
enum class EditorWorkspace { Game, Spatial };
std::string_view rawValue(EditorWorkspace workspace);
/// Exactly "game" or "spatial".
std::optional<EditorWorkspace> editorWorkspaceFromRaw(std::string_view text);

/// One asset file of the asset list; identified by `path`.
struct AssetInfo {
    enum class AssetType { Model, Texture, Hdri, Audio, Material, Scene, Volume };
    std::string name;
    std::string path;
    std::string relativePath;
    AssetType type = AssetType::Model;
    /// Seconds since 1970.
    std::optional<double> modified;
    int64_t sizeBytes = 0;
    bool operator==(const AssetInfo&) const = default;
};
std::string_view rawValue(AssetInfo::AssetType type);
std::optional<AssetInfo::AssetType> assetTypeFromRaw(std::string_view text);

} // namespace Solvarin
