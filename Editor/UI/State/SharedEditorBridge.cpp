/*
 * Passes the editor's requests on to the engine bridge that `SolvarinEngineBridge::shared()`
 * returns, and hands its results back. No state is kept here, so what one call changes is visible
 * to the next only through the engine bridge. Most methods are a single forwarded call; a few
 * convert the result, answer an empty request themselves, choose among several engine calls or
 * move a callback to the main queue. Locks and argument checks are not added, apart from the few
 * tests written out below, so thread rules and the meaning of a false or empty result come from
 * the engine bridge.
 */
#include "UI/State/SharedEditorBridge.h"

#include "Bridge/SolvarinEngineBridge.h"
#include "Host/MainQueue.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

namespace {
// Asks for the shared object at every call instead of keeping a reference, so nothing here depends
// on when the engine bridge is first made.
SolvarinEngineBridge& bridge()
{
    return SolvarinEngineBridge::shared();
}
} // namespace

namespace {

// Turns a JSON array into a list of strings in the same order. Anything but an array gives an
// empty list, and items that are not strings are skipped: ["a", 3, "b"] gives "a", "b". Positions
// in the result may therefore differ from those in the array.
std::vector<std::string> strings(const nlohmann::json& array)
{
    std::vector<std::string> out;
    if (!array.is_array())
        return out;
    // The type test comes first because `get<std::string>` throws on an item of another type.
    for (const nlohmann::json& item : array)
        if (item.is_string())
            out.push_back(item.get<std::string>());
    return out;
}

} // namespace

