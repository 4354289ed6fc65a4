#pragma once

#include "Core/Math/Vector3.h"
#include "Core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace Solvarin {

class Engine;
class EnvironmentLighting;
struct SceneEnvironmentSettings;
class Entity;
class Scene;
class Transform;
class RenderSurfaceLayer;
class Scheduler;
class Material;
class BridgeProgress;

/// One listed entity as `getAllEntityInfo` reads it. The bridge hands these records out as they are;
/// a dictionary is made only where a caller needs one (`entityRowsToJson`, or any conversion to json).
struct EntityInfoRow {
    std::string uuid;
    std::string name;
    /// The parent's UUID text; "" for a root entity.
    std::string parent;
    bool skinned = false;
    bool animator = false;
    int64_t clipCount = 0;
};
/// The row's dictionary: "uuid", "name", "parent", "skinned", "animator", "clipCount".
void to_json(nlohmann::json& dictionary, const EntityInfoRow& row);
/// The rows as an array of dictionaries in order; the texts are moved into it.
nlohmann::json entityRowsToJson(std::vector<EntityInfoRow>&& rows);

/// The one object through which the editor's views reach the engine. Its operations forward to the
/// engine host or run their own blocks through the bridge's perform forms (the host's), so every engine
/// call runs on the engine queue. Any thread; synchronous operations wait for their block.
class SolvarinEngineBridge {
public:
    /// The process-wide bridge, made on first call; never released.
    static SolvarinEngineBridge& shared();

    // Perform forms: the host's.
    bool isOnEngineQueue() const;
    void performAsync(std::function<void()> block);
    void performSync(const std::function<void()>& block);
    nlohmann::json performSyncObject(const std::function<nlohmann::json()>& block);
    bool performSyncBool(const std::function<bool()>& block);
    float performSyncFloat(const std::function<float()>& block);
    int32_t performSyncInt(const std::function<int32_t()>& block);
    /// Engine queue only: runs `edit` as one scene step named `label`, recorded (and so dirtying the scene)
    /// when the document changed; in play mode nothing is recorded, as the played copy is thrown away. The
    /// edit's answer.
    bool recordSceneStep(const std::string& label, const std::function<bool()>& edit);

    // Forwarders to the host.
    bool initialize();
    /// Why the last `initialize` failed.
    std::string startFailure();
    void shutdown();
    void applyPendingInput();
    void update(float dt);
    void render();
    bool tick(float dt);
    void setMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void resizeWithWidth(float width, float height);
    void setSceneMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void setGameMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void setPreviewMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void clearSceneMetalLayer(const RenderSurfaceLayer* layer);
    void clearGameMetalLayer(const RenderSurfaceLayer* layer);
    void clearPreviewMetalLayer(const RenderSurfaceLayer* layer);
    void resizeSceneWithWidth(float width, float height);
    void resizeGameWithWidth(float width, float height);
    void resizePreviewWithWidth(float width, float height);
    void setGamePresentationFrameRate(float framesPerSecond);
    void handleKeyDown(uint16_t macKeyCode);
    void handleKeyUp(uint16_t macKeyCode);
    void handleTextInput(const std::string& text);
    void handleMouseMoveWithDeltaX(float deltaX, float deltaY);
    void handleMousePositionWithX(float x, float y);
    void handleMouseScrollWithDeltaY(float deltaY);
    void handleMouseButton(int32_t button, bool pressed);
    void handleGamepadStateConnected(bool connected, float leftX, float leftY, float rightX, float rightY,
        float leftTrigger, float rightTrigger, uint32_t buttons, uint32_t glyphStyle);

    // Animation preview and preview audio.
    /// Nothing (no value) clears the preview target.
    void setAnimationPreviewTargetUUID(const std::optional<std::string>& uuidText);
    /// Keys "clipIndex", "time", "playing", "looping", "speed"; missing keys keep the defaults, negative
    /// time and speed become 0. Nothing for a value that is no object.
    void setAnimationPreviewPlaybackState(const nlohmann::json& state);
    /// An editor-only copy of the entity named "<name> Preview", 10000 units above it; its UUID text, or
    /// "" when there is nothing to copy.
    std::string createAnimationPreviewCloneFromUUID(const std::string& uuidText);
    /// Queued: destroys the entity with that UUID in the active scene.
    void destroyAnimationPreviewCloneUUID(const std::string& uuidText);
    /// Plays the file once (volume at least 0, pitch at least 0.01); a relative path goes through the
    /// asset registry. False for an empty path, a missing file or when playback did not start.
    bool playPreviewAudioClip(const std::string& path, float volume, float pitch);
    /// Seconds; 0 for a missing file.
    float getPreviewAudioClipDuration(const std::string& path);

