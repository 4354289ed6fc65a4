#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace Solvarin {

template <typename T> class Result;
class BridgeProgress;

/// Priority of a background queue.
enum class QueuePriority { UserInteractive, UserInitiated, Utility };

/// Main queue, background queues and main-thread timers of the editor model. The applications back it
/// with the Qt event loop and a thread pool; tests pump a manual one.
class EditorScheduler {
public:
    using TimerId = uint64_t;
    virtual ~EditorScheduler() = default;
    /// Runs the block on the main thread, after what was posted before it. Any thread.
    virtual void postMain(std::function<void()> block) = 0;
    /// Runs the block on the main thread after at least `seconds`. Any thread.
    virtual void postMainAfter(double seconds, std::function<void()> block) = 0;
    /// Runs the block on a background thread of that priority. Any thread.
    virtual void postBackground(QueuePriority priority, std::function<void()> block) = 0;
    /// A repeating main-thread timer; main thread only. Never 0.
    virtual TimerId startTimer(double intervalSeconds, std::function<void()> tick) = 0;
    /// Nothing for a stopped or unknown timer.
    virtual void stopTimer(TimerId id) = 0;
};

/// Wall-clock time in seconds since 1970, the time base of dates the model keeps.
class EditorClock {
public:
    virtual ~EditorClock() = default;
    virtual double now() const = 0;
    /// True while a mouse button is held down.
    virtual bool mouseButtonHeld() const { return false; }
};

/// A modal alert's content; the answer is the index of the pressed button.
struct AlertRequest {
    std::string message;
    std::string informativeText;
    std::vector<std::string> buttons;
    /// Index of the destructive button, if any.
    std::optional<size_t> destructiveButton;
    /// A notice rather than a warning (the About box): shown with the information sign.
    bool informational = false;
};

/// An open panel.
struct OpenPanelRequest {
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    std::string message;
    std::string prompt;
    /// Extensions without the dot; empty allows every file.
    std::vector<std::string> allowedFileTypes;
    std::string directory;
    /// `runOpenPanelItems` only: several items may be chosen.
    bool allowsMultipleSelection = false;
};

/// A modal alert holding a one-line text field; the answer is the field's text.
struct TextPromptRequest {
    std::string message;
    std::string informativeText;
    /// The field's text when the alert opens.
    std::string text;
    /// The confirming button first (the default), then the cancelling one.
    std::vector<std::string> buttons;
};

/// A save panel.
struct SavePanelRequest {
    std::vector<std::string> allowedFileTypes;
    std::string proposedName;
    std::string directory;
    std::string prompt;
    /// Shown above the panel's folders; empty for none.
    std::string message = {};
};

/// A colour panel: the colour it opens with, red, green, blue and alpha within 0..1.
struct ColorPanelRequest {
    std::string title;
    std::array<float, 4> color {1.0f, 1.0f, 1.0f, 1.0f};
    bool showsAlpha = false;
};

/// Alerts and file panels, all modal; main thread only.
class EditorDialogs {
public:
    virtual ~EditorDialogs() = default;
    virtual size_t runAlert(const AlertRequest& request) = 0;
    /// The chosen path, or none when cancelled.
    virtual std::optional<std::string> runOpenPanel(const OpenPanelRequest& request) = 0;
    virtual std::optional<std::string> runSavePanel(const SavePanelRequest& request) = 0;
    /// Every chosen item in the panel's order; empty when cancelled.
    virtual std::vector<std::string> runOpenPanelItems(const OpenPanelRequest& request) = 0;
    /// The field's text when the first button was pressed, none for any other ending.
    virtual std::optional<std::string> runTextPrompt(const TextPromptRequest& request) = 0;
    /// The chosen colour (sRGB red, green, blue, alpha), none when cancelled. The default chooses nothing.
    virtual std::optional<std::array<float, 4>> runColorPanel(const ColorPanelRequest&) { return std::nullopt; }
    /// True while one of the above is on screen (timers of the default run-loop mode skip their ticks).
    virtual bool isShowingModal() const = 0;
};

