#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

/// The bridge operations the editor model needs beside `SolvarinEngineBridge`'s own: entity list,
/// selection, history, new scenes, recovery copies and asset records. Each runs on the shared host's
/// engine queue (synchronous ones wait); any thread.
namespace EditorModelBridge {

/// One dictionary per listed entity ("uuid", "name", "skinned", "animator", "clipCount", "parent").
nlohmann::json getAllEntityInfo();
std::vector<std::string> getAllSelectedEntityUUIDs();
/// Queued.
void setSelectionByUUID(const std::vector<std::string>& uuids);
/// Queued.
void clearSelection();
/// Queued: one undoable "Delete".
void deleteEntitiesByUUID(const std::vector<std::string>& uuids);
/// One undoable "Duplicate"; the copies' UUID texts.
std::vector<std::string> duplicateEntitiesByUUID(const std::vector<std::string>& uuids);
/// "canUndo", "canRedo", "dirty", "mutationSerial", "undoLabel", "redoLabel".
nlohmann::json getEditorHistoryState();
bool undoEditorTransform();
bool redoEditorTransform();
/// Queued; 1 local, anything else world.
void setGizmoSpace(int32_t space);
/// Queued.
void setColliderGizmoEnabled(bool enabled);
/// Queued.
void cancelRampColliderFit();
/// Leaves play mode, clears the selection, replaces every scene by a new active one and resets history.
bool newSceneNamed(const std::string& name);
/// Serializes the active scene on the engine queue and publishes it atomically at `path` (folders
/// made); the history is untouched. False without an active scene or when the write fails.
bool saveEditorRecoverySnapshotAtPath(const std::string& path, const std::string& scenePath);
/// Queued: the edited scene counts as dirty.
void markEditorSceneRecovered();
/// "guid" and "type" of the registry's record for the file (registered on first ask); {} without one.
nlohmann::json getAssetMetaAtPath(const std::string& path);

} // namespace EditorModelBridge

} // namespace Solvarin
