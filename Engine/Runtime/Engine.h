#pragma once

#include "Core/JobSystem.h"
#include "Core/Math/Vector2.h"
#include "Core/Math/Vector3.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Camera;
class Entity;
class GizmoSystem;
class Renderer;
class RenderSurfaceLayer;
class RuntimeUISystem;
class Scene;
class SelectionSystem;
class GpuMemorySnapshot;
enum class GizmoMode : int32_t;
enum class GizmoSpace : int32_t;

/// The process-wide engine: start-up, the frame loop, the render surfaces and
/// shut-down. Hosts drive it once per displayed frame with `update` then
/// `render`. Every operation runs on the scene execution thread, one call at a
/// time; nothing here takes a lock.
class Engine {
public:
    /// One drawable surface (scene view, game view or animation preview).
    struct RenderSurface {
        /// Kept alive while attached; null when none.
        std::shared_ptr<RenderSurfaceLayer> layer;
        /// Drawable size in pixels; zeroed whenever the layer is detached.
        float width = 0.0f;
        float height = 0.0f;
        /// Layer set and both sides above 0.
        bool isReady() const { return layer && width > 0.0f && height > 0.0f; }
    };

    /// What an editor history entry restores.
    enum class EditorHistoryKind : int32_t { Scene = 0, Transform = 1, EntityCreate = 2, EntityDelete = 3 };

    /// Local pose of one entity as the history records it.
    struct EditorTransformSnapshot {
        float position[3] = {0.0f, 0.0f, 0.0f};
        /// x, y, z, w.
        float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float scale[3] = {1.0f, 1.0f, 1.0f};
    };

    /// Where a deleted entity stood: its place in the scene order and among its parent's children.
    struct EditorEntityPlace {
        std::string uuid;
        size_t sceneIndex = 0;
        size_t childIndex = 0;
    };

    /// One undoable editor action. Move-only: scene snapshots can be large.
    struct EditorHistoryEntry {
        EditorHistoryKind kind = EditorHistoryKind::Scene;
        std::string label;
        std::string sceneBefore;
        std::string sceneAfter;
        std::string entitySubtrees;
        std::vector<std::string> rootEntityUuids;
        /// A delete's entities in scene order, so that its undo puts each back where it stood.
        std::vector<EditorEntityPlace> entityPlaces;
        std::vector<std::string> selectionBefore;
        std::vector<std::string> selectionAfter;
        std::string entityUuid;
        EditorTransformSnapshot transformBefore;
        EditorTransformSnapshot transformAfter;
        uint64_t revisionBefore = 0;
        uint64_t revisionAfter = 0;

        EditorHistoryEntry() = default;
        EditorHistoryEntry(EditorHistoryEntry&&) = default;
        EditorHistoryEntry& operator=(EditorHistoryEntry&&) = default;
        ~EditorHistoryEntry() = default;
        EditorHistoryEntry(const EditorHistoryEntry&) = delete;
        EditorHistoryEntry& operator=(const EditorHistoryEntry&) = delete;

        /// Bytes the history limit counts: the documents and the UUID texts.
        uint64_t byteMeasure() const;
    };

    /// Undo list limits, enforced after every push.
    static constexpr size_t kMaxEditorHistoryEntries = 128;
    static constexpr uint64_t kMaxEditorHistoryBytes = 268435456;

    /// Clip and time the animation preview shows; `playing` and `speed` are kept for the host only.
    struct AnimationPreviewPlaybackState {
        int32_t clipIndex = 0;
        float time = 0.0f;
        bool playing = false;
        bool looping = true;
        float speed = 1.0f;
    };

    /// Frame-timing constants and state of the loop.
    struct FrameTiming {
        float maxDeltaTime = 0.1f;
        int32_t maxFixedSteps = 8;
        float maxAccumulatedSteps = 4.0f;
        float deltaSmoothing = 0.0f;
        float fixedAccumulator = 0.0f;
        float smoothedDeltaTime = 0.0f;
        bool lastPlaying = false;
    };