/// The application's user defaults. A value stored with another type reads as none. Main thread only.
class EditorSettingsStore {
public:
    virtual ~EditorSettingsStore() = default;
    virtual std::optional<bool> boolValue(const std::string& key) const = 0;
    virtual std::optional<std::string> stringValue(const std::string& key) const = 0;
    virtual std::optional<std::string> bytesValue(const std::string& key) const = 0;
    virtual void setBool(const std::string& key, bool value) = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setBytes(const std::string& key, const std::string& value) = 0;
};

/// The system clipboard, plain text only. Main thread only.
class EditorClipboard {
public:
    virtual ~EditorClipboard() = default;
    /// Replaces the clipboard's contents with the text.
    virtual void setText(const std::string& text) = 0;
};

/// What a creation command makes; each is the bridge's create operation of that name.
enum class EditorCreateKind {
    Empty, Cube, Sphere, Plane, Cylinder, Cone, Torus, Capsule, Camera, DirectionalLight, PointLight, SpotLight, Decal
};

/// What the editor model asks of the engine, in the bridge's words. Synchronous calls wait for the engine
/// queue; queued ones return at once. Any thread.
class EditorBridge {
public:
    virtual ~EditorBridge() = default;
    /// An array of one dictionary per entity.
    virtual nlohmann::json getAllEntityInfo() = 0;
    virtual std::vector<std::string> getAllSelectedEntityUUIDs() = 0;
    virtual void setSelectionByUUID(const std::vector<std::string>& uuids) = 0;
    virtual void clearSelection() = 0;
    virtual void deleteEntitiesByUUID(const std::vector<std::string>& uuids) = 0;
    virtual std::vector<std::string> duplicateEntitiesByUUID(const std::vector<std::string>& uuids) = 0;
    // The hierarchy's edits; synchronous, each its own undo step.
    /// "" makes a root. False when the engine refuses (no scene, unknown entity, a parent below the entity).
    virtual bool setEntityParent(const std::string& uuid, const std::string& parentUUID) = 0;
    /// False without a scene or for an unknown entity.
    virtual bool setEntityName(const std::string& uuid, const std::string& name) = 0;
    /// Moves the scene camera to the entity's camera; false when the entity has none.
    virtual bool previewCameraFromEntity(const std::string& uuid) = 0;
    /// The new entity's UUID text, or "" when nothing was created.
    virtual std::string createVisibilityCell() = 0;
    virtual std::string createVisibilityPortal() = 0;
    virtual nlohmann::json getEditorHistoryState() = 0;
    virtual bool undoEditorTransform() = 0;
    virtual bool redoEditorTransform() = 0;
    virtual void setGizmoSpace(int32_t space) = 0;
    /// Queued: the engine's gizmo drags move, turn and scale in steps while on.
    virtual void setGizmoSnapEnabled(bool enabled) = 0;
    virtual void setColliderGizmoEnabled(bool enabled) = 0;
    virtual void cancelRampColliderFit() = 0;

    virtual bool initialize() = 0;
    /// The failure's text says why (empty when there is nothing to say).
    virtual Result<void> openProjectAtPath(const std::string& path) = 0;
    virtual nlohmann::json getProjectInfo() = 0;
    virtual void setAssetRootPath(const std::string& path) = 0;

    virtual bool newSceneNamed(const std::string& name) = 0;
    virtual bool loadSceneAtPath(const std::string& path) = 0;
    virtual bool saveSceneAtPath(const std::string& path) = 0;
    /// As the two above, with the reader's or writer's reason for a failure in `reason` (empty when it gave
    /// none) and, for a load, whether the failed read had emptied the scene in `cleared`. After a save that
    /// succeeded, `reason` holds its warnings (a side file stored inline), one a line. The defaults give no
    /// reason and never clear.
    virtual bool loadSceneReporting(const std::string& path, std::string& reason, bool& cleared)
    {
        reason.clear();
        cleared = false;
        return loadSceneAtPath(path);
    }
    virtual bool saveSceneReporting(const std::string& path, std::string& reason)
    {
        reason.clear();
        return saveSceneAtPath(path);
    }
    virtual bool saveEditorRecoverySnapshotAtPath(const std::string& path, const std::string& scenePath) = 0;
    virtual void markEditorSceneRecovered() = 0;
    virtual void setPhysicsDebugDraw(bool enabled) = 0;