    // Scene files, play mode, projects and debug drawing.
    bool saveSceneAtPath(const std::string& path);
    /// As above, with the writer's reason for a failure in `reason` (`AppleEngineHost::saveSceneAtPath`).
    bool saveSceneReporting(const std::string& path, std::string& reason);
    /// The host's static-lighting layout of the active scene: its ten counts, or {} without a scene.
    nlohmann::json buildSceneStaticLightingLayout();
    bool saveCookedRuntimeSceneAtPath(const std::string& path, bool includeEditorOnly);
    bool loadSceneAtPath(const std::string& path);
    /// As above, with the reader's reason for a failure in `reason` and whether it emptied the scene in
    /// `cleared` (`AppleEngineHost::loadSceneAtPath`).
    bool loadSceneReporting(const std::string& path, std::string& reason, bool& cleared);
    /// The host's static-lighting bake of the active scene: its report, or {} without a scene.
    nlohmann::json bakeSceneStaticLighting();
    /// The host's lightmap bake of the active scene (`AppleEngineHost::bakeSceneStaticLightmaps`).
    nlohmann::json bakeSceneStaticLightmaps();
    /// The host's probe bake of the active scene: "succeeded", "message" and "probeCount", or {} without a
    /// scene.
    nlohmann::json bakeSceneStaticProbes();
    /// The host's cook of a declared project model into a cooked scene; false when it cannot.
    bool cookModelAsset(const std::string& modelIdentifier, const std::string& outputPath);
    void enterPlayMode();
    void exitPlayMode();
    bool isPlaying();
    bool isPaused();
    void setPaused(bool paused);
    float getTimeScale();
    /// Queued; a negative scale becomes 0.
    void setTimeScale(float scale);
    /// 1 the game view, anything else the scene view.
    void setViewMode(int32_t mode);
    /// 0 scene view, 1 game view.
    int32_t getViewMode();
    /// Queued; nothing for no value.
    void setAssetRootPath(const std::optional<std::string>& path);
    /// Creates and opens the project; false for a missing argument.
    bool createProjectAtPath(const std::optional<std::string>& path, const std::optional<std::string>& name);
    /// The failure says why, as `ProjectManager::open` does.
    Result<void> openProjectAtPath(const std::string& path, const nlohmann::json* document = nullptr);
    nlohmann::json getProjectInfo();
    bool cookEnvironmentMap(const std::string& sourcePath, const std::string& outputPath);
    /// The host's static lightmap cook (OpenEXR or Radiance to RGBA16F KTX2) on the caller's thread; needs
    /// no running engine.
    bool cookStaticLightmap(const std::string& sourcePath, const std::string& outputPath);
    /// The active scene's physics-world flag; false without one.
    bool getPhysicsDebugDraw();
    void setPhysicsDebugDraw(bool enabled);
    void setDebugDrawShadowAtlas(bool enabled);
    void setDebugDrawCascades(bool enabled);
    void setDebugDrawPointFrusta(bool enabled);
    /// The renderer's three shadow overlays, after every queued switch; {} without a renderer.
    nlohmann::json getDebugDrawShadowFlags();

    // Entities: creation, import, deletion, duplication. Creation of the primitives and objects is queued.
    bool newSceneNamed(const std::optional<std::string>& name);
    void createCube();
    void createSphere();
    void createPlane();
    void createCylinder();
    void createCone();
    void createTorus();
    void createCapsule();
    void createDirectionalLight();
    void createPointLight();
    void createSpotLight();
    void createDecal();
    void createCamera();
    void createEmpty();
    /// "Sphere", "Capsule" or "Ramp" (exact); anything else a box. Stands at the primary selection and
    /// becomes the only selection. UUID text or "".
    std::string createPhysicsProxyWithShape(const std::optional<std::string>& shape);
    std::string createVisibilityCell();
    std::string createVisibilityPortal();
    bool importModelAtPath(const std::optional<std::string>& path);
    /// Keys "scale" (at least 0.0001), "flipUVs", "onlyLOD0", "mergeStaticMeshes", "preserveNodeHierarchy".
    bool importModelAtPath(const std::optional<std::string>& path, const nlohmann::json& options);
    /// The same, reading the file on the calling thread (up to the import time limit, or until `stop`)
    /// and holding the engine queue only to make the entities. False with the reader's message in
    /// `problem` (empty when the failure has none, such as no scene). Any thread but the engine queue.
    bool importModelAtPath(
        const std::string& path, const nlohmann::json& options, std::string& problem, std::stop_token stop);
    /// Queued; clears the selection even when no string names an entity.
    void deleteEntitiesByUUID(const std::vector<std::string>& uuids);
    /// The copies' UUID texts in order; [] and no history step when nothing resolves.
    nlohmann::json duplicateEntitiesByUUID(const std::vector<std::string>& uuids);

    // Entity list, selection and hierarchy.
    /// The listed entities in scene order; converts to the array of six-key dictionaries.
    std::vector<EntityInfoRow> getAllEntityInfo();
    std::string getSelectedEntityUUID();
    nlohmann::json getAllSelectedEntityUUIDs();
    void setSelectionByUUID(const std::vector<std::string>& uuids);
    void selectEntityByUUID(const std::string& uuid);
    void clearSelection();
    /// Parent absent or "" makes a root; the world position is kept.
    bool setEntityParent(const std::optional<std::string>& child, const std::optional<std::string>& parent);
    bool setEntityName(const std::optional<std::string>& uuid, const std::optional<std::string>& name);
    /// UUID text of a new proxy merging the entities (automatic distances), or "" when nothing merged; one
    /// "Build HLOD" step.
    std::string buildHLODFromSelection(const std::vector<std::string>& uuids);

    // Transforms (rotations in degrees) and viewport mouse (y from the bottom, drawable pixels).
    nlohmann::json getEntityTransformSnapshot(const std::string& uuid);
    /// Refused on the caller's thread unless axis is 0..2, delta finite and kind "position", "rotation"
    /// or "scale".
    void applyTransformDelta(const std::vector<std::string>& uuids, const std::string& kind, int32_t axis,
        float delta);
    nlohmann::json getEntityPositionByUUID(const std::string& uuid);
    nlohmann::json getEntityRotationByUUID(const std::string& uuid);
    nlohmann::json getEntityScaleByUUID(const std::string& uuid);
    /// The absolute setters ignore non-finite values.
    void setEntityPositionByUUID(const std::string& uuid, float x, float y, float z);
    void setEntityRotationByUUID(const std::string& uuid, float x, float y, float z);
    void setEntityScaleByUUID(const std::string& uuid, float x, float y, float z);
    void handleMouseClickAtX(float x, float y, float screenWidth, float screenHeight, bool additive);
    /// Not queued: the host keeps the latest drag until the next frame.
    void handleMouseDragAtX(float x, float y, float screenWidth, float screenHeight);
    void handleMouseUpEvent();

    // Gizmos and ramp-collider fitting.
    void setGizmoMode(int32_t mode);
    void setGizmoSpace(int32_t space);
    void toggleGizmoMode();
    void toggleGizmoSpace();
    void setGizmoSnapEnabled(bool enabled);
    void setColliderGizmoEnabled(bool enabled);
    bool beginRampColliderFit(const std::optional<std::string>& uuid);
    void cancelRampColliderFit();
    int32_t getRampColliderFitStage();