    /// The engine, constructed on first use. Not synchronised: the first call
    /// must come from one thread.
    static Engine& getInstance();
    /// Shuts down and clears the singleton.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// Same as `initialize(nullptr, false)`.
    bool initialize();
    /// Starts the renderer, runtime UI and audio (unless headless or
    /// SOLVARIN_HEADLESS_STATIC_LIGHTING), the default scene and the job pools.
    /// True on success and when already initialised; false when a part cannot start (the renderer, a
    /// thread), with the reason in `startFailure` and nothing of the start left behind.
    bool initialize(const char* shaderLibraryPath, bool headless);
    /// Why the last `initialize` failed; empty after one that succeeded.
    const std::string& startFailure() const { return m_startFailure; }
    /// Stops everything in order; nothing when not initialised.
    void shutdown();
    bool isInitialized() const { return m_initialized; }

    /// One frame of simulation; dt is the host's measured frame time in seconds.
    void update(float dt);
    /// Draws the ready surfaces.
    void render();

    // Surfaces.
    void setSceneMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void setGameMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void setPreviewMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    /// Detach only when `layer` is the attached one.
    void clearSceneMetalLayer(const RenderSurfaceLayer* layer);
    void clearGameMetalLayer(const RenderSurfaceLayer* layer);
    void clearPreviewMetalLayer(const RenderSurfaceLayer* layer);
    void resizeScene(float width, float height);
    void resizeGame(float width, float height);
    void resizePreview(float width, float height);
    /// Layer bookkeeping without the render-target switch.
    void assignRenderSurfaceLayer(RenderSurface& surface, std::shared_ptr<RenderSurfaceLayer> layer);
    void clearRenderSurfaceLayer(RenderSurface& surface, const RenderSurfaceLayer* layer);
    const RenderSurface& getSceneSurface() const { return m_sceneSurface; }
    const RenderSurface& getGameSurface() const { return m_gameSurface; }
    const RenderSurface& getPreviewSurface() const { return m_previewSurface; }
    /// Presentation interval 1/fps (0 = unpaced for fps <= 0); nothing without a renderer.
    void setGamePresentationFrameRate(double framesPerSecond);

    // Runtime scene loads and module services.
    /// The runtime UI's preparation for a scene load; false without UI or renderer.
    bool prepareRuntimeSceneLoad();
    /// The runtime UI's end of a scene load: the renderer's texture-quality preload ends.
    void finishRuntimeSceneLoad();
    /// Leaves the runtime debug camera and drops the UI's scene pointers.
    void releaseRuntimeSceneReferences();
    void stopRuntimeCinematicCamera();
    /// Zero snapshot without a runtime UI.
    void collectRuntimeGpuMemory(GpuMemorySnapshot& snapshot) const;

    // Owned parts.
    /// Null before the first `initialize`.
    Renderer* getRenderer() const { return m_renderer.get(); }
    /// Null when headless or before `initialize`.
    RuntimeUISystem* getRuntimeUI() const { return m_runtimeUI.get(); }
    GizmoSystem* getGizmoSystem() const { return m_gizmoSystem.get(); }
    SelectionSystem* getSelectionSystem() const { return m_selectionSystem.get(); }
    JobSystem& getJobSystem() { return m_jobSystem; }
    /// One worker: jobs run one after another in submission order.
    JobSystem& getSerialJobSystem() { return m_serialJobSystem; }
    const FrameTiming& getFrameTiming() const { return m_timing; }
    GizmoMode getGizmoMode() const { return m_gizmoMode; }
    GizmoSpace getGizmoSpace() const { return m_gizmoSpace; }
    bool isRuntimeDebugCameraActive() const { return m_runtimeDebugCameraActive; }