    // The asset registry; all synchronous.
    /// Copies an outside file into the project's folder of `type` and registers it: the copy's path, the
    /// file's own path when it is already inside, or "" when nothing was imported.
    virtual std::string importAssetAtPath(const std::string& path, const std::string& type) = 0;
    /// A model with the files it names beside it: its path in the project (the file's own path when nothing
    /// was copied), or "" with the reason in `problem`; `created` lists what the import made. The default
    /// imports the file alone.
    virtual std::string importModelAssetAtPath(
        const std::string& path, std::string& problem, std::vector<std::string>& created)
    {
        problem.clear();
        created.clear();
        return importAssetAtPath(path, "model");
    }
    /// Takes out what a model import made: its files, their meta files and records, its folders.
    virtual void discardImportedFiles(const std::vector<std::string>&) {}
    /// Reads the model on the calling thread (up to the import time limit, or until `stop`), then creates
    /// its entities in the active scene as one undo step. False without a scene or when the read fails,
    /// with the reader's message in `problem` (else empty). Any thread but the engine queue.
    virtual bool importModelAtPath(
        const std::string& path, const nlohmann::json& options, std::string& problem, std::stop_token stop)
        = 0;
    /// Moves an asset inside the asset root with its meta file; false when the registry refuses.
    virtual bool moveAssetAtPath(const std::string& from, const std::string& to, bool overwrite) = 0;
    /// "guid", "type" and the "model", "texture" and "hdri" settings; {} for a file the registry rejects.
    virtual nlohmann::json getAssetMetaAtPath(const std::string& path) = 0;
    /// Store an asset's import settings in its record and meta file; false for an unknown GUID.
    virtual bool updateModelImportSettings(const std::string& guid, const nlohmann::json& settings) = 0;
    virtual bool updateTextureImportSettings(const std::string& guid, const nlohmann::json& settings) = 0;
    virtual bool updateHdriImportSettings(const std::string& guid, const nlohmann::json& settings) = 0;
    virtual bool reimportModelAsset(const std::string& guid) = 0;
    virtual bool reimportTextureAsset(const std::string& guid) = 0;
    virtual bool reimportHdriAsset(const std::string& guid) = 0;

    // Play, view and gizmo; all queued.
    virtual void enterPlayMode() = 0;
    virtual void exitPlayMode() = 0;
    virtual void setPaused(bool paused) = 0;
    virtual void setTimeScale(float scale) = 0;
    /// 0 the scene view, 1 the game view.
    virtual void setViewMode(int32_t mode) = 0;
    virtual void endTerrainPaint() = 0;
    virtual void endFoliagePaint() = 0;
    virtual void setGizmoMode(int32_t mode) = 0;
    virtual void focusSceneCameraOnEntity(const std::string& uuid) = 0;
    /// Synchronous: the proxy's name, or "".
    virtual std::string buildHLODFromSelection(const std::vector<std::string>& uuids) = 0;

    // Keys for the engine, in macOS virtual key codes; queued in call order.
    virtual void handleKeyDown(uint16_t keyCode) = 0;
    virtual void handleKeyUp(uint16_t keyCode) = 0;
    virtual void handleTextInput(const std::string& text) = 0;

    /// Queued: one creation transaction.
    virtual void create(EditorCreateKind kind) = 0;
    /// Synchronous: the proxy's UUID text, or "".
    virtual std::string createPhysicsProxyWithShape(const std::string& shape) = 0;
    /// Queued: changes the keys present and saves the project file.
    virtual void setProjectSettings(const nlohmann::json& settings) = 0;