    // Editor history, recovery snapshot and scene camera.
    bool undoEditorTransform();
    bool redoEditorTransform();
    /// "canUndo", "canRedo", "dirty", "mutationSerial", "undoLabel", "redoLabel".
    nlohmann::json getEditorHistoryState();
    void markEditorSceneRecovered();
    /// Serializes on the engine queue, writes atomically on the calling thread.
    bool saveEditorRecoverySnapshotAtPath(
        const std::optional<std::string>& path, const std::optional<std::string>& scenePath);
    float getCameraMoveSpeed();
    void setCameraMoveSpeed(float speed);
    void focusSceneCameraOnEntity(const std::string& uuid);
    bool previewCameraFromEntity(const std::string& uuid);
    nlohmann::json getSceneCameraBasis();

    // Settings dictionaries.
    /// Ten keys; {} without an open project.
    nlohmann::json getProjectSettings();
    /// Queued; changes the keys present and saves the project file.
    void setProjectSettings(const nlohmann::json& settings);
    /// Six groups; the environment group as the renderer holds it (and stored back). {} without a scene.
    nlohmann::json getSceneSettings();
    /// Queued; one "Scene Settings" history step when the document changed, then the settings are applied.
    void setSceneSettings(const nlohmann::json& settings);

    // The inspector's read channel, the component flags and the studio sound banks (none in this build).
    /// Builds one section (docs/commands.md lists them) on the engine queue, inline when called there, and
    /// posts the reply to the main queue (`MainQueue`): the completion runs once, there, never inside this
    /// call. The reply holds "entityUUID" (the argument unchanged), "readMs" and the section's keys; an
    /// unknown section only the first two. A getter that throws or answers an unusable value leaves its key
    /// at the default ({} or []). Any thread.
    /// The editor revision counter: the count `Engine::markEditorSceneDirty` raises on every edit (the
    /// history's "mutationSerial"); 0 without an engine. Engine queue.
    uint64_t editorRevision() const;
    /// The spatial task authored from the active scene for a JSON request text (at most 16,384 UTF-16
    /// units; longer or unreadable text answers the "Task" error), checked against the editor revision.
    /// Copies the text, works on the engine queue and posts the reply to the main queue. Any thread.
    void authorSpatialTask(const std::string& request, std::function<void(nlohmann::json)> completion);
    void readInspectorForEntity(const std::string& uuid, const std::string& section,
        std::function<void(nlohmann::json)> completion);
    /// The 19 component flags of the entity ("light" … "boneAttachment"); {} for "", an unknown UUID or no
    /// active scene.
    nlohmann::json getInspectorSnapshotForEntity(const std::string& uuid);
    /// The event and snapshot paths of the loaded studio banks: none, this build has no studio back end.
    std::vector<std::string> getFMODStudioEventPaths();
    /// Reloads the studio banks, telling every studio-event source of the active scene before and after:
    /// false, there is no studio back end.
    bool reloadFMODStudioBanks();

    // The audio source, reverb zone and decal dictionaries. Getters answer {} without an active scene, the
    // entity or its component; setters first dirty the scene, ignore values of another kind key by key and
    // answer false without an entity (or, for the decal, its decal). Synchronous unless marked queued.
    /// The source's 13 keys ("sourceType" … "rolloff").
    nlohmann::json getAudioSourceInfo(const std::string& uuid);
    /// Adds a default source when the entity has none; "minDistance" is applied before "maxDistance".
    bool setAudioSourceInfo(const std::string& uuid, const nlohmann::json& info);
    /// Queued; one "Remove Audio Source" step when there was one.
    void removeAudioSource(const std::string& uuid);
    /// The zone's 7 keys ("snapshotPath" … "weight").
    nlohmann::json getAudioReverbZoneInfo(const std::string& uuid);
    /// Adds a default zone when the entity has none; "weight" is never written.
    bool setAudioReverbZoneInfo(const std::string& uuid, const nlohmann::json& info);
    /// An "Add Audio Reverb Zone" step when the entity had none; dirties the scene whenever it was found.
    bool addAudioReverbZone(const std::string& uuid);
    /// Queued; a step when there was a zone, and dirties the scene whenever the entity was found.
    void removeAudioReverbZone(const std::string& uuid);
    /// The decal's 9 keys: "color", "opacity", "tiling", "offset", "softness" and the four slot paths
    /// ("albedo", "normal", "orm", "mask"; "" for none or a built-in texture).
    nlohmann::json getDecalInfo(const std::string& uuid);
    /// "color" (3 or 4 numbers; 3 set alpha 1), "opacity" (0..1), "tiling", "offset", "softness" (0..0.49).
    bool setDecalInfo(const std::string& uuid, const nlohmann::json& info);
    /// Loads the file as the path names it into the slot ("albedo" or "texture", "normal", "orm", "mask",
    /// exactly) and stores the path; false, changing nothing, without a texture loader, decal or known slot
    /// or when the file does not load.
    bool loadDecalTexture(const std::string& uuid, const std::string& slot, const std::string& path);
    /// Queued: empties the slot's texture and path; nothing for an unknown slot or a missing decal.
    void clearDecalTexture(const std::string& uuid, const std::string& slot);

    // Add Component: each adds its component in the default state and answers synchronously; false without an
    // active scene or entity. An add that changed the entity is one "Add <component>" step, which dirties the
    // scene; one that changed nothing records nothing.
    /// True; an existing component is kept as it is (so for all the adds below unless said otherwise).
    bool addRigidbody(const std::string& uuid);
    bool addCollider(const std::string& uuid);
    /// A built-in `Health` unless the entity has health (also from a module component).
    bool addHealth(const std::string& uuid);
    /// The project's one "door.lock" type with a doorway; false without one.
    bool addDoor(const std::string& uuid);
    /// The project's one inventory stock type; false without one.
    bool addInventory(const std::string& uuid);
    /// The project's one "interaction.clear" type; false without one.
    bool addInteractionController(const std::string& uuid);
    bool addCharacterController(const std::string& uuid);
    /// The project's one view and one locomotion driver type when missing, then the built-in controller; an
    /// entity with the built-in controller is left as it is.
    bool addFirstPersonController(const std::string& uuid);
    /// The project's one third-person driver type, else the built-in controller; a `CharacterController`
    /// when missing.
    bool addThirdPersonController(const std::string& uuid);
    bool addBoneAttachment(const std::string& uuid);
    bool addAudioSource(const std::string& uuid);
    bool addVolumeEffect(const std::string& uuid);