// The engine bridge returns rows here, not JSON; `entityRowsToJson` makes the document callers
// expect.
nlohmann::json SharedEditorBridge::getAllEntityInfo() { return entityRowsToJson(bridge().getAllEntityInfo()); }
// Goes through `strings`, so a result that is not an array reads as an empty selection, not as an
// error.
std::vector<std::string> SharedEditorBridge::getAllSelectedEntityUUIDs() { return strings(bridge().getAllSelectedEntityUUIDs()); }
// An empty list is passed on like any other; it is not turned into `clearSelection` here.
void SharedEditorBridge::setSelectionByUUID(const std::vector<std::string>& uuids) { bridge().setSelectionByUUID(uuids); }
void SharedEditorBridge::clearSelection() { bridge().clearSelection(); }
void SharedEditorBridge::deleteEntitiesByUUID(const std::vector<std::string>& uuids) { bridge().deleteEntitiesByUUID(uuids); }
// Returns the UUIDs the engine bridge reports, filtered by `strings`. The list can be shorter than
// `uuids`, so don't pair the two by position without comparing their sizes first.
std::vector<std::string> SharedEditorBridge::duplicateEntitiesByUUID(const std::vector<std::string>& uuids)
{
    return strings(bridge().duplicateEntitiesByUUID(uuids));
}
// The child comes first, the parent second. Both are strings, so the compiler won't notice a swap.
// An empty `parentUUID` is passed on and gets no special meaning here.
bool SharedEditorBridge::setEntityParent(const std::string& uuid, const std::string& parentUUID)
{
    return bridge().setEntityParent(uuid, parentUUID);
}
bool SharedEditorBridge::setEntityName(const std::string& uuid, const std::string& name) { return bridge().setEntityName(uuid, name); }
bool SharedEditorBridge::previewCameraFromEntity(const std::string& uuid)
{
    return bridge().previewCameraFromEntity(uuid);
}
// The string is handed back as it comes, without a test for an empty one; this also holds for the
// other methods here that create something and return a string.
std::string SharedEditorBridge::createVisibilityCell() { return bridge().createVisibilityCell(); }
std::string SharedEditorBridge::createVisibilityPortal() { return bridge().createVisibilityPortal(); }
nlohmann::json SharedEditorBridge::getEditorHistoryState() { return bridge().getEditorHistoryState(); }
// Takes no entity, unlike `undoTerrainStrokeForEntity`, which needs a UUID and a mode. The two are
// separate engine calls, so an undo command has to choose between them.
bool SharedEditorBridge::undoEditorTransform() { return bridge().undoEditorTransform(); }
bool SharedEditorBridge::redoEditorTransform() { return bridge().redoEditorTransform(); }
// The number is passed on without a range check, as in `setGizmoMode` and `setViewMode`; the
// caller must send a value the engine bridge knows.
void SharedEditorBridge::setGizmoSpace(int32_t space) { bridge().setGizmoSpace(space); }
void SharedEditorBridge::setGizmoSnapEnabled(bool enabled) { bridge().setGizmoSnapEnabled(enabled); }
void SharedEditorBridge::setColliderGizmoEnabled(bool enabled) { bridge().setColliderGizmoEnabled(enabled); }
void SharedEditorBridge::cancelRampColliderFit() { bridge().cancelRampColliderFit(); }
bool SharedEditorBridge::initialize() { return bridge().initialize(); }
// Returns a `Result`, not a bool, so the caller can pass on the error it carries and not just the
// fact of failure.
Result<void> SharedEditorBridge::openProjectAtPath(const std::string& path) { return bridge().openProjectAtPath(path); }
nlohmann::json SharedEditorBridge::getProjectInfo() { return bridge().getProjectInfo(); }
void SharedEditorBridge::setAssetRootPath(const std::string& path) { bridge().setAssetRootPath(path); }
bool SharedEditorBridge::newSceneNamed(const std::string& name) { return bridge().newSceneNamed(name); }
bool SharedEditorBridge::loadSceneAtPath(const std::string& path) { return bridge().loadSceneAtPath(path); }
bool SharedEditorBridge::saveSceneAtPath(const std::string& path) { return bridge().saveSceneAtPath(path); }
// `reason` and `cleared` are the caller's own variables, handed on by reference. This method gives
// them no starting value, so set them before the call if they are read afterwards whatever the
// outcome.
bool SharedEditorBridge::loadSceneReporting(const std::string& path, std::string& reason, bool& cleared)
{
    return bridge().loadSceneReporting(path, reason, cleared);
}
// The counterpart of `loadSceneReporting` for saving: the same reference rule holds for `reason`.
// `saveSceneAtPath` has the bool alone and can't tell the user why a save failed.
bool SharedEditorBridge::saveSceneReporting(const std::string& path, std::string& reason)
{
    return bridge().saveSceneReporting(path, reason);
}
// The snapshot's own file comes first, the scene it belongs to second. Swapping them compiles, as
// both are strings, and would name the scene file as the target.
bool SharedEditorBridge::saveEditorRecoverySnapshotAtPath(const std::string& path, const std::string& scenePath)
{
    return bridge().saveEditorRecoverySnapshotAtPath(path, scenePath);
}
void SharedEditorBridge::markEditorSceneRecovered() { bridge().markEditorSceneRecovered(); }
void SharedEditorBridge::setPhysicsDebugDraw(bool enabled) { bridge().setPhysicsDebugDraw(enabled); }
std::string SharedEditorBridge::importAssetAtPath(const std::string& path, const std::string& type)
{
    return bridge().importAssetAtPath(path, type);
}

// Besides the returned string, the engine bridge can fill `problem` and `created`. Keep `created`
// if the import may have to be taken back: `discardImportedFiles` takes a list of that same type.
std::string SharedEditorBridge::importModelAssetAtPath(
    const std::string& path, std::string& problem, std::vector<std::string>& created)
{
    return bridge().importModelAssetAtPath(path, problem, created);
}