    // Inspector reads, scene settings and the studio sound banks.
    /// Builds one inspector section; the completion runs once, on the main queue, never inside the call.
    virtual void readInspectorForEntity(const std::string& uuid, const std::string& section,
        std::function<void(nlohmann::json)> completion) = 0;
    /// Queued: applies the sections present to the active scene as one undoable change.
    virtual void setSceneSettings(const nlohmann::json& settings) = 0;
    /// The spatial task authored from the open World for a JSON request text; the completion runs once, on
    /// the main queue. The default answers {} at once (no engine).
    virtual void authorSpatialTask(const std::string& request, std::function<void(nlohmann::json)> completion);
    virtual std::vector<std::string> getFMODStudioEventPaths() = 0;
    /// Whether the studio banks were reloaded; any thread.
    virtual bool reloadFMODStudioBanks() = 0;
    // The audio source, reverb zone and decal inspectors' operations; synchronous unless marked queued.
    // Defaults answer as an engine without a scene would: nothing found, nothing changed.
    virtual nlohmann::json getAudioSourceInfo(const std::string& uuid);
    virtual bool setAudioSourceInfo(const std::string&, const nlohmann::json&) { return false; }
    /// Queued.
    virtual void removeAudioSource(const std::string&) {}
    virtual nlohmann::json getAudioReverbZoneInfo(const std::string& uuid);
    virtual bool setAudioReverbZoneInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual bool addAudioReverbZone(const std::string&) { return false; }
    /// Queued.
    virtual void removeAudioReverbZone(const std::string&) {}
    virtual bool setDecalInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual bool loadDecalTexture(const std::string&, const std::string&, const std::string&) { return false; }
    /// Queued.
    virtual void clearDecalTexture(const std::string&, const std::string&) {}
    // The world viewport's reads; synchronous. Defaults answer as an engine without a scene would.
    /// "right", "up", "forward" arrays; {} without a scene camera.
    virtual nlohmann::json getSceneCameraBasis();
    /// The renderer's statistics; {} without a renderer.
    virtual nlohmann::json getRenderStats();
    /// False when the renderer cannot load the file.
    virtual bool loadEnvironmentMap(const std::string&) { return false; }
    /// The scene view's settings, "speed" among them; {} without an engine.
    virtual nlohmann::json getViewportSettings();
    /// Queued.
    virtual void setCameraMoveSpeed(float) {}

    // Inspector edits. Defaults answer as an engine without a scene would: nothing found, nothing changed.
    /// Queued; refused unless axis is 0..2, delta finite and kind "position", "rotation" or "scale".
    virtual void applyTransformDelta(const std::vector<std::string>&, const std::string&, int32_t, float) {}
    /// The Add Component operations; synchronous, true when the entity has the component afterwards.
    virtual bool addRigidbody(const std::string&) { return false; }
    virtual bool addCollider(const std::string&) { return false; }
    virtual bool addHealth(const std::string&) { return false; }
    virtual bool addDoor(const std::string&) { return false; }
    virtual bool addInventory(const std::string&) { return false; }
    virtual bool addInteractionController(const std::string&) { return false; }
    virtual bool addCharacterController(const std::string&) { return false; }
    virtual bool addFirstPersonController(const std::string&) { return false; }
    virtual bool addThirdPersonController(const std::string&) { return false; }
    virtual bool addBoneAttachment(const std::string&) { return false; }
    virtual bool addAudioSource(const std::string&) { return false; }
    virtual bool addVolumeEffect(const std::string&) { return false; }

    // The volume effect inspector and the volume import sheet. Defaults answer as an engine without a scene.
    /// Queued.
    virtual void setVolumeEffect(const std::string&, const nlohmann::json&) {}
    /// Queued.
    virtual void controlVolumeEffect(const std::string&, const std::string&, float) {}
    /// Queued.
    virtual void removeVolumeEffect(const std::string&) {}
    /// The new entity's UUID text, or "".
    virtual std::string createVolumeEffectAtPath(const std::string&, bool) { return {}; }
    /// Returns at once; the completion runs once, on the main queue, with "success", "manifest" and "error".
    /// Null (and no completion) where nothing can import.
    virtual std::shared_ptr<BridgeProgress> importVolumeAtPath(
        const std::string&, const nlohmann::json&, std::function<void(nlohmann::json)>)
    {
        return nullptr;
    }

    // Scene properties and native components, edited as JSON text; each completion runs once, on the main
    // queue, with {"ok": bool, "message": text when refused}.
    virtual void applySceneProperty(const std::string& group, const std::string& field, const std::string& json,
        std::function<void(nlohmann::json)> completion);
    /// `action` "add" or "remove".
    virtual void changeNativeComponentForEntity(const std::string& uuid, const std::string& type,
        const std::string& action, std::function<void(nlohmann::json)> completion);
    /// `component` a native type name or "Entity".
    virtual void setNativePropertyForEntity(const std::string& uuid, const std::string& component,
        const std::string& field, const std::string& json, std::function<void(nlohmann::json)> completion);