    // Volume effects (Editor/Bridge/SolvarinEngineBridgeVolumes.cpp). No operation records an undo step.
    /// The effect's dictionary: its settings ("asset" project-relative), "enabled", "time", "playing",
    /// "finished", "error" and, while its asset loads, "duration", "frameCount" and "residentBytes"; {}
    /// without an active scene, the entity or its effect. Loads the asset when its path changed.
    nlohmann::json getVolumeEffect(const std::string& uuid);
    /// Queued: applies the keys present (`ApplyVolumeEffect`'s rules), sanitises and dirties the scene. A
    /// value of the wrong kind, or settings that are no object, log "Volume settings: <reason>": the keys
    /// before it stay applied and the effect is still sanitised and the scene dirtied. Settings holding
    /// text that is not UTF-8 are not applied.
    void setVolumeEffect(const std::string& uuid, const nlohmann::json& settings);
    /// Queued: "play", "resume", "pause", "stop", "seek" (to `seconds`) or "reload", exactly; anything else
    /// does nothing. Nothing is dirtied.
    void controlVolumeEffect(const std::string& uuid, const std::string& action, float seconds);
    /// Queued: removes the entity's effect (if any) and dirties the scene.
    void removeVolumeEffect(const std::string& uuid);
    /// A new entity named after the manifest's stem ("Volume Effect" for ""), with a fire light child when
    /// asked and the asset loads, 3 units in front of the scene camera, as one "Create Volume Effect" step,
    /// made the selection; its UUID text, or "" without an active scene.
    std::string createVolumeEffectAtPath(const std::string& manifestPath, bool fireLight);
    /// Imports a VDB file, a folder of frames or a ".svol" manifest into the open project's assets on the
    /// import queue (`VolumeImporter::importVolume`) and returns its progress at once; cancelling it stops
    /// the import. A manifest is registered as a "volume" asset only while the same assets folder is open.
    /// `completion` runs once, on the main queue, after the progress is complete, with "success",
    /// "manifest" and "error". Any thread but the engine queue.
    std::shared_ptr<BridgeProgress> importVolumeAtPath(const std::string& sourcePath, const nlohmann::json& options,
        std::function<void(nlohmann::json)> completion);

    // Environment lighting. The setters dirty the scene, set the renderer (which applies its own limits) and
    // store the value as passed in the scene settings; none is an undo step (a slider sends one call per
    // value). Loading a map and the reset are one "Set Sky" / "Reset Environment" step each.
    /// 22 keys; the four flags as integers. {} without a renderer.
    nlohmann::json getEnvironmentSettings();
    bool loadEnvironmentMap(const std::string& path);
    void resetEnvironment();
    void setEnvironmentExposure(float value);
    void setEnvironmentIBLIntensity(float value);
    void setEnvironmentSkyIntensity(float value);
    void setEnvironmentAmbientIntensity(float value);
    void setEnvironmentIndirectDiffuseIntensity(float value);
    void setEnvironmentSkyBounceIntensity(float value);
    void setEnvironmentGroundBounceIntensity(float value);
    void setEnvironmentSunBounceIntensity(float value);
    void setEnvironmentAmbientColorWithR(float r, float g, float b);
    void setEnvironmentRotationWithX(float x, float y, float z);
    void setEnvironmentTintWithR(float r, float g, float b);
    void setEnvironmentSaturation(float value);
    void setEnvironmentContrast(float value);
    void setEnvironmentBlur(float value);
    void setEnvironmentSkyboxVisible(bool visible);
    /// The host's render statistics: 85 keys, or {} without a renderer.
    nlohmann::json getRenderStats();

    // Assets: import, meta, import settings and moves, all through the asset registry.
    /// The asset's normalised path in the project, or "".
    std::string importAssetAtPath(const std::optional<std::string>& path, const std::optional<std::string>& type);
    /// A model with the files it names (`AssetDatabase::importModel`): its path in the project, or "" with
    /// the reason in `problem`; `created` lists what the import made, for `discardImportedFiles`.
    std::string importModelAssetAtPath(
        const std::string& path, std::string& problem, std::vector<std::string>& created);
    /// Takes out what a model import made (`AssetDatabase::discardImport`).
    void discardImportedFiles(const std::vector<std::string>& created);
    /// "guid", "type", "model", "texture", "hdri"; registers an unregistered file first. {} on failure.
    nlohmann::json getAssetMetaAtPath(const std::optional<std::string>& path);
    /// Each replaces the whole record: absent keys take the defaults.
    bool updateModelImportSettings(const std::optional<std::string>& guid, const nlohmann::json& settings);
    bool updateTextureImportSettings(const std::optional<std::string>& guid, const nlohmann::json& settings);
    bool updateHdriImportSettings(const std::optional<std::string>& guid, const nlohmann::json& settings);
    bool moveAssetAtPath(
        const std::optional<std::string>& from, const std::optional<std::string>& to, bool overwrite);
    /// Bring the active scene up to date with the asset of that GUID on the engine queue (see
    /// `SceneCommands`); false when nothing was reimported. A reimport that changed the document (a model's
    /// fresh materials) is one "Reimport" step.
    bool reimportModelAsset(const std::string& guid);
    bool reimportTextureAsset(const std::string& guid);
    bool reimportHdriAsset(const std::string& guid);