// Acts on the list it is given. No record of past imports is kept here, so the caller must hold on
// to the right one.
void SharedEditorBridge::discardImportedFiles(const std::vector<std::string>& created)
{
    bridge().discardImportedFiles(created);
}
// Returns when the engine call returns; no thread is started here. To cancel, the caller keeps the
// stop source and requests the stop from elsewhere, since this call occupies its own thread.
bool SharedEditorBridge::importModelAtPath(
    const std::string& path, const nlohmann::json& options, std::string& problem, std::stop_token stop)
{
    // `stop` is already this method's own copy, so moving it spares a second one and leaves the
    // caller's token usable.
    return bridge().importModelAtPath(path, options, problem, std::move(stop));
}
// `overwrite` is passed on as it is; whether the target exists is not looked up here.
bool SharedEditorBridge::moveAssetAtPath(const std::string& from, const std::string& to, bool overwrite)
{
    return bridge().moveAssetAtPath(from, to, overwrite);
}
nlohmann::json SharedEditorBridge::getAssetMetaAtPath(const std::string& path)
{
    // An empty path, such as when no asset is selected, gets an empty object without asking the
    // engine bridge. Callers can look up keys either way and need no null test for this case.
    return path.empty() ? nlohmann::json::object() : bridge().getAssetMetaAtPath(path);
}
// This and the texture and HDRI versions take the asset's GUID, while `getAssetMetaAtPath` takes
// its path. Updating does not start a reimport here; `reimportModelAsset` and its counterparts are
// separate calls.
bool SharedEditorBridge::updateModelImportSettings(const std::string& guid, const nlohmann::json& settings)
{
    return bridge().updateModelImportSettings(guid, settings);
}
bool SharedEditorBridge::updateTextureImportSettings(const std::string& guid, const nlohmann::json& settings)
{
    return bridge().updateTextureImportSettings(guid, settings);
}
bool SharedEditorBridge::updateHdriImportSettings(const std::string& guid, const nlohmann::json& settings)
{
    return bridge().updateHdriImportSettings(guid, settings);
}
bool SharedEditorBridge::reimportModelAsset(const std::string& guid) { return bridge().reimportModelAsset(guid); }
bool SharedEditorBridge::reimportTextureAsset(const std::string& guid) { return bridge().reimportTextureAsset(guid); }
bool SharedEditorBridge::reimportHdriAsset(const std::string& guid) { return bridge().reimportHdriAsset(guid); }