    // Editor history. Every begin refuses silently (the open transaction stays)
    // while playing or, except for transforms, without an active scene; a
    // commit of another kind than the open one returns false and leaves it open.
    /// Closes the transaction, empties both lists, zeroes the counters, cancels
    /// the ramp fit and clears the gizmo's own history. The scene counts as clean.
    void resetEditorHistory();
    void beginEditorSceneTransaction(const std::string& label);
    /// True when the scene document changed and an entry was pushed.
    bool commitEditorSceneTransaction();
    void beginEditorTransformTransaction(Entity* entity, const std::string& label);
    /// False for another entity than the one it was opened for, or no change.
    bool commitEditorTransformTransaction(Entity* entity);
    void beginEditorEntityCreateTransaction(const std::string& label);
    /// Records the subtrees of the created entities (nulls skipped).
    bool commitEditorEntityCreateTransaction(const std::vector<Entity*>& entities);
    /// Snapshots the entities about to be deleted; the caller deletes them before committing.
    void beginEditorEntityDeleteTransaction(const std::vector<Entity*>& entities, const std::string& label);
    /// True when every recorded root is gone from the scene.
    bool commitEditorEntityDeleteTransaction();
    void cancelEditorTransaction();
    /// Reverts the newest entry that still applies, dropping those that do not.
    /// False while playing, and when nothing could be undone.
    bool undoEditorAction();
    /// Mirror of `undoEditorAction` over the redo list.
    bool redoEditorAction();
    /// Empty when the list is empty.
    const std::string& getUndoEditorActionLabel() const;
    const std::string& getRedoEditorActionLabel() const;
    void markEditorSceneSaved();
    /// Records a change made outside any transaction; repeated marks count once.
    void markEditorSceneDirty();
    bool canUndoEditorAction() const { return !m_undoStack.empty(); }
    bool canRedoEditorAction() const { return !m_redoStack.empty(); }
    bool isEditorSceneDirty() const { return m_editorRevision != m_savedEditorRevision; }
    uint64_t getEditorMutationSerial() const { return m_editorMutationSerial; }
    bool isEditorTransactionOpen() const { return m_editorTransactionOpen; }
    uint64_t getEditorRevision() const { return m_editorRevision; }
    uint64_t getEditorHistoryBytes() const { return m_editorHistoryBytes; }
    /// Oldest first; the last is what undo reverts.
    const std::deque<EditorHistoryEntry>& getEditorUndoEntries() const { return m_undoStack; }
    /// The last is what redo re-applies.
    const std::deque<EditorHistoryEntry>& getEditorRedoEntries() const { return m_redoStack; }

    /// UUID texts of the current selection, nulls skipped.
    static std::vector<std::string> captureEditorSelection();
    /// Selects the entities of `scene` with these UUID texts; unknown texts are skipped.
    static void restoreEditorSelection(Scene* scene, const std::vector<std::string>& uuids);
    /// Defaults for null or an entity without a transform.
    static EditorTransformSnapshot captureEditorTransform(Entity* entity);
    /// Exact float equality of all ten values (NaN never equal).
    static bool editorTransformsEqual(const EditorTransformSnapshot& a, const EditorTransformSnapshot& b);
    /// The entities none of whose ancestors is in the list, in input order,
    /// without repeats; nulls and entities without a transform are left out.
    static std::vector<Entity*> normalizeEditorEntityRoots(const std::vector<Entity*>& entities);