    // --- Materials, material assets, terrain brushes and foliage (one block; keep others' additions apart) ---
    // Materials of an entity's slots. The single-slot forms edit the selected slot, the "AllMaterials" forms
    // every slot of every renderer; each first makes a shared material private to the entity (copy-on-write).
    // The setters are queued, mark the scene dirty and record no undo step: a slider sends one call per value.
    /// Stores the edited slot when it is below the first renderer's slot count; the completion gets whether
    /// it was stored and runs on `mainQueue` when given, else on the engine queue. Returns at once.
    void selectMaterialSlotForEntity(const std::string& uuid, uint32_t slot,
        std::function<void(bool)> completion = {}, Scheduler* mainQueue = nullptr);
    /// The 47-key material dictionary of the selected slot; {} without a material. Never copies.
    nlohmann::json getMaterialInfoForEntity(const std::string& uuid);
    /// A property outside the inspector's table changes nothing; booleans are set from 0.5 up.
    void setMaterialScalarForEntity(const std::string& uuid, const std::string& property, float value);
    void setMaterialScalarForEntityAllMaterials(const std::string& uuid, const std::string& property, float value);
    /// "albedo" (then the alpha rule) or "emission"; components stored as passed.
    void setMaterialColorForEntity(
        const std::string& uuid, const std::string& property, float r, float g, float b, float a);
    void setMaterialColorForEntityAllMaterials(
        const std::string& uuid, const std::string& property, float r, float g, float b, float a);
    /// True exactly when the file loaded as a texture (also for a slot name that applies nothing).
    bool loadTextureForEntity(const std::string& uuid, const std::string& slot, const std::string& path);
    bool loadTextureForEntityAllMaterials(const std::string& uuid, const std::string& slot, const std::string& path);
    /// Clearing "opacity" takes a cutout material back to transparent or opaque by its alpha.
    void clearTextureForEntity(const std::string& uuid, const std::string& slot);
    void clearTextureForEntityAllMaterials(const std::string& uuid, const std::string& slot);

    // The mesh renderer's dictionary and the selected slot's project shader.
    /// "castsShadows", "receiveShadows", "staticGeometry", "contributeGI", "receiveGI", "lightmapScale",
    /// "lightmapIndex"; {} unless the entity has a mesh renderer and neither a skinned nor an instanced one.
    nlohmann::json getMeshRendererInfo(const std::string& uuid);
    /// Dirties first; the shadow flags, then (when any of its four keys is present) the static-lighting
    /// record: "lightmapScale" limited to 0..16, "staticGeometry" false also dropping the lightmap placement,
    /// maps and sections. False without such a renderer. No undo step.
    bool setMeshRendererInfo(const std::string& uuid, const nlohmann::json& info);
    // The light dictionary: "type", "enabled", "temperatureK", "color", "intensity", "intensityUnit", "range",
    // "falloff", the spot, area and source sizes, the shadow, cascade and fog keys, "cookieIndex", "iesIndex",
    // "contributeToStaticBake", "mobility", "shadowmaskChannel".
    /// {"uuid", "name", "type"} for each entity with a light, in stored order; [] without a scene.
    nlohmann::json listLights();
    /// {} when the entity has no light.
    nlohmann::json getLightInfo(const std::string& uuid);
    /// Dirties first; applies any subset of the keys (a change of type into an area or local type also
    /// turns shadows on and raises sizes, resolution and penumbra). False without such a light. No undo step.
    bool setLightInfo(const std::string& uuid, const nlohmann::json& info);
    /// "select" (a JSON string id, "" for the built-in surface), "parameter" (a number or a list of the
    /// parameter's length) or "texture" (a JSON string path, "" unbinds) on the selected slot's material, as
    /// one "Edit Project Shader" step. The completion gets {"ok", "message"} on the main queue.
    void editProjectShaderForEntity(const std::string& uuid, const std::string& action, const std::string& name,
        const std::string& json, std::function<void(nlohmann::json)> completion);

    // Material assets (`.smat` under the project's "Materials" folder).
    /// The new file's normal path, or "" on failure; never overwrites an existing file.
    std::string createMaterialAssetFromEntity(const std::string& uuid, const std::optional<std::string>& name);
    /// False for a file that cannot be read, is not JSON or not an object; wrong-typed members are skipped.
    /// One "Apply Material" step.
    bool applyMaterialAsset(const std::string& path, const std::string& uuid);
    bool applyMaterialAssetToAllMaterials(const std::string& path, const std::string& uuid);

    // Foliage distances and impostors.
    /// "lodFadeStart", "lodFadeEnd", "billboardStart", "billboardEnd" from the mesh size and the scene camera's
    /// distance; {} when they cannot be computed. Changes nothing.
    nlohmann::json getFoliageAutoLodForEntity(const std::string& uuid);
    /// Bakes an impostor atlas into the (private) material; false for a refused or failed bake, and an atlas
    /// above the device's largest texture side is refused before any material is copied. One "Bake Impostor"
    /// step.
    bool bakeImpostorAtlasForEntity(const std::string& uuid, int32_t rows, int32_t cols, int32_t tileSize);

    // Terrain strokes on plane terrains (`PrimitiveMesh` plane with a mesh renderer). Cursor and view size in
    // drawable pixels, y from the bottom. Mode 1 sculpts, anything else paints the control map; sculpt tool
    // 1 Smooth, 2 Flatten, else Raise. Refused in the game view and in play mode. Each terrain keeps its own
    // undo and redo lists of at most 24 strokes; strokes and their undo and redo dirty the scene but are no
    // step of the editor's history.
    void beginTerrainPaintForEntity(const std::optional<std::string>& uuid, float x, float y, float screenWidth,
        float screenHeight, int32_t mode, int32_t layer, int32_t sculptTool, int32_t sculptResolution, float radius,
        float hardness, float strength, float spacing, int32_t maskPreset, const std::optional<std::string>& maskPath,
        bool autoNormalize, bool invert);
    /// Continues the stroke, or starts one when none matches.
    void updateTerrainPaintForEntity(const std::optional<std::string>& uuid, float x, float y, float screenWidth,
        float screenHeight, int32_t mode, int32_t layer, int32_t sculptTool, int32_t sculptResolution, float radius,
        float hardness, float strength, float spacing, int32_t maskPreset, const std::optional<std::string>& maskPath,
        bool autoNormalize, bool invert);
    /// Queued: uploads the painted map, then commits the stroke (the PNG is written).
    void endTerrainPaint();
    /// Synchronous; false when there is nothing to restore, the history belongs to another map or vertex
    /// count, or in play mode (the view mode does not matter). The PNG is rewritten after a paint undo or redo.
    bool undoTerrainStrokeForEntity(const std::optional<std::string>& uuid, int32_t mode);
    bool redoTerrainStrokeForEntity(const std::optional<std::string>& uuid, int32_t mode);
    /// Engine queue only: commits an open paint stroke (no upload) or ends a sculpt stroke.
    void finishActiveTerrainStrokeInternal();