void SharedEditorBridge::enterPlayMode() { bridge().enterPlayMode(); }
void SharedEditorBridge::exitPlayMode() { bridge().exitPlayMode(); }
void SharedEditorBridge::setPaused(bool paused) { bridge().setPaused(paused); }
// The factor is passed on unchecked; zero and negative values are not filtered out here.
void SharedEditorBridge::setTimeScale(float scale) { bridge().setTimeScale(scale); }
void SharedEditorBridge::setViewMode(int32_t mode) { bridge().setViewMode(mode); }
void SharedEditorBridge::endTerrainPaint() { bridge().endTerrainPaint(); }
void SharedEditorBridge::endFoliagePaint() { bridge().endFoliagePaint(); }
void SharedEditorBridge::setGizmoMode(int32_t mode) { bridge().setGizmoMode(mode); }
void SharedEditorBridge::focusSceneCameraOnEntity(const std::string& uuid) { bridge().focusSceneCameraOnEntity(uuid); }
std::string SharedEditorBridge::buildHLODFromSelection(const std::vector<std::string>& uuids)
{
    return bridge().buildHLODFromSelection(uuids);
}
// Key codes and text travel separately: this and `handleKeyUp` carry a 16-bit code,
// `handleTextInput` the typed string. One key press may need both calls, and none of them derives
// the other.
void SharedEditorBridge::handleKeyDown(uint16_t keyCode) { bridge().handleKeyDown(keyCode); }
void SharedEditorBridge::handleKeyUp(uint16_t keyCode) { bridge().handleKeyUp(keyCode); }
void SharedEditorBridge::handleTextInput(const std::string& text) { bridge().handleTextInput(text); }
// Maps each listed kind to its own engine call. Nothing is returned, so a caller that needs the
// new entity must ask for it afterwards.
void SharedEditorBridge::create(EditorCreateKind kind)
{
    SolvarinEngineBridge& b = bridge();
    // There is no default branch: a kind without a case creates nothing, and leaving the default
    // out lets the compiler warn when a new enumerator is not handled. Add the case together with
    // the enumerator.
    switch (kind) {
    case EditorCreateKind::Empty: b.createEmpty(); break;
    case EditorCreateKind::Cube: b.createCube(); break;
    case EditorCreateKind::Sphere: b.createSphere(); break;
    case EditorCreateKind::Plane: b.createPlane(); break;
    case EditorCreateKind::Cylinder: b.createCylinder(); break;
    case EditorCreateKind::Cone: b.createCone(); break;
    case EditorCreateKind::Torus: b.createTorus(); break;
    case EditorCreateKind::Capsule: b.createCapsule(); break;
    case EditorCreateKind::Camera: b.createCamera(); break;
    case EditorCreateKind::DirectionalLight: b.createDirectionalLight(); break;
    case EditorCreateKind::PointLight: b.createPointLight(); break;
    case EditorCreateKind::SpotLight: b.createSpotLight(); break;
    case EditorCreateKind::Decal: b.createDecal(); break;
    }
}
std::string SharedEditorBridge::createPhysicsProxyWithShape(const std::string& shape)
{
    return bridge().createPhysicsProxyWithShape(shape);
}
// The document may hold just some of the settings: `EditorState::updateBuildStartupScene` sends
// its bridge an object with `startupScene` alone. It must go on unchanged, without filling in
// other keys.
void SharedEditorBridge::setProjectSettings(const nlohmann::json& settings) { bridge().setProjectSettings(settings); }
// The answer comes through `completion`, not as a return value. When and on which thread it runs
// is up to the engine bridge, as nothing is posted to the main queue here. `completion` is not
// tested for being empty.
void SharedEditorBridge::readInspectorForEntity(const std::string& uuid, const std::string& section,
    std::function<void(nlohmann::json)> completion)
{
    // Moved, as this by-value parameter is not used again; it saves copying whatever the callback
    // has captured.
    bridge().readInspectorForEntity(uuid, section, std::move(completion));
}
void SharedEditorBridge::authorSpatialTask(const std::string& request, std::function<void(nlohmann::json)> completion)
{
    bridge().authorSpatialTask(request, std::move(completion));
}
void SharedEditorBridge::setSceneSettings(const nlohmann::json& settings) { bridge().setSceneSettings(settings); }
// Already a list of strings, so unlike the selection it does not pass through `strings`.
std::vector<std::string> SharedEditorBridge::getFMODStudioEventPaths() { return bridge().getFMODStudioEventPaths(); }
bool SharedEditorBridge::reloadFMODStudioBanks() { return bridge().reloadFMODStudioBanks(); }
nlohmann::json SharedEditorBridge::getAudioSourceInfo(const std::string& uuid) { return bridge().getAudioSourceInfo(uuid); }
// The bool must be looked at: nothing is logged or thrown here when the engine bridge refuses the
// change. The same goes for the other setters here that return a bool.
bool SharedEditorBridge::setAudioSourceInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setAudioSourceInfo(uuid, info); }
void SharedEditorBridge::removeAudioSource(const std::string& uuid) { bridge().removeAudioSource(uuid); }
nlohmann::json SharedEditorBridge::getAudioReverbZoneInfo(const std::string& uuid) { return bridge().getAudioReverbZoneInfo(uuid); }
bool SharedEditorBridge::setAudioReverbZoneInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setAudioReverbZoneInfo(uuid, info); }
bool SharedEditorBridge::addAudioReverbZone(const std::string& uuid) { return bridge().addAudioReverbZone(uuid); }
void SharedEditorBridge::removeAudioReverbZone(const std::string& uuid) { bridge().removeAudioReverbZone(uuid); }
bool SharedEditorBridge::setDecalInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setDecalInfo(uuid, info); }
// `slot` comes before `path`, and all three arguments are strings, so their order is not checked
// by the compiler. `loadTextureForEntity` has the same order.
bool SharedEditorBridge::loadDecalTexture(const std::string& uuid, const std::string& slot, const std::string& path) { return bridge().loadDecalTexture(uuid, slot, path); }
void SharedEditorBridge::clearDecalTexture(const std::string& uuid, const std::string& slot) { bridge().clearDecalTexture(uuid, slot); }