    // Animation preview.
    /// UUID text of the entity the preview shows; empty switches the preview off. A different text
    /// makes the preview rebuild its copy of the scene.
    void setAnimationPreviewTargetUUID(const std::string& uuidText);
    const std::string& getAnimationPreviewTargetUUID() const { return m_animationPreviewTargetUuid; }
    /// Stored as a whole.
    void setAnimationPreviewPlaybackState(const AnimationPreviewPlaybackState& state)
    {
        m_animationPreviewPlayback = state;
    }
    const AnimationPreviewPlaybackState& getAnimationPreviewPlaybackState() const
    {
        return m_animationPreviewPlayback;
    }
    bool isAnimationPreviewRebuildNeeded() const { return m_animationPreviewRebuildNeeded; }
    /// The private copy of `source` pruned to the target's ancestors and subtree, with the preview
    /// light; rebuilt only when the target or the source scene changed or the last build failed.
    /// Also removes stray editor-only "Animation Preview Camera" entities from `source`. Null for a
    /// null source, no target, a source that does not copy or a target missing from the copy.
    Scene* ensureAnimationPreviewScene(Scene* source);
    /// The scene's editor-only "Animation Preview Camera", created when missing; null for null.
    Entity* ensureAnimationPreviewCameraEntity(Scene* scene);
    Camera* ensureAnimationPreviewCamera(Scene* scene);
    /// The preview target in `scene`, or null.
    Entity* resolveAnimationPreviewTarget(Scene* scene);
    /// Poses the target's skinned renderers at the playback state's clip and time, switching off the
    /// first animator of its subtree.
    void applyAnimationPreviewPlayback(Entity* target);
    /// Places the camera behind, beside and above the target, looking at a point above its centre,
    /// far enough for its bounds to fill the view.
    void frameAnimationPreviewCamera(Camera* camera, Entity* target);
    /// The preview scene; null before the first successful request.
    Scene* getAnimationPreviewScene() const { return m_animationPreviewScene.get(); }

    // Host input. Keys arrive as macOS virtual key codes, the engine's host key codes.
    void handleTextInput(const std::string& text);
    void handleKeyDown(unsigned short macKeyCode);
    void handleKeyUp(unsigned short macKeyCode);
    /// Adds to the mouse delta accumulated this frame.
    void handleMouseMove(float dx, float dy);
    void handleMousePosition(float x, float y);
    /// Replaces the scroll delta.
    void handleMouseScroll(float delta);
    /// Buttons 0 to 2; others are ignored.
    void handleMouseButton(int button, bool pressed);
    /// Scene-view press (x from the left, y from the bottom, in view units):
    /// the armed ramp fit, else a gizmo grab, else picking. Only in the scene
    /// view in edit mode with an active scene and a main camera.
    void handleMouseClick(float x, float y, float width, float height, bool additive);
    /// Scene-view drag of the grabbed gizmo handle.
    void handleMouseDrag(float x, float y, float width, float height);
    /// Ends the gizmo drag and commits its transaction; otherwise discards the open transaction.
    void handleMouseUp();
    /// Arms the two-click fit of the entity's ramp collider; false for null,
    /// while playing, or without a ramp collider.
    bool beginRampColliderFit(Entity* entity);
    void cancelRampColliderFit();
    /// 0 idle, 1 waiting for the first endpoint, 2 for the second.
    int getRampColliderFitStage() const { return m_rampFitStage; }
    void setGizmoMode(GizmoMode mode);
    void setGizmoSpace(GizmoSpace space);
    void setGizmoSnapEnabled(bool enabled);
    void setColliderGizmoEnabled(bool enabled);
    /// Translate, rotate, scale, translate; a value outside them stays.
    void toggleGizmoMode();
    /// World to local; anything else to world.
    void toggleGizmoSpace();
    bool isViewportMouseDown() const { return m_viewportMouseDown; }
    Math::Vector2 getLastViewportMousePosition() const { return m_lastViewportMousePosition; }

private:
    friend struct EngineHistoryAccess;
    Engine();