    // Physics, health, character and bone attachment; synchronous unless marked queued. Getters answer {}
    // when the entity lacks the component; setters false when no entity was found.
    virtual nlohmann::json getRigidbodyInfo(const std::string&);
    virtual bool setRigidbodyInfo(const std::string&, const nlohmann::json&) { return false; }
    /// Queued.
    virtual void removeRigidbody(const std::string&) {}
    virtual nlohmann::json getColliderInfo(const std::string&);
    virtual bool setColliderInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual bool fitColliderToMeshBounds(const std::string&) { return false; }
    /// Queued.
    virtual void removeCollider(const std::string&) {}
    virtual nlohmann::json getHealthInfo(const std::string&);
    virtual bool setHealthInfo(const std::string&, const nlohmann::json&) { return false; }
    /// Queued.
    virtual void removeHealth(const std::string&) {}
    virtual nlohmann::json getCharacterControllerInfo(const std::string&);
    virtual bool setCharacterControllerInfo(const std::string&, const nlohmann::json&) { return false; }
    /// Queued.
    virtual void removeCharacterController(const std::string&) {}
    virtual nlohmann::json getBoneAttachmentInfo(const std::string&);
    virtual bool setBoneAttachmentInfo(const std::string&, const nlohmann::json&) { return false; }
    /// Queued.
    virtual void removeBoneAttachment(const std::string&) {}
    virtual bool beginBoneAttachmentAuthoring(const std::string&) { return false; }
    virtual bool applyBoneAttachmentAuthoring(const std::string&) { return false; }
    /// Queued.
    virtual void cancelBoneAttachmentAuthoring(const std::string&) {}
    virtual uint64_t getFireEventCounter() { return 0; }

    // Gameplay controllers, interaction, inventory, door and project components; synchronous unless queued
    // (the removals but the project component's). Defaults answer as an engine without a scene would.
    virtual bool setFirstPersonControllerInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual void removeFirstPersonController(const std::string&) {}
    virtual bool setThirdPersonControllerInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual void removeThirdPersonController(const std::string&) {}
    virtual bool setEnemyControllerInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual bool addEnemyController(const std::string&) { return false; }
    virtual void removeEnemyController(const std::string&) {}
    virtual bool setInventoryInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual void removeInventory(const std::string&) {}
    virtual bool setInteractionControllerInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual void removeInteractionController(const std::string&) {}
    virtual bool setDoorInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual void removeDoor(const std::string&) {}
    virtual bool addProjectComponent(const std::string&, const std::string&) { return false; }
    virtual bool removeProjectComponent(const std::string&, const std::string&) { return false; }
    virtual bool setProjectComponentField(const std::string&, const std::string&, const std::string&, const std::string&) { return false; }
    virtual bool beginRampColliderFit(const std::string&) { return false; }
    /// 0 idle; the fit's stage otherwise.
    virtual int32_t getRampColliderFitStage() { return 0; }