    // Terrain brush preview: an editor-only "Terrain Brush Preview" decal under the cursor.
    void updateTerrainBrushPreviewForEntity(const std::optional<std::string>& uuid, float x, float y,
        float screenWidth, float screenHeight, int32_t mode, int32_t layer, int32_t sculptTool, float radius,
        float hardness, int32_t maskPreset, const std::optional<std::string>& maskPath);
    /// Queued `clearTerrainBrushPreviewInternal`.
    void clearTerrainBrushPreview();
    /// Engine queue only: destroys the preview entity and forgets the preview state.
    void clearTerrainBrushPreviewInternal();

    // Foliage strokes: copies of a model's hidden template scattered over the plane terrain under the cursor.
    // One stroke is one "Paint Foliage" undo step (none when it placed nothing); every erase stamp is its own
    // "Erase Foliage" step. Refused in the game view and in play mode.
    void beginFoliagePaintForSurface(const std::optional<std::string>& surfaceUUID,
        const std::optional<std::string>& modelPath, float x, float y, float screenWidth, float screenHeight,
        float radius, int32_t instancesPerStamp, float spacing, float minimumScale, float maximumScale,
        float verticalOffset, bool randomYaw, bool alignToNormal, bool erase);
    /// Continues the stroke with the same surface, model and erase flag, else starts one.
    void updateFoliagePaintForSurface(const std::optional<std::string>& surfaceUUID,
        const std::optional<std::string>& modelPath, float x, float y, float screenWidth, float screenHeight,
        float radius, int32_t instancesPerStamp, float spacing, float minimumScale, float maximumScale,
        float verticalOffset, bool randomYaw, bool alignToNormal, bool erase);
    /// Queued: commits (or cancels) the open stroke's "Paint Foliage" step.
    void endFoliagePaint();

    // Scene properties and native components, edited one field at a time as JSON text (at most 16,384
    // UTF-16 units). Each write returns at once, runs on the engine queue as one editor transaction and
    // calls its required completion once with {"ok": bool} and, for a refused property, "message".
    /// One scene setting (group, key) checked against its current value and range; one "Scene Settings" step.
    void applySceneProperty(const std::string& group, const std::string& field, const std::string& json,
        std::function<void(nlohmann::json)> completion);
    /// `action` "add" or "remove" of one of the seven native types; "Add <type>" / "Remove <type>" steps.
    void changeNativeComponentForEntity(const std::string& uuid, const std::string& type,
        const std::string& action, std::function<void(nlohmann::json)> completion);
    /// One entry of the entity's authoring property table ("Entity" or a type name); an "Edit
    /// <component>.<field>" step, none for an equal value.
    void setNativePropertyForEntity(const std::string& uuid, const std::string& component,
        const std::string& field, const std::string& json, std::function<void(nlohmann::json)> completion);
    /// Engine queue: "fields" (component, name, json, minimum, maximum per table entry), "components"
    /// (type, enabled, the transform included) and "addable" (the seven native types); empty arrays for an
    /// entity the active scene lacks.
    nlohmann::json getNativePropertiesForEntity(const std::string& uuid);
    // --- Physics inspector: rigid body, collider, health, character controller, bone attachment ---
    // Getters answer {} without the component; setters mark the scene dirty first, add the component when
    // missing and answer false without a scene, entity or dictionary (no undo step: sliders and text fields
    // send one write per value); removals and the cancel are queued, and each removal is one "Remove
    // <component>" step.
    /// "type", "mass", "linearDamping", "angularDamping", "useGravity", "continuous", "allowSleep".
    nlohmann::json getRigidbodyInfo(const std::string& uuid);
    bool setRigidbodyInfo(const std::string& uuid, const nlohmann::json& info);
    void removeRigidbody(const std::string& uuid);
    /// Fourteen keys; "layer" and "mask" as unsigned 32-bit numbers.
    nlohmann::json getColliderInfo(const std::string& uuid);
    bool setColliderInfo(const std::string& uuid, const nlohmann::json& info);
    /// One "Fit Collider to Mesh" step; false without a collider or a mesh.
    bool fitColliderToMeshBounds(const std::string& uuid);
    void removeCollider(const std::string& uuid);
    /// "max", "current", "destroyOnDeath"; "max" is applied first.
    nlohmann::json getHealthInfo(const std::string& uuid);
    bool setHealthInfo(const std::string& uuid, const nlohmann::json& info);
    /// Removes the component behind the entity's health: a module's whole component when it provides it.
    void removeHealth(const std::string& uuid);
    /// Twenty keys; "collisionMask" with all 32 bits.
    nlohmann::json getCharacterControllerInfo(const std::string& uuid);
    bool setCharacterControllerInfo(const std::string& uuid, const nlohmann::json& info);
    void removeCharacterController(const std::string& uuid);
    /// Ten keys, "editorAuthoring" and "resolvedSource" read only.
    nlohmann::json getBoneAttachmentInfo(const std::string& uuid);
    bool setBoneAttachmentInfo(const std::string& uuid, const nlohmann::json& info);
    void removeBoneAttachment(const std::string& uuid);
    /// Saves the offsets and frees the entity from its bone; false when already authoring or the bone
    /// cannot be placed.
    bool beginBoneAttachmentAuthoring(const std::string& uuid);
    /// The entity's pose relative to the bone becomes the offsets; false (authoring goes on) when the bone
    /// cannot be resolved.
    bool applyBoneAttachmentAuthoring(const std::string& uuid);
    /// Puts the saved offsets back.
    void cancelBoneAttachmentAuthoring(const std::string& uuid);
    /// The first-person controllers' fire events; read on the calling thread.
    uint64_t getFireEventCounter();

