#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Solvarin {

class Scene;

/// Process-wide owner of all scenes; knows the active one. Scene execution
/// thread only.
class SceneManager {
public:
    /// The one instance (function-local static).
    static SceneManager& getInstance();

    /// Creates a scene; the first scene becomes the active one.
    Scene* createScene(const std::string& name);
    /// Destroys a scene owned here; clears the active pointer when it was active.
    void destroyScene(Scene* scene);
    /// Deactivates the old active scene and activates the new one (null allowed).
    void setActiveScene(Scene* scene);
    /// Null when there is none.
    Scene* getActiveScene() const { return m_activeScene; }
    const std::vector<std::unique_ptr<Scene>>& getScenes() const { return m_scenes; }

    bool isPlaying() const { return m_playing; }
    /// Set by the editor host before the engine starts; the player leaves it false.
    bool isEditorMode() const { return m_editorMode; }
    void setEditorMode(bool editorMode) { m_editorMode = editorMode; }

private:
    SceneManager() = default;

    std::vector<std::unique_ptr<Scene>> m_scenes;
    Scene* m_activeScene = nullptr;
    bool m_playing = false;
    bool m_editorMode = false;
};

} // namespace Solvarin
