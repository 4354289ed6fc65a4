#pragma once

#include "Core/UUID.h"

#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class AudioSystem;
class Camera;
class Light;
class Scene;

/// Process-wide owner of all scenes: the active scene, the edited scene and its
/// play copy, the runtime camera override, play, pause and time scale, the view
/// mode and the selection kept across play mode. Scene execution thread only.
class SceneManager {
public:
    /// Scene view with the editor camera, or the game view.
    enum class ViewMode : int32_t { Scene = 0, Game = 1 };

    /// The one instance (function-local static).
    static SceneManager& getInstance();
    /// Destroys the remaining scenes, last created first.
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    /// Creates a scene; when it is the only one it becomes the active one.
    Scene* createScene(const std::string& name);
    /// Destroys a scene owned here; clears the active, edit and play pointers
    /// that name it. A scene not in the list is not destroyed.
    void destroyScene(Scene* scene);
    /// Deactivates the old active scene, activates and applies the settings of
    /// the new one (null allowed), then picks the main camera and light.
    void setActiveScene(Scene* scene);
    /// Makes `scene` active and destroys the previously active one; while
    /// playing the scene becomes the play scene and starts at once.
    void replaceActiveRuntimeScene(Scene* scene);
    /// Back to the initial state except view mode, time scale and selection.
    void destroyAllScenes();

    Scene* getActiveScene() const { return m_activeScene; }
    Scene* getEditScene() const { return m_editScene; }
    Scene* getPlayScene() const { return m_playScene; }
    const std::vector<std::unique_ptr<Scene>>& getScenes() const { return m_scenes; }
    /// First scene with that name, or null.
    Scene* getSceneByName(const std::string& name) const;
    Scene* getSceneByUUID(UUID uuid) const;

    // Cameras and lights.
    /// Gives the scene an editor camera (marking an existing one editor-only,
    /// enabled and controllable, or creating "Editor Camera").
    void ensureEditorCamera(Scene* scene);
    /// First eligible camera of the preferred kind, else the first of the other kind.
    Camera* findPreferredCamera(Scene* scene, bool preferEditor) const;
    /// Light of the first hierarchy-active entity with a directional light.
    Light* findFirstMainLight(Scene* scene) const;
    Camera* getSceneCamera() const;
    /// The runtime camera override when valid, else the preferred game camera.
    Camera* getGameCamera() const;
    /// Valid: eligible and on an entity of the active scene.
    bool isRuntimeCameraOverrideValid() const;
    /// Eligible: live, not pending destruction, active in hierarchy, enabled, not pending removal.
    static bool isCameraEligible(const Camera* camera);
    void setRuntimeCameraOverride(Camera* camera);
    Camera* getRuntimeCameraOverride() const { return m_runtimeCameraOverride; }
    /// Called when a camera is destroyed: clears the override when it names it
    /// and then, with `chooseReplacement` in the game view, makes the preferred
    /// game camera of the active scene the main one.
    static void cameraDestroyed(const Camera* camera, bool chooseReplacement);

    /// First step of every engine frame: the frame-start hook (module requests),
    /// main camera, scene begin-frame.
    void beginFrame();
    /// Places the audio listener at the camera entity's world position, facing
    /// its world forward with its world up; null (or a camera without an entity
    /// or transform) leaves the listener.
    static void updateAudioListener(AudioSystem& audio, const Camera* camera);

    // Hooks of the floors above, installed once when their code loads; a null
    // hook does nothing.
    using Hook = void (*)();
    /// Runs first in `beginFrame`; the module host delivers its queued saves and scene loads here.
    static void setFrameStartHook(Hook hook);
    /// Runs when play mode starts, before the play scene becomes active; gameplay resets its run state here.
    static void setPlayStartHook(Hook hook);

    // Play mode.
    /// Plays a copy of the active scene ("<name> (Play)"), or the scene itself
    /// with SOLVARIN_DIRECT_RUNTIME_PLAY. Refused when the copy cannot be made.
    void enterPlayMode();
    /// Back to the edited scene (the copy is destroyed) and its selection.
    void exitPlayMode();
    /// Selects the entities of `scene` with those UUIDs, in order; empty when none.
    void applySelectionForScene(Scene* scene, const std::vector<UUID>& uuids);
    const std::vector<UUID>& getSavedSelection() const { return m_savedSelection; }

    bool isPlaying() const { return m_playing; }
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    float getTimeScale() const { return m_timeScale; }
    /// Negative and NaN become 0.
    void setTimeScale(float scale);
    ViewMode getViewMode() const { return m_viewMode; }
    void setViewMode(ViewMode mode);
    /// Set by the editor host before the engine starts; the player leaves it false.
    bool isEditorMode() const { return m_editorMode; }
    void setEditorMode(bool editorMode) { m_editorMode = editorMode; }

    // A self-contained frame step; the engine runs its own loop instead.
    void update(float dt);
    void updateStart();
    void updateEditor(float dt);
    void updateFixed(float step, int count);
    void updateFixedPhysics(float step, int count);
    void updateFixedComponents(float step, int count);
    void updateVariable(float dt);
    float getFixedTimeStep() const;

private:
    SceneManager();
    void chooseMainCameraAndLight();

    static SceneManager* s_live;

    std::vector<std::unique_ptr<Scene>> m_scenes;
    Scene* m_activeScene = nullptr;
    Scene* m_editScene = nullptr;
    Scene* m_playScene = nullptr;
    Camera* m_runtimeCameraOverride = nullptr;
    bool m_playing = false;
    bool m_editorMode = false;
    bool m_paused = false;
    float m_timeScale = 1.0f;
    float m_fixedAccumulator = 0.0f;
    ViewMode m_viewMode = ViewMode::Scene;
    std::vector<UUID> m_savedSelection;
};

} // namespace Solvarin