    // --- Gameplay inspectors: player and enemy controllers, interaction, inventory, door, project components ---
    // Controllers a project's module drives take the dictionary as module fields; their reads answer the
    // driver's saved fields. Masks cross as unsigned 32-bit numbers; a negative one is stored as 0. Writes
    // record no undo step (a slider sends one write per value); the adds of Add Component are steps.
    /// The built-in controller's 34 keys; {} without it.
    nlohmann::json getFirstPersonControllerInfo(const std::string& uuid);
    /// Dirties first; view and locomotion keys go to the project's drivers when present (a missing part is
    /// made from the dictionary), footsteps to the built-in controller. False without a scene, entity or
    /// dictionary, or when a driver refuses.
    bool setFirstPersonControllerInfo(const std::string& uuid, const nlohmann::json& info);
    /// Queued: requests the removal of the view driver, the locomotion driver and the built-in controller.
    void removeFirstPersonController(const std::string& uuid);
    /// A driver's saved fields, else the built-in controller's 31 keys; {} without either.
    nlohmann::json getThirdPersonControllerInfo(const std::string& uuid);
    /// Dirties first; a driver takes the dictionary as module fields, else the built-in controller (added
    /// with a character controller when missing, or the project's one driver type made from it).
    bool setThirdPersonControllerInfo(const std::string& uuid, const nlohmann::json& info);
    /// Queued: the driver's removal is requested; an unbound built-in controller is removed at once.
    void removeThirdPersonController(const std::string& uuid);
    /// An actor driver's saved fields, else the creature's 15 keys; {} without either.
    nlohmann::json getEnemyControllerInfo(const std::string& uuid);
    /// The entity's own creature takes the 15 keys (with a character controller and health added when
    /// missing); a driver takes them as fields; without either, the project's one actor driver type is
    /// added from them. Dirties only on success.
    bool setEnemyControllerInfo(const std::string& uuid, const nlohmann::json& info);
    /// True when the entity has a creature controller afterwards: never a built-in one, only the project's
    /// actor driver (with a character controller and health when missing). One "Add Enemy Controller" step.
    bool addEnemyController(const std::string& uuid);
    /// Queued: removes the actor driver, else the entity's own creature; its companions stay.
    void removeEnemyController(const std::string& uuid);
    /// {"items": {id: count}}; {} without an inventory.
    nlohmann::json getInventoryInfo(const std::string& uuid);
    /// Dirties first; adds the project's inventory stock when missing; "items" (a dictionary) replaces the
    /// whole inventory, a count below 1 leaving the item out.
    bool setInventoryInfo(const std::string& uuid, const nlohmann::json& info);
    /// Queued: removes the inventory stock component (a journal added with it stays).
    void removeInventory(const std::string& uuid);
    /// The interaction driver's saved fields with "prompt" and, when the module reads it as text,
    /// "lastMessage"; {} without exactly one driver.
    nlohmann::json getInteractionControllerInfo(const std::string& uuid);
    /// The six keys ("maxDistance" and "proximityRadius" at least 0.1, "sphereRadius" at least 0) applied
    /// to the driver, made when missing; dirties after an accepted apply.
    bool setInteractionControllerInfo(const std::string& uuid, const nlohmann::json& info);
    /// Queued: removes the interaction driver and dirties.
    void removeInteractionController(const std::string& uuid);
    /// The door's saved fields and "doorTargetResolved", "doorTargetName", "doorTargetIsComponentOwner",
    /// "state", "openFraction", "locked"; {} without a door.
    nlohmann::json getDoorInfo(const std::string& uuid);
    /// Dirties first; the keys that are the door's fields go to it unchanged (a door made for the write
    /// is taken away again when the write is refused).
    bool setDoorInfo(const std::string& uuid, const nlohmann::json& info);
    /// Queued: removes the door and dirties.
    void removeDoor(const std::string& uuid);
    /// {"attached": component records, "catalog": type records}; {} without a scene or entity.
    nlohmann::json getProjectComponents(const std::string& uuid);
    /// False when the entity has the type already or the module refuses it.
    bool addProjectComponent(const std::string& uuid, const std::string& type);
    /// Requests the removal, carried out at the scene's next flush; false when none is found or the request
    /// is refused (one already pending).
    bool removeProjectComponent(const std::string& uuid, const std::string& type);
    /// Parses the JSON text and writes it to the editable field; false for text that does not parse, a
    /// field that is not editable, or a value the field or the module refuses.
    bool setProjectComponentField(
        const std::string& uuid, const std::string& type, const std::string& field, const std::string& json);

