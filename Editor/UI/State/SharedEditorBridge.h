/*
 * Gives editor code one flat set of calls into the engine, implementing the EditorBridge interface
 * with entities named by UUID strings and assets by path or GUID, so callers hold no engine
 * objects. Many answers come straight back as a bool, string or JSON value, while some operations
 * hand theirs to a completion callback. The class declares no fields, so whatever links one call
 * to the next, such as the selection or a begun authoring step, is kept behind the bridge. Two
 * calls in a row are two separate requests, and a change from another thread can land between
 * them.
 */
#pragma once

#include "UI/State/EditorServices.h"

namespace Solvarin {

/// The model's bridge in the applications: `SolvarinEngineBridge::shared()` and the model's own bridge
/// operations, all on the shared host's engine queue. Any thread.
class SharedEditorBridge : public EditorBridge {
public:
    // The JSON is returned by value: editing it changes nothing behind the bridge, and it doesn't
    // follow later scene changes. Read again after an edit instead of keeping an old copy. The
    // same goes for the other getters that return nlohmann::json.
    nlohmann::json getAllEntityInfo() override;
    std::vector<std::string> getAllSelectedEntityUUIDs() override;
    void setSelectionByUUID(const std::vector<std::string>& uuids) override;
    void clearSelection() override;
    void deleteEntitiesByUUID(const std::vector<std::string>& uuids) override;
    // Nothing in the signature ties the length of the result to that of uuids. After passing 3
    // UUIDs, check the size before pairing inputs with results by index.
    std::vector<std::string> duplicateEntitiesByUUID(const std::vector<std::string>& uuids) override;
    // The child comes first and the parent second. Both are strings, so swapped arguments still
    // compile and ask for the opposite hierarchy.
    bool setEntityParent(const std::string& uuid, const std::string& parentUUID) override;
    bool setEntityName(const std::string& uuid, const std::string& name) override;
    bool previewCameraFromEntity(const std::string& uuid) override;
    std::string createVisibilityCell() override;
    std::string createVisibilityPortal() override;
    nlohmann::json getEditorHistoryState() override;
    bool undoEditorTransform() override;
    bool redoEditorTransform() override;
    void setGizmoSpace(int32_t space) override;
    void setGizmoSnapEnabled(bool enabled) override;
    void setColliderGizmoEnabled(bool enabled) override;
    void cancelRampColliderFit() override;
    bool initialize() override;
    // Reports through Result<void>, unlike the bool calls nearby, so success carries no value and
    // callers handle the outcome through the Result type.
    Result<void> openProjectAtPath(const std::string& path) override;
    nlohmann::json getProjectInfo() override;
    void setAssetRootPath(const std::string& path) override;
    bool newSceneNamed(const std::string& name) override;
    bool loadSceneAtPath(const std::string& path) override;
    bool saveSceneAtPath(const std::string& path) override;
    // The outcome arrives in three parts: the return value, reason and cleared. A false return
    // says nothing by itself about cleared, so read both. The references need named variables that
    // live until the call returns; give them known starting values so an untouched one isn't
    // mistaken for an answer.
    bool loadSceneReporting(const std::string& path, std::string& reason, bool& cleared) override;
    bool saveSceneReporting(const std::string& path, std::string& reason) override;
    bool saveEditorRecoverySnapshotAtPath(const std::string& path, const std::string& scenePath) override;
    void markEditorSceneRecovered() override;
    void setPhysicsDebugDraw(bool enabled) override;
    std::string importAssetAtPath(const std::string& path, const std::string& type) override;
    // The created list has the same type as the argument of discardImportedFiles, so it can be
    // passed on to undo an import. Start with an empty list for each import, or entries from an
    // earlier one could be discarded too.
    std::string importModelAssetAtPath(
        const std::string& path, std::string& problem, std::vector<std::string>& created) override;
    void discardImportedFiles(const std::vector<std::string>& created) override;
    // The stop token is taken by value but shares its state with the caller's std::stop_source, so
    // a stop requested from another thread during the import is visible here. Stopping is
    // cooperative: the work has to poll the token. A default-constructed token never reports a
    // stop, which suits callers that don't cancel.
    bool importModelAtPath(const std::string& path, const nlohmann::json& options, std::string& problem,
        std::stop_token stop) override;
    bool moveAssetAtPath(const std::string& from, const std::string& to, bool overwrite) override;
    nlohmann::json getAssetMetaAtPath(const std::string& path) override;
    // Pass a JSON object, not its text. A std::string converts silently to a JSON string value, so
    // "{\"a\":1}" would arrive as one string with no key a; parse it first.
    bool updateModelImportSettings(const std::string& guid, const nlohmann::json& settings) override;
    bool updateTextureImportSettings(const std::string& guid, const nlohmann::json& settings) override;
    bool updateHdriImportSettings(const std::string& guid, const nlohmann::json& settings) override;
    bool reimportModelAsset(const std::string& guid) override;
    bool reimportTextureAsset(const std::string& guid) override;
    bool reimportHdriAsset(const std::string& guid) override;
    void enterPlayMode() override;
    void exitPlayMode() override;
    void setPaused(bool paused) override;
    void setTimeScale(float scale) override;
    // A plain integer, as in setGizmoMode and setGizmoSpace, so the compiler can't reject a value
    // that matches no mode. The create call takes an enum and does get that check.
    void setViewMode(int32_t mode) override;
    void endTerrainPaint() override;
    void endFoliagePaint() override;
    void setGizmoMode(int32_t mode) override;
    void focusSceneCameraOnEntity(const std::string& uuid) override;
    std::string buildHLODFromSelection(const std::vector<std::string>& uuids) override;
    // Key codes are 16 bits wide, and a larger integer is cut down on conversion: 65601 arrives as
    // 65.
    void handleKeyDown(uint16_t keyCode) override;
    void handleKeyUp(uint16_t keyCode) override;
    void handleTextInput(const std::string& text) override;
    void create(EditorCreateKind kind) override;
    std::string createPhysicsProxyWithShape(const std::string& shape) override;
    void setProjectSettings(const nlohmann::json& settings) override;
    // The completion is a std::function held by value, so its callable must be copyable, and it
    // may outlive this call. Capture by value or by shared ownership, not by reference to the
    // caller's locals. The request is only a reference, so work that continues after the return
    // needs its own copy.
    void authorSpatialTask(const std::string& request, std::function<void(nlohmann::json)> completion) override;
    void readInspectorForEntity(const std::string& uuid, const std::string& section,
        std::function<void(nlohmann::json)> completion) override;
    void setSceneSettings(const nlohmann::json& settings) override;
    std::vector<std::string> getFMODStudioEventPaths() override;
    bool reloadFMODStudioBanks() override;
    nlohmann::json getAudioSourceInfo(const std::string& uuid) override;
    // Reading with getAudioSourceInfo, changing a key and writing back here is not one atomic
    // step: an edit made in between can be overwritten by the older values. The other get and set
    // pairs work the same way.
    bool setAudioSourceInfo(const std::string& uuid, const nlohmann::json& info) override;
    void removeAudioSource(const std::string& uuid) override;
    nlohmann::json getAudioReverbZoneInfo(const std::string& uuid) override;
    bool setAudioReverbZoneInfo(const std::string& uuid, const nlohmann::json& info) override;
    bool addAudioReverbZone(const std::string& uuid) override;
    void removeAudioReverbZone(const std::string& uuid) override;
    bool setDecalInfo(const std::string& uuid, const nlohmann::json& info) override;
    bool loadDecalTexture(const std::string& uuid, const std::string& slot, const std::string& path) override;
    void clearDecalTexture(const std::string& uuid, const std::string& slot) override;
    nlohmann::json getSceneCameraBasis() override;
    nlohmann::json getRenderStats() override;
    bool loadEnvironmentMap(const std::string& path) override;
    nlohmann::json getViewportSettings() override;
    void setCameraMoveSpeed(float speed) override;
    // Inspector edits.
    void applyTransformDelta(
        const std::vector<std::string>& uuids, const std::string& kind, int32_t axis, float delta) override;
    // The add calls return a bool but removeRigidbody and the other component removals mostly
    // return void, so a caller who must know that a removal took effect has to read the state
    // again.
    bool addRigidbody(const std::string& uuid) override;
    bool addCollider(const std::string& uuid) override;
    bool addHealth(const std::string& uuid) override;
    bool addDoor(const std::string& uuid) override;
    bool addInventory(const std::string& uuid) override;
    bool addInteractionController(const std::string& uuid) override;
    bool addCharacterController(const std::string& uuid) override;
    bool addFirstPersonController(const std::string& uuid) override;
    bool addThirdPersonController(const std::string& uuid) override;
    bool addBoneAttachment(const std::string& uuid) override;
    bool addAudioSource(const std::string& uuid) override;
    bool addVolumeEffect(const std::string& uuid) override;
    void setVolumeEffect(const std::string& uuid, const nlohmann::json& settings) override;
    void controlVolumeEffect(const std::string& uuid, const std::string& action, float seconds) override;
    void removeVolumeEffect(const std::string& uuid) override;
    std::string createVolumeEffectAtPath(const std::string& manifestPath, bool fireLight) override;
    // Two channels come back: a shared progress object at once, and the JSON result through
    // completion. Holding the pointer keeps the progress object alive, even after the import ends.
    std::shared_ptr<BridgeProgress> importVolumeAtPath(const std::string& sourcePath, const nlohmann::json& options,
        std::function<void(nlohmann::json)> completion) override;
    void applySceneProperty(const std::string& group, const std::string& field, const std::string& json,
        std::function<void(nlohmann::json)> completion) override;
    void changeNativeComponentForEntity(const std::string& uuid, const std::string& type,
        const std::string& action, std::function<void(nlohmann::json)> completion) override;
    // Here the value is JSON text, not a nlohmann::json. A json number 3 passed directly compiles
    // through implicit conversion but throws a type error at run time; pass its dump(), which is
    // "3".
    void setNativePropertyForEntity(const std::string& uuid, const std::string& component,
        const std::string& field, const std::string& json,
        std::function<void(nlohmann::json)> completion) override;
    nlohmann::json getRigidbodyInfo(const std::string& uuid) override;
    bool setRigidbodyInfo(const std::string& uuid, const nlohmann::json& info) override;
    void removeRigidbody(const std::string& uuid) override;
    nlohmann::json getColliderInfo(const std::string& uuid) override;
    bool setColliderInfo(const std::string& uuid, const nlohmann::json& info) override;
    bool fitColliderToMeshBounds(const std::string& uuid) override;
    void removeCollider(const std::string& uuid) override;
    nlohmann::json getHealthInfo(const std::string& uuid) override;
    bool setHealthInfo(const std::string& uuid, const nlohmann::json& info) override;
    void removeHealth(const std::string& uuid) override;
    nlohmann::json getCharacterControllerInfo(const std::string& uuid) override;
    bool setCharacterControllerInfo(const std::string& uuid, const nlohmann::json& info) override;
    void removeCharacterController(const std::string& uuid) override;
    nlohmann::json getBoneAttachmentInfo(const std::string& uuid) override;
    bool setBoneAttachmentInfo(const std::string& uuid, const nlohmann::json& info) override;
    void removeBoneAttachment(const std::string& uuid) override;
    // No handle is returned, so the caller keeps the UUID and passes the same one to the apply or
    // cancel call that follows.
    bool beginBoneAttachmentAuthoring(const std::string& uuid) override;
    bool applyBoneAttachmentAuthoring(const std::string& uuid) override;
    void cancelBoneAttachmentAuthoring(const std::string& uuid) override;
    // A running number, not an event: keep the last reading and compare. It is unsigned, so
    // subtract the older from the newer; 5 - 7 gives 18446744073709551614, not -2.
    uint64_t getFireEventCounter() override;
    bool setFirstPersonControllerInfo(const std::string& uuid, const nlohmann::json& info) override;
    void removeFirstPersonController(const std::string& uuid) override;
    bool setThirdPersonControllerInfo(const std::string& uuid, const nlohmann::json& info) override;
    void removeThirdPersonController(const std::string& uuid) override;
    bool setEnemyControllerInfo(const std::string& uuid, const nlohmann::json& info) override;
    bool addEnemyController(const std::string& uuid) override;
    void removeEnemyController(const std::string& uuid) override;
    bool setInventoryInfo(const std::string& uuid, const nlohmann::json& info) override;
    void removeInventory(const std::string& uuid) override;
    bool setInteractionControllerInfo(const std::string& uuid, const nlohmann::json& info) override;
    void removeInteractionController(const std::string& uuid) override;
    bool setDoorInfo(const std::string& uuid, const nlohmann::json& info) override;
    void removeDoor(const std::string& uuid) override;
    bool addProjectComponent(const std::string& uuid, const std::string& type) override;
    bool removeProjectComponent(const std::string& uuid, const std::string& type) override;
    bool setProjectComponentField(const std::string& uuid, const std::string& type, const std::string& field, const std::string& json) override;
    bool beginRampColliderFit(const std::string& uuid) override;
    // Takes no UUID, and neither does cancelRampColliderFit; only beginRampColliderFit names an
    // entity. Callers therefore share one view of the fit's progress.
    int32_t getRampColliderFitStage() override;
    void setMaterialScalarForEntity(const std::string& uuid, const std::string& property, float value) override;
    void setMaterialScalarForEntityAllMaterials(const std::string& uuid, const std::string& property, float value) override;
    void setMaterialColorForEntity(const std::string& uuid, const std::string& property, float r, float g, float b, float a) override;
    void setMaterialColorForEntityAllMaterials(
        const std::string& uuid, const std::string& property, float r, float g, float b, float a) override;
    bool setMeshRendererInfo(const std::string& uuid, const nlohmann::json& info) override;
    bool setLightInfo(const std::string& uuid, const nlohmann::json& info) override;
    nlohmann::json getEntityTransformSnapshot(const std::string& uuid) override;
    void setDebugDrawShadowAtlas(bool enabled) override;
    void setDebugDrawCascades(bool enabled) override;
    void setDebugDrawPointFrusta(bool enabled) override;
    nlohmann::json getDebugDrawShadowFlags() override;
    bool loadTextureForEntity(const std::string& uuid, const std::string& slot, const std::string& path) override;
    bool loadTextureForEntityAllMaterials(const std::string& uuid, const std::string& slot, const std::string& path) override;
    void clearTextureForEntity(const std::string& uuid, const std::string& slot) override;
    void clearTextureForEntityAllMaterials(const std::string& uuid, const std::string& slot) override;
    std::string createMaterialAssetFromEntity(const std::string& uuid, const std::string& name) override;
    // The path comes before the UUID here, the reverse of loadTextureForEntity. Both are strings,
    // so the compiler won't catch a mix-up.
    bool applyMaterialAsset(const std::string& path, const std::string& uuid) override;
    bool applyMaterialAssetToAllMaterials(const std::string& path, const std::string& uuid) override;
    nlohmann::json getFoliageAutoLodForEntity(const std::string& uuid) override;
    bool bakeImpostorAtlasForEntity(const std::string& uuid, int32_t rows, int32_t cols, int32_t tileSize) override;
    void clearTerrainBrushPreview() override;
    // Terrain strokes are undone by entity and mode, apart from undoEditorTransform, which takes
    // no arguments. The caller has to supply both values again for the redo.
    bool undoTerrainStrokeForEntity(const std::string& uuid, int32_t mode) override;
    bool redoTerrainStrokeForEntity(const std::string& uuid, int32_t mode) override;
    // The slot is unsigned, so a -1 used for "none" turns into 4294967295; test for it before the
    // call. The completion receives a bool, not JSON.
    void selectMaterialSlotForEntity(const std::string& uuid, uint32_t slot, std::function<void(bool)> completion) override;
    void editProjectShaderForEntity(const std::string& uuid, const std::string& action, const std::string& name,
        const std::string& json, std::function<void(nlohmann::json)> completion) override;
    // Animation (SharedEditorBridgeAnimation.cpp).
    bool setSkinnedMeshInfo(const std::string& uuid, const nlohmann::json& info) override;
    // The type is passed as a string beside the value, so the two must agree. JSON keeps 1 as an
    // integer and 1.0 as a float, which matters to code that checks the kind of number.
    bool setAnimatorParameter(
        const std::string& uuid, const std::string& name, const std::string& type, const nlohmann::json& value) override;
    bool fireAnimatorTrigger(const std::string& uuid, const std::string& name) override;
    bool setAnimatorRootMotion(const std::string& uuid, bool enabled, bool applyPosition, bool applyRotation) override;
    bool setAnimationEvents(const std::string& uuid, int32_t clipIndex, const nlohmann::json& events) override;
    bool addAnimationSource(const std::string& uuid, const std::string& path) override;
    // Sources are added by path but removed by index, and addAnimationSource returns only a bool,
    // so the index has to come from elsewhere.
    bool removeAnimationSource(const std::string& uuid, int32_t index) override;
    bool setAnimatorGraph(const std::string& uuid, const nlohmann::json& graph) override;
    bool setIKConstraintInfo(const std::string& uuid, const nlohmann::json& info) override;
    std::string beginIKTargetAuthoring(const std::string& uuid) override;
    std::string beginRightHandPoseAuthoring(const std::string& uuid) override;
    // Clip preview (SharedEditorBridgePreview.cpp).
    void setAnimationPreviewTargetUUID(const std::string& uuid) override;
    void setAnimationPreviewPlaybackState(const nlohmann::json& state) override;
    bool playPreviewAudioClip(const std::string& path, float volume, float pitch) override;
    // Takes the path alone, so the result can't account for the pitch given to
    // playPreviewAudioClip.
    float getPreviewAudioClipDuration(const std::string& path) override;
};

} // namespace Solvarin