    /// The override when valid, else the preferred game camera of the active scene.
    Camera* gameCamera() const;
    void prepareSurface(RenderSurface& surface, int32_t pool, bool grid);
    /// F4 in play mode toggles a transient free camera that takes over as the game camera; while it
    /// is on, [ and ] halve and double its speed and Z and X narrow and widen its field of view. Runs
    /// after the scene manager's begin-frame step; a replaced scene drops the state without restoring.
    void updateRuntimeDebugCamera(Scene* scene);
    /// Destroys the free camera and re-enables the controllers it switched off, restoring the game
    /// camera; prints "Disabled" even when inactive.
    void leaveRuntimeDebugCamera();
    /// Creates the free camera at the game camera's pose; nothing outside play mode, under a modal UI
    /// or without a game camera.
    void enterRuntimeDebugCamera(Scene* scene);
    void clearRuntimeDebugCameraState();
    void releaseSurface(RenderSurface& surface);
    /// Renders the preview scene into the preview surface when the target is found in it.
    void renderAnimationPreview(Scene* activeScene);
    void pushEditorHistoryEntry(EditorHistoryEntry entry);
    bool applyEditorHistoryEntry(const EditorHistoryEntry& entry, bool undo);
    /// Applies the top entry of `from` (dropping stale ones) and moves it onto `to`; false when none applied.
    bool stepEditorHistory(std::deque<EditorHistoryEntry>& from, std::deque<EditorHistoryEntry>& to, bool undo);
    /// Closes the open transaction and resets the pending entry.
    void discardEditorTransaction();
    /// Second click of the ramp fit, with F the stored first endpoint.
    void fitRampCollider(Entity* entity, const Math::Vector3& hitPoint);

    static Engine* s_instance;

    /// The parts of `initialize` after its banner; false or a throw when one cannot start.
    bool start(const char* shaderLibraryPath, bool headless);
    /// Stops whatever is running, in order; safe on a partial start.
    void tearDown();

    std::unique_ptr<Renderer> m_renderer;
    std::unique_ptr<RuntimeUISystem> m_runtimeUI;
    bool m_initialized = false;
    std::string m_startFailure;
    std::unique_ptr<SelectionSystem> m_selectionSystem;
    std::unique_ptr<GizmoSystem> m_gizmoSystem;
    GizmoMode m_gizmoMode;
    GizmoSpace m_gizmoSpace;
    RenderSurface m_sceneSurface;
    RenderSurface m_gameSurface;
    RenderSurface m_previewSurface;
    JobSystem m_jobSystem;
    JobSystem m_serialJobSystem;
    FrameTiming m_timing;
    bool m_runtimeDebugCameraActive = false;
    /// The scene the debug camera was entered in; not owned, null while inactive.
    Scene* m_runtimeDebugCameraScene = nullptr;
    /// UUID text of the entity whose camera was the game camera at entry.
    std::string m_runtimeDebugRestoreCameraUuid;
    /// A runtime camera override was set at entry.
    bool m_runtimeDebugRestoreAsOverride = false;
    /// UUID texts of the entities whose controllers the debug camera switched off.
    std::vector<std::string> m_runtimeDebugDisabledFirstPerson;
    std::vector<std::string> m_runtimeDebugDisabledThirdPerson;

    bool m_editorTransactionOpen = false;
    EditorHistoryEntry m_pendingEditorEntry;
    std::deque<EditorHistoryEntry> m_undoStack;
    std::deque<EditorHistoryEntry> m_redoStack;
    uint64_t m_editorRevisionCounter = 0;
    uint64_t m_editorRevision = 0;
    uint64_t m_savedEditorRevision = 0;
    uint64_t m_editorMutationSerial = 0;
    uint64_t m_editorHistoryBytes = 0;

    std::string m_animationPreviewTargetUuid;
    AnimationPreviewPlaybackState m_animationPreviewPlayback;
    bool m_animationPreviewRebuildNeeded = true;
    std::unique_ptr<Scene> m_animationPreviewScene;
    /// The scene the preview was last built from; not owned.
    Scene* m_animationPreviewSource = nullptr;

    bool m_viewportMouseDown = false;
    Math::Vector2 m_lastViewportMousePosition {0.0f, 0.0f};
    std::string m_rampFitEntityUuid;
    int32_t m_rampFitStage = 0;
    Math::Vector3 m_rampFitFirstPoint {0.0f, 0.0f, 0.0f};
};

} // namespace Solvarin