nlohmann::json SharedEditorBridge::getSceneCameraBasis() { return bridge().getSceneCameraBasis(); }
nlohmann::json SharedEditorBridge::getRenderStats() { return bridge().getRenderStats(); }
bool SharedEditorBridge::loadEnvironmentMap(const std::string& path) { return bridge().loadEnvironmentMap(path); }
nlohmann::json SharedEditorBridge::getViewportSettings()
{
    // The inner braces form a pair whose first item is a string, which nlohmann reads as an
    // object: a speed of 2.5 gives {"speed": 2.5}. The object leaves room for more settings
    // without changing the signature.
    return {{"speed", bridge().getCameraMoveSpeed()}};
}
void SharedEditorBridge::setCameraMoveSpeed(float speed) { bridge().setCameraMoveSpeed(speed); }
// `json` is the value as text, not a parsed document, and it is not parsed or checked here.
// `setSceneSettings`, by contrast, takes a parsed object.
void SharedEditorBridge::applySceneProperty(const std::string& group, const std::string& field,
    const std::string& json, std::function<void(nlohmann::json)> completion)
{
    bridge().applySceneProperty(group, field, json, std::move(completion));
}
// `type` comes before `action`; both are plain strings whose spelling is not checked here, so a
// mistyped action is first noticed by the engine bridge.
void SharedEditorBridge::changeNativeComponentForEntity(const std::string& uuid, const std::string& type,
    const std::string& action, std::function<void(nlohmann::json)> completion)
{
    bridge().changeNativeComponentForEntity(uuid, type, action, std::move(completion));
}
// Four strings in a row name the entity, the component, the field and the new value as JSON text.
// The outcome arrives through `completion`, so the value should not be taken as stored when this
// returns.
void SharedEditorBridge::setNativePropertyForEntity(const std::string& uuid, const std::string& component,
    const std::string& field, const std::string& json, std::function<void(nlohmann::json)> completion)
{
    bridge().setNativePropertyForEntity(uuid, component, field, json, std::move(completion));
}

// One `delta` along one `axis` goes to the whole list in a single engine call. Calling it once per
// entity would not be the same request, so keep a multiple selection together.
void SharedEditorBridge::applyTransformDelta(
    const std::vector<std::string>& uuids, const std::string& kind, int32_t axis, float delta)
{
    bridge().applyTransformDelta(uuids, kind, axis, delta);
}
// This and the similar methods below return the engine bridge's bool; whether the entity exists or
// already has the component is not tested here.
bool SharedEditorBridge::addRigidbody(const std::string& uuid) { return bridge().addRigidbody(uuid); }
bool SharedEditorBridge::addCollider(const std::string& uuid) { return bridge().addCollider(uuid); }
bool SharedEditorBridge::addHealth(const std::string& uuid) { return bridge().addHealth(uuid); }
bool SharedEditorBridge::addDoor(const std::string& uuid) { return bridge().addDoor(uuid); }
bool SharedEditorBridge::addInventory(const std::string& uuid) { return bridge().addInventory(uuid); }
bool SharedEditorBridge::addInteractionController(const std::string& uuid)
{
    return bridge().addInteractionController(uuid);
}
bool SharedEditorBridge::addCharacterController(const std::string& uuid)
{
    return bridge().addCharacterController(uuid);
}
bool SharedEditorBridge::addFirstPersonController(const std::string& uuid)
{
    return bridge().addFirstPersonController(uuid);
}
bool SharedEditorBridge::addThirdPersonController(const std::string& uuid)
{
    return bridge().addThirdPersonController(uuid);
}
bool SharedEditorBridge::addBoneAttachment(const std::string& uuid)
{
    return bridge().addBoneAttachment(uuid);
}
bool SharedEditorBridge::addAudioSource(const std::string& uuid) { return bridge().addAudioSource(uuid); }
bool SharedEditorBridge::addVolumeEffect(const std::string& uuid) { return bridge().addVolumeEffect(uuid); }
// Returns nothing, unlike most setters for component data, so a refused change can't be noticed
// from this call.
void SharedEditorBridge::setVolumeEffect(const std::string& uuid, const nlohmann::json& settings)
{
    bridge().setVolumeEffect(uuid, settings);
}
// `seconds` is always sent, whatever the action, and it is not range-checked here.
void SharedEditorBridge::controlVolumeEffect(const std::string& uuid, const std::string& action, float seconds)
{
    bridge().controlVolumeEffect(uuid, action, seconds);
}
void SharedEditorBridge::removeVolumeEffect(const std::string& uuid) { bridge().removeVolumeEffect(uuid); }
std::string SharedEditorBridge::createVolumeEffectAtPath(const std::string& manifestPath, bool fireLight)
{
    return bridge().createVolumeEffectAtPath(manifestPath, fireLight);
}
// The shared progress object is returned while the outcome comes through `completion`. The caller
// owns a share of it, so it stays valid for as long as the caller keeps the pointer, also after
// the import has ended.
std::shared_ptr<BridgeProgress> SharedEditorBridge::importVolumeAtPath(
    const std::string& sourcePath, const nlohmann::json& options, std::function<void(nlohmann::json)> completion)
{
    return bridge().importVolumeAtPath(sourcePath, options, std::move(completion));
}

