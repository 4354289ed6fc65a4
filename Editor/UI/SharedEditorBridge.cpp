/*
 * Passes editor calls on to one of two targets: the static functions of EditorModelBridge, or the
 * shared SolvarinEngineBridge instance. Forwarded arguments and results go through unchanged, and
 * no state is kept here, so any order of calls that matters is set by the targets. Nothing is
 * caught either: an exception from a target reaches the caller.
 */
#include "UI/SharedEditorBridge.h"

#include "Bridge/EditorModelBridge.h"
#include "Bridge/SolvarinEngineBridge.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

namespace {
// Asks for the shared instance on each call instead of keeping a reference, so this layer has no
// start-up step of its own.
SolvarinEngineBridge& bridge()
{
    return SolvarinEngineBridge::shared();
}
} // namespace

// The JSON is handed on without a look at its shape, so a changed key in the model bridge shows up
// directly in the callers of this class.
nlohmann::json SharedEditorBridge::getAllEntityInfo() { return EditorModelBridge::getAllEntityInfo(); }
std::vector<std::string> SharedEditorBridge::getAllSelectedEntityUUIDs() { return EditorModelBridge::getAllSelectedEntityUUIDs(); }
void SharedEditorBridge::setSelectionByUUID(const std::vector<std::string>& uuids) { EditorModelBridge::setSelectionByUUID(uuids); }
void SharedEditorBridge::clearSelection() { EditorModelBridge::clearSelection(); }
void SharedEditorBridge::deleteEntitiesByUUID(const std::vector<std::string>& uuids) { EditorModelBridge::deleteEntitiesByUUID(uuids); }
// The returned list goes straight to the caller; this layer makes no selection call with it.
std::vector<std::string> SharedEditorBridge::duplicateEntitiesByUUID(const std::vector<std::string>& uuids)
{
    return EditorModelBridge::duplicateEntitiesByUUID(uuids);
}
nlohmann::json SharedEditorBridge::getEditorHistoryState() { return EditorModelBridge::getEditorHistoryState(); }
bool SharedEditorBridge::undoEditorTransform() { return EditorModelBridge::undoEditorTransform(); }
bool SharedEditorBridge::redoEditorTransform() { return EditorModelBridge::redoEditorTransform(); }
void SharedEditorBridge::setGizmoSpace(int32_t space) { EditorModelBridge::setGizmoSpace(space); }
void SharedEditorBridge::setColliderGizmoEnabled(bool enabled) { EditorModelBridge::setColliderGizmoEnabled(enabled); }
void SharedEditorBridge::cancelRampColliderFit() { EditorModelBridge::cancelRampColliderFit(); }
// From here on the two targets alternate. Opening a project and loading or saving a scene go to
// the engine instance, while making a new scene and the recovery calls go to the model bridge. A
// change to scene handling therefore has to consider both.
bool SharedEditorBridge::initialize() { return bridge().initialize(); }
bool SharedEditorBridge::openProjectAtPath(const std::string& path) { return bridge().openProjectAtPath(path); }
nlohmann::json SharedEditorBridge::getProjectInfo() { return bridge().getProjectInfo(); }
void SharedEditorBridge::setAssetRootPath(const std::string& path) { bridge().setAssetRootPath(path); }
bool SharedEditorBridge::newSceneNamed(const std::string& name) { return EditorModelBridge::newSceneNamed(name); }
bool SharedEditorBridge::loadSceneAtPath(const std::string& path) { return bridge().loadSceneAtPath(path); }
bool SharedEditorBridge::saveSceneAtPath(const std::string& path) { return bridge().saveSceneAtPath(path); }
// Both parameters are strings, so swapping them would still compile; the snapshot path comes first
// and the scene path second.
bool SharedEditorBridge::saveEditorRecoverySnapshotAtPath(const std::string& path, const std::string& scenePath)
{
    return EditorModelBridge::saveEditorRecoverySnapshotAtPath(path, scenePath);
}
void SharedEditorBridge::markEditorSceneRecovered() { EditorModelBridge::markEditorSceneRecovered(); }
void SharedEditorBridge::setPhysicsDebugDraw(bool enabled) { bridge().setPhysicsDebugDraw(enabled); }
nlohmann::json SharedEditorBridge::getAssetMetaAtPath(const std::string& path) { return EditorModelBridge::getAssetMetaAtPath(path); }
bool SharedEditorBridge::reimportModelAsset(const std::string&) { return false; }
bool SharedEditorBridge::reimportTextureAsset(const std::string&) { return false; }
bool SharedEditorBridge::reimportHdriAsset(const std::string&) { return false; }

} // namespace Solvarin