    // Animated characters. The rig of an entity is the animator on it or up its parent chain and the skinned
    // renderers that animator drives (else the entity's own subtree's); the primary renderer is the first.
    // Synchronous; none opens a step.
    /// Clip names, playback, clip sources and root motion of the primary renderer, with the animator's
    /// states, parameters and blend duration when there is one; {} without a rig.
    nlohmann::json getSkinnedMeshInfo(const std::string& uuid);
    /// Dirties first. Any of "clipIndex", "playing", "looping", "speed", "time", "stateIndex",
    /// "blendDuration"; with an animator "stateIndex" wins over "clipIndex". False without a rig.
    bool setSkinnedMeshInfo(const std::string& uuid, const nlohmann::json& info);
    /// Imports the model's clips for every renderer with a skeleton; new clips get animator states. False
    /// when no renderer gained a source (a skeleton that does not match the file yields nothing).
    bool addAnimationSource(const std::string& uuid, const std::string& path);
    /// Removes the source from every renderer; states of its clips get clip -1 and later ones move down.
    bool removeAnimationSource(const std::string& uuid, int32_t index);
    /// Dirties first; the animator on the entity itself. Adds or retypes the parameter and writes the value
    /// (a number or boolean) into the slot of `type` ("Int", "Bool", "Trigger", else Float).
    bool setAnimatorParameter(
        const std::string& uuid, const std::string& name, const std::string& type, const nlohmann::json& value);
    /// Raises the flag of the first parameter of that name, whatever its type.
    bool fireAnimatorTrigger(const std::string& uuid, const std::string& name);
    /// Dirties first; the entity's own animator, else every renderer below it (reference pose re-taken).
    bool setAnimatorRootMotion(const std::string& uuid, bool enabled, bool applyPosition, bool applyRotation);
    /// "parameters", "states", "blendTrees", "transitions" of the rig's animator (the entity's own, else the
    /// nearest up its parent chain, so a skinned child names its rig); {} without one.
    nlohmann::json getAnimatorGraph(const std::string& uuid);
    /// Dirties first; the same animator. Each present list replaces the animator's (a list holding anything but dictionaries
    /// is refused and that list kept). False without an animator or for a graph that is no dictionary.
    bool setAnimatorGraph(const std::string& uuid, const nlohmann::json& graph);
    /// The clip's events in stored order; [] for no rig or clip.
    nlohmann::json getAnimationEvents(const std::string& uuid, int32_t clipIndex);
    /// Dirties first; replaces the clip's events by the named entries (others skipped). False for no clip.
    bool setAnimationEvents(const std::string& uuid, int32_t clipIndex, const nlohmann::json& events);
    /// Drains the events the entity's animator fired since the last poll, oldest first.
    nlohmann::json pollAnimatorEvents(const std::string& uuid);
    /// UUID text of the entity whose animator the animation reads find for `uuid` (itself or its nearest
    /// ancestor); empty when there is none.
    std::string rigAnimatorEntityUUID(const std::string& uuid);
    /// One {"index", "name", "duration"} per clip slot.
    nlohmann::json getAnimationClipsInfo(const std::string& uuid);
    /// {"bones": [{"index", "name", "parent"}], "rootIndex"}; {} without a renderer or skeleton.
    nlohmann::json getSkeletonInfo(const std::string& uuid);
    /// The entity's own IK constraint with its 14 keys; {} without one.
    nlohmann::json getIKConstraintInfo(const std::string& uuid);
    /// Dirties first; adds a constraint when the entity has none (also for {}), then applies the keys
    /// present (weights clamped to [0, 1], position arrays of fewer than 3 numbers ignored, each bone key
    /// re-resolving the chains). False for no entity or a value that is no dictionary.
    bool setIKConstraintInfo(const std::string& uuid, const nlohmann::json& info);
    /// The first chain's target entity, reused when its name marks it as a hand target, else created
    /// where the target point is (a child of the held item at the offset when the chain follows one);
    /// "" when the entity or its constraint is missing.
    std::string beginIKTargetAuthoring(const std::string& uuid);
    /// The right chain's target entity, reused when it exists, else created at the hand bone of the
    /// visual that holds the weapon's bone attachment; "" (creating nothing) without such a visual.
    std::string beginRightHandPoseAuthoring(const std::string& uuid);

private:
    SolvarinEngineBridge();

    void createPrimitive(const char* label, const char* name, Entity* (*command)(Scene*, const std::string&));
    /// An empty entity at the primary selection, furnished, then made the only selection; "" on failure.
    std::string createSelectedPlacedEntity(
        const std::string& name, const std::function<void(Entity*, Entity*)>& furnish);
    void setEnvironmentField(std::function<void(EnvironmentLighting&)> apply,
        std::function<void(SceneEnvironmentSettings&)> store);
    void setEntityTransformField(const std::string& uuid, const char* label, Math::Vector3 value,
        void (*apply)(Transform&, const Math::Vector3&));

    // Materials, terrain and foliage (one block).
    /// Queued: marks the scene dirty, makes the selected slot's material private and edits it.
    void editSelectedMaterial(const std::string& uuid, std::function<void(Material&)> edit);
    /// Queued: marks the scene dirty, makes the entity's shared materials private and edits every slot.
    void editAllMaterials(const std::string& uuid, std::function<void(Material&)> edit);
    bool applyMaterialAssetToEntity(const std::string& path, const std::string& uuid, bool allSlots);
    struct TerrainState;
    /// The stroke, history, mask-cache, preview and foliage state; engine queue only.
    TerrainState& terrain();
    void terrainStroke(bool begin, const std::optional<std::string>& uuid, float x, float y, float screenWidth,
        float screenHeight, int32_t mode, int32_t layer, int32_t sculptTool, int32_t sculptResolution, float radius,
        float hardness, float strength, float spacing, int32_t maskPreset, const std::optional<std::string>& maskPath,
        bool autoNormalize, bool invert);
    /// The cursor and brush values of one foliage call.
    struct FoliageStamp {
        float x, y, screenWidth, screenHeight, radius;
        int32_t instancesPerStamp;
        float spacing, minimumScale, maximumScale, verticalOffset;
        bool randomYaw, alignToNormal, erase;
    };
    void foliageStroke(bool begin, const std::optional<std::string>& surfaceUUID,
        const std::optional<std::string>& modelPath, const FoliageStamp& stamp);
    void ApplyFoliageStamp(const FoliageStamp& stamp);
    /// Commits the stroke's instances as one step (or cancels an empty one) and resets the stroke.
    void FinishFoliageStroke();
    /// Engine queue: finishes the open terrain stroke, then removes the brush preview.
    void finishTerrainWork();
    bool terrainHistoryStep(const std::optional<std::string>& uuid, int32_t mode, bool undo);

    Engine* m_engine = nullptr;
    std::shared_ptr<TerrainState> m_terrain;

    /// Hands a reply to its completion, once, on the main queue (never inside the call).
    static void completeOnMainQueue(const std::function<void(nlohmann::json)>& completion, nlohmann::json reply);
    /// The editor scene's dirty mark, when the bridge holds an engine.
    void markSceneDirty();
};

} // namespace Solvarin