nlohmann::json SharedEditorBridge::getRigidbodyInfo(const std::string& uuid) { return bridge().getRigidbodyInfo(uuid); }
bool SharedEditorBridge::setRigidbodyInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setRigidbodyInfo(uuid, info); }
void SharedEditorBridge::removeRigidbody(const std::string& uuid) { bridge().removeRigidbody(uuid); }
nlohmann::json SharedEditorBridge::getColliderInfo(const std::string& uuid) { return bridge().getColliderInfo(uuid); }
// `info` is passed on whole, without checking its keys or merging it with what `getColliderInfo`
// returns.
bool SharedEditorBridge::setColliderInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setColliderInfo(uuid, info); }
bool SharedEditorBridge::fitColliderToMeshBounds(const std::string& uuid) { return bridge().fitColliderToMeshBounds(uuid); }
void SharedEditorBridge::removeCollider(const std::string& uuid) { bridge().removeCollider(uuid); }
nlohmann::json SharedEditorBridge::getHealthInfo(const std::string& uuid) { return bridge().getHealthInfo(uuid); }
bool SharedEditorBridge::setHealthInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setHealthInfo(uuid, info); }
void SharedEditorBridge::removeHealth(const std::string& uuid) { bridge().removeHealth(uuid); }
nlohmann::json SharedEditorBridge::getCharacterControllerInfo(const std::string& uuid) { return bridge().getCharacterControllerInfo(uuid); }
bool SharedEditorBridge::setCharacterControllerInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setCharacterControllerInfo(uuid, info); }
void SharedEditorBridge::removeCharacterController(const std::string& uuid) { bridge().removeCharacterController(uuid); }
nlohmann::json SharedEditorBridge::getBoneAttachmentInfo(const std::string& uuid) { return bridge().getBoneAttachmentInfo(uuid); }
bool SharedEditorBridge::setBoneAttachmentInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setBoneAttachmentInfo(uuid, info); }
void SharedEditorBridge::removeBoneAttachment(const std::string& uuid) { bridge().removeBoneAttachment(uuid); }
// Which entity is being edited is not remembered here, so `applyBoneAttachmentAuthoring` and
// `cancelBoneAttachmentAuthoring` need the UUID again. Pass the same one that was used to begin.
bool SharedEditorBridge::beginBoneAttachmentAuthoring(const std::string& uuid) { return bridge().beginBoneAttachmentAuthoring(uuid); }
bool SharedEditorBridge::applyBoneAttachmentAuthoring(const std::string& uuid) { return bridge().applyBoneAttachmentAuthoring(uuid); }
void SharedEditorBridge::cancelBoneAttachmentAuthoring(const std::string& uuid) { bridge().cancelBoneAttachmentAuthoring(uuid); }
// There is no callback for a change: a caller keeps the last value and compares it with a new one.
// Keep all 64 bits, since a narrower copy could compare wrongly.
uint64_t SharedEditorBridge::getFireEventCounter() { return bridge().getFireEventCounter(); }
bool SharedEditorBridge::setFirstPersonControllerInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setFirstPersonControllerInfo(uuid, info); }
void SharedEditorBridge::removeFirstPersonController(const std::string& uuid) { bridge().removeFirstPersonController(uuid); }
bool SharedEditorBridge::setThirdPersonControllerInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setThirdPersonControllerInfo(uuid, info); }
void SharedEditorBridge::removeThirdPersonController(const std::string& uuid) { bridge().removeThirdPersonController(uuid); }
bool SharedEditorBridge::setEnemyControllerInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setEnemyControllerInfo(uuid, info); }
bool SharedEditorBridge::addEnemyController(const std::string& uuid) { return bridge().addEnemyController(uuid); }
void SharedEditorBridge::removeEnemyController(const std::string& uuid) { bridge().removeEnemyController(uuid); }
bool SharedEditorBridge::setInventoryInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setInventoryInfo(uuid, info); }
void SharedEditorBridge::removeInventory(const std::string& uuid) { bridge().removeInventory(uuid); }
bool SharedEditorBridge::setInteractionControllerInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setInteractionControllerInfo(uuid, info); }
void SharedEditorBridge::removeInteractionController(const std::string& uuid) { bridge().removeInteractionController(uuid); }
bool SharedEditorBridge::setDoorInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setDoorInfo(uuid, info); }
void SharedEditorBridge::removeDoor(const std::string& uuid) { bridge().removeDoor(uuid); }
// `type` names the component as a string, so project components need no method of their own as the
// built-in ones above do.
bool SharedEditorBridge::addProjectComponent(const std::string& uuid, const std::string& type) { return bridge().addProjectComponent(uuid, type); }
// Reports its outcome as a bool, while the remove methods for built-in components return nothing.
bool SharedEditorBridge::removeProjectComponent(const std::string& uuid, const std::string& type) { return bridge().removeProjectComponent(uuid, type); }
bool SharedEditorBridge::setProjectComponentField(const std::string& uuid, const std::string& type, const std::string& field, const std::string& json) { return bridge().setProjectComponentField(uuid, type, field, json); }
// Begins with an entity's UUID, but `getRampColliderFitStage` and `cancelRampColliderFit` take
// none: they concern whatever fit the engine bridge has in progress.
bool SharedEditorBridge::beginRampColliderFit(const std::string& uuid) { return bridge().beginRampColliderFit(uuid); }
int32_t SharedEditorBridge::getRampColliderFitStage() { return bridge().getRampColliderFitStage(); }