    // The material inspector's operations (single-slot and "AllMaterials" forms); synchronous unless marked
    // queued. Defaults answer as an engine without a scene would: nothing found, nothing changed.
    /// Queued.
    virtual void setMaterialScalarForEntity(const std::string&, const std::string&, float) {}
    /// Queued.
    virtual void setMaterialScalarForEntityAllMaterials(const std::string&, const std::string&, float) {}
    /// Queued.
    virtual void setMaterialColorForEntity(const std::string&, const std::string&, float, float, float, float) {}
    /// Queued.
    virtual void setMaterialColorForEntityAllMaterials(
        const std::string&, const std::string&, float, float, float, float) {}
    virtual bool setMeshRendererInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual bool loadTextureForEntity(const std::string&, const std::string&, const std::string&) { return false; }
    virtual bool loadTextureForEntityAllMaterials(const std::string&, const std::string&, const std::string&)
    {
        return false;
    }
    /// Queued.
    virtual void clearTextureForEntity(const std::string&, const std::string&) {}
    /// Queued.
    virtual void clearTextureForEntityAllMaterials(const std::string&, const std::string&) {}
    /// The new asset's path, or "".
    virtual std::string createMaterialAssetFromEntity(const std::string&, const std::string&) { return {}; }
    virtual bool applyMaterialAsset(const std::string&, const std::string&) { return false; }
    virtual bool applyMaterialAssetToAllMaterials(const std::string&, const std::string&) { return false; }
    /// The four foliage distances, or {}.
    virtual nlohmann::json getFoliageAutoLodForEntity(const std::string&);
    virtual bool bakeImpostorAtlasForEntity(const std::string&, int32_t, int32_t, int32_t) { return false; }
    /// Queued.
    virtual void clearTerrainBrushPreview() {}
    virtual bool undoTerrainStrokeForEntity(const std::string&, int32_t) { return false; }
    virtual bool redoTerrainStrokeForEntity(const std::string&, int32_t) { return false; }
    /// Returns at once; the completion runs once, on the main queue, with whether the slot was stored.
    virtual void selectMaterialSlotForEntity(const std::string&, uint32_t, std::function<void(bool)> completion);
    /// Returns at once; the completion runs once, on the main queue, with {"ok", "message"}.
    virtual void editProjectShaderForEntity(const std::string&, const std::string&, const std::string&,
        const std::string&, std::function<void(nlohmann::json)> completion);

    // The light inspector's operations; synchronous unless marked queued. Defaults find nothing.
    virtual bool setLightInfo(const std::string&, const nlohmann::json&) { return false; }
    /// {} when the active scene has no entity of that uuid.
    virtual nlohmann::json getEntityTransformSnapshot(const std::string&);
    /// Queued; the renderer's overlays, not the light's.
    virtual void setDebugDrawShadowAtlas(bool) {}
    virtual void setDebugDrawCascades(bool) {}
    virtual void setDebugDrawPointFrusta(bool) {}
    /// What the renderer draws now: {"shadowAtlas", "cascades", "pointFrusta"}; {} without a renderer.
    virtual nlohmann::json getDebugDrawShadowFlags();

    // The animation inspector's and the animator graph editor's operations; synchronous. Defaults answer as
    // an engine without a scene would: nothing found, nothing changed.
    virtual bool setSkinnedMeshInfo(const std::string&, const nlohmann::json&) { return false; }
    virtual bool setAnimatorParameter(const std::string&, const std::string&, const std::string&, const nlohmann::json&)
    {
        return false;
    }
    virtual bool fireAnimatorTrigger(const std::string&, const std::string&) { return false; }
    virtual bool setAnimatorRootMotion(const std::string&, bool, bool, bool) { return false; }
    virtual bool setAnimationEvents(const std::string&, int32_t, const nlohmann::json&) { return false; }
    virtual bool addAnimationSource(const std::string&, const std::string&) { return false; }
    virtual bool removeAnimationSource(const std::string&, int32_t) { return false; }
    virtual bool setAnimatorGraph(const std::string&, const nlohmann::json&) { return false; }
    /// The IK constraint record of the skeleton page and the IK inspector; adds the constraint when missing.
    virtual bool setIKConstraintInfo(const std::string&, const nlohmann::json&) { return false; }
    /// The support-hand target of the entity's IK chain, created when missing; "" on failure.
    virtual std::string beginIKTargetAuthoring(const std::string&) { return {}; }
    /// The right-hand pose target around the attached weapon; "" (creating nothing) without a weapon.
    virtual std::string beginRightHandPoseAuthoring(const std::string&) { return {}; }

    // The clip page's preview and its one-shot sounds; synchronous. Defaults answer as an engine without a
    // preview or a sound back end would.
    /// "" shows no entity.
    virtual void setAnimationPreviewTargetUUID(const std::string&) {}
    /// "clipIndex" and "time", and in a full record "playing", "looping" and "speed".
    virtual void setAnimationPreviewPlaybackState(const nlohmann::json&) {}
    /// False when nothing started.
    virtual bool playPreviewAudioClip(const std::string&, float, float) { return false; }
    /// Seconds; 0 for a file the engine cannot read.
    virtual float getPreviewAudioClipDuration(const std::string&) { return 0.0f; }
};

} // namespace Solvarin