// The material inspector's operations.
void SharedEditorBridge::setMaterialScalarForEntity(const std::string& uuid, const std::string& property, float value) { bridge().setMaterialScalarForEntity(uuid, property, value); }
// The version for all materials is an engine call of its own, not a loop over slots here. The same
// is true of the colour and texture pairs below.
void SharedEditorBridge::setMaterialScalarForEntityAllMaterials(const std::string& uuid, const std::string& property, float value) { bridge().setMaterialScalarForEntityAllMaterials(uuid, property, value); }
// The four components are passed in the order given and are not clamped to a range here.
void SharedEditorBridge::setMaterialColorForEntity(const std::string& uuid, const std::string& property, float r, float g, float b, float a) { bridge().setMaterialColorForEntity(uuid, property, r, g, b, a); }
void SharedEditorBridge::setMaterialColorForEntityAllMaterials(const std::string& uuid, const std::string& property, float r, float g, float b, float a) { bridge().setMaterialColorForEntityAllMaterials(uuid, property, r, g, b, a); }
bool SharedEditorBridge::setMeshRendererInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setMeshRendererInfo(uuid, info); }
bool SharedEditorBridge::setLightInfo(const std::string& uuid, const nlohmann::json& info) { return bridge().setLightInfo(uuid, info); }
nlohmann::json SharedEditorBridge::getEntityTransformSnapshot(const std::string& uuid) { return bridge().getEntityTransformSnapshot(uuid); }
void SharedEditorBridge::setDebugDrawShadowAtlas(bool enabled) { bridge().setDebugDrawShadowAtlas(enabled); }
void SharedEditorBridge::setDebugDrawCascades(bool enabled) { bridge().setDebugDrawCascades(enabled); }
void SharedEditorBridge::setDebugDrawPointFrusta(bool enabled) { bridge().setDebugDrawPointFrusta(enabled); }
nlohmann::json SharedEditorBridge::getDebugDrawShadowFlags() { return bridge().getDebugDrawShadowFlags(); }
bool SharedEditorBridge::loadTextureForEntity(const std::string& uuid, const std::string& slot, const std::string& path) { return bridge().loadTextureForEntity(uuid, slot, path); }
bool SharedEditorBridge::loadTextureForEntityAllMaterials(const std::string& uuid, const std::string& slot, const std::string& path) { return bridge().loadTextureForEntityAllMaterials(uuid, slot, path); }
void SharedEditorBridge::clearTextureForEntity(const std::string& uuid, const std::string& slot) { bridge().clearTextureForEntity(uuid, slot); }
void SharedEditorBridge::clearTextureForEntityAllMaterials(const std::string& uuid, const std::string& slot) { bridge().clearTextureForEntityAllMaterials(uuid, slot); }
std::string SharedEditorBridge::createMaterialAssetFromEntity(const std::string& uuid, const std::string& name) { return bridge().createMaterialAssetFromEntity(uuid, name); }
// The asset path comes first and the entity second, the reverse of `loadTextureForEntity`. Both
// are strings, so a swapped call compiles.
bool SharedEditorBridge::applyMaterialAsset(const std::string& path, const std::string& uuid) { return bridge().applyMaterialAsset(path, uuid); }
bool SharedEditorBridge::applyMaterialAssetToAllMaterials(const std::string& path, const std::string& uuid) { return bridge().applyMaterialAssetToAllMaterials(path, uuid); }
nlohmann::json SharedEditorBridge::getFoliageAutoLodForEntity(const std::string& uuid) { return bridge().getFoliageAutoLodForEntity(uuid); }
// Three integers in a row: rows, columns, then tile size. Zero and negative numbers are not
// rejected here.
bool SharedEditorBridge::bakeImpostorAtlasForEntity(const std::string& uuid, int32_t rows, int32_t cols, int32_t tileSize) { return bridge().bakeImpostorAtlasForEntity(uuid, rows, cols, tileSize); }
void SharedEditorBridge::clearTerrainBrushPreview() { bridge().clearTerrainBrushPreview(); }
// `mode` must be given for undo and redo alike, as no record is kept here of which kind of stroke
// came last.
bool SharedEditorBridge::undoTerrainStrokeForEntity(const std::string& uuid, int32_t mode) { return bridge().undoTerrainStrokeForEntity(uuid, mode); }
bool SharedEditorBridge::redoTerrainStrokeForEntity(const std::string& uuid, int32_t mode) { return bridge().redoTerrainStrokeForEntity(uuid, mode); }
// Reports whether the slot was stored, and delivers that answer through the main queue, so
// `completion` may touch views. It runs as a later queue entry and not inside the engine bridge's
// callback.
void SharedEditorBridge::selectMaterialSlotForEntity(const std::string& uuid, uint32_t slot, std::function<void(bool)> completion)
{
    // The wrapper is always passed, so the engine bridge gets a callable function even when the
    // caller gave an empty `completion`; the test inside then drops the answer.
    bridge().selectMaterialSlotForEntity(uuid, slot, [completion = std::move(completion)](bool stored) {
        if (completion)
            MainQueue::post([completion, stored] { completion(stored); });
    });
}
// The result goes straight to `completion`, without the main queue step of
// `selectMaterialSlotForEntity`. A caller that updates views must not assume that this layer has
// changed threads for it.
void SharedEditorBridge::editProjectShaderForEntity(const std::string& uuid, const std::string& action, const std::string& name, const std::string& json, std::function<void(nlohmann::json)> completion) { bridge().editProjectShaderForEntity(uuid, action, name, json, std::move(completion)); }

} // namespace Solvarin
