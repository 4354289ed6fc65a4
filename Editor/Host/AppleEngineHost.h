#pragma once

#include "Core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace Solvarin {

class Engine;
class EngineQueue;
class RenderSurfaceLayer;

/// The editor's (and the player's) one way into the engine: the serial engine queue on which every
/// engine call runs, the frame tick with the input gathered between frames, the render surfaces and the
/// host's scene, project and cook operations. Any thread may call it; only blocks on the engine queue
/// touch the engine.
class AppleEngineHost {
public:
    /// Input gathered between frames: movement and scroll summed, position, drag and gamepad latest.
    struct PendingInput {
        float mouseDeltaX = 0.0f, mouseDeltaY = 0.0f;
        bool hasMouseDelta = false;
        float mousePositionX = 0.0f, mousePositionY = 0.0f;
        bool hasMousePosition = false;
        float mouseScrollY = 0.0f;
        bool hasMouseScroll = false;
        float mouseDragX = 0.0f, mouseDragY = 0.0f, mouseDragW = 0.0f, mouseDragH = 0.0f;
        bool hasMouseDrag = false;
        bool gamepadConnected = false;
        float gamepadLeftX = 0.0f, gamepadLeftY = 0.0f, gamepadRightX = 0.0f, gamepadRightY = 0.0f;
        float gamepadLeftTrigger = 0.0f, gamepadRightTrigger = 0.0f;
        uint32_t gamepadButtons = 0;
        uint32_t gamepadGlyphStyle = 0;
    };

    /// The process-wide host over `Engine::getInstance()`, made on first call; never released.
    static AppleEngineHost& shared();

    /// A host of its own over `engine` (null allowed: engine blocks then do nothing), with its own queue.
    explicit AppleEngineHost(Engine* engine);
    ~AppleEngineHost();
    AppleEngineHost(const AppleEngineHost&) = delete;
    AppleEngineHost& operator=(const AppleEngineHost&) = delete;

    Engine* engine() const { return m_engine; }

    /// Which program the host serves. The player's build starts the engine without editor flag or
    /// authoring mode, keeps the view mode after a scene load and only sets the view mode on a switch.
    enum class Build { Editor, Player };
    /// Set before `initialize`; the editor's build unless told.
    void setBuild(Build build) { m_build = build; }
    Build build() const { return m_build; }

    // The six perform forms. Each runs its block inside a module execution scope; on the engine queue
    // all six run inline, `performAsync` included.
    bool isOnEngineQueue() const;
    void performAsync(std::function<void()> block);
    void performSync(const std::function<void()>& block);
    /// The block's value (null allowed) is moved out to the caller, so it outlives the block.
    nlohmann::json performSyncObject(const std::function<nlohmann::json()>& block);
    bool performSyncBool(const std::function<bool()>& block);
    float performSyncFloat(const std::function<float()>& block);
    int32_t performSyncInt(const std::function<int32_t()>& block);

    /// Starts the engine (editor flag on, authoring mode on); true when it runs, also when it already did.
    bool initialize();
    /// Why the last `initialize` failed (the engine's reason, or the queue's when its block threw).
    std::string startFailure() const;
    /// Stops the engine; nothing when it never started. The host stays usable.
    void shutdown();

    // Frames and input.
    /// Queues one frame (pending input, update, render) unless one is still queued or running; false then,
    /// and the delta is dropped.
    bool tick(float dt);
    /// Queued: pending input, then `Engine::update`.
    void update(float dt);
    /// Queued: `Engine::render`.
    void render();
    /// Hands the pending input to the engine; engine queue only.
    void applyPendingInput();
    /// Takes the pending input as `applyPendingInput` does, without delivering it.
    PendingInput takePendingInput();
    void handleKeyDown(uint16_t macKeyCode);
    void handleKeyUp(uint16_t macKeyCode);
    void handleTextInput(const std::string& text);
    void handleMouseButton(int32_t button, bool pressed);
    void handleMouseMoveWithDeltaX(float deltaX, float deltaY);
    void handleMousePositionWithX(float x, float y);
    void handleMouseScrollWithDeltaY(float deltaY);
    void handleMouseDragAtX(float x, float y, float screenWidth, float screenHeight);
    void handleGamepadStateConnected(bool connected, float leftX, float leftY, float rightX, float rightY,
        float leftTrigger, float rightTrigger, uint32_t buttons, uint32_t glyphStyle);

    // Render surfaces (synchronous) and view mode.
    void setSceneMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void setGameMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void setPreviewMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void clearSceneMetalLayer(const RenderSurfaceLayer* layer);
    void clearGameMetalLayer(const RenderSurfaceLayer* layer);
    void clearPreviewMetalLayer(const RenderSurfaceLayer* layer);
    void resizeSceneWithWidth(float width, float height);
    void resizeGameWithWidth(float width, float height);
    void resizePreviewWithWidth(float width, float height);
    /// Single-surface aliases of the scene operations.
    void setMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void resizeWithWidth(float width, float height);
    /// Queued; 0 or less removes the pacing.
    void setGamePresentationFrameRate(float framesPerSecond);
    /// Queued: 1 the game view, anything else the scene view. A real switch discards the left view's
    /// render targets; coming back to the scene view also invalidates static lighting.
    void setViewMode(int32_t mode);

    // Scene, project and cook operations (synchronous unless said).
    /// Opens the project on the engine queue; the failure is `ProjectManager::open`'s sentence. `document`, the
    /// project file as the caller read it, spares the engine a second read.
    Result<void> openProjectAtPath(const std::string& path, const nlohmann::json* document = nullptr);
    /// "name", "rootPath", "assetsPath", "scenesPath", "libraryPath"; an empty object without a project.
    nlohmann::json getProjectInfo();
    /// The renderer's last-frame statistics: 85 keys, the twelve per-cascade entries arrays of four; an
    /// empty object without a renderer.
    nlohmann::json getRenderStats();
    bool saveSceneAtPath(const std::string& path);
    /// As above; on failure `reason` (when given) holds why, in the writer's words ("Failed to write <path>:
    /// Permission denied"), or "No scene is open"; on success the save's warning lines, one a line.
    bool saveSceneAtPath(const std::string& path, std::string* reason);
    bool saveCookedRuntimeSceneAtPath(const std::string& path, bool includeEditorOnly);
    /// False without an active scene and when the file cannot be read; a failed read prints "Scene
    /// deserialization failed: ", the path and the reader's error when it raised one, and drops the
    /// selection and the history, as the read may have replaced what they name.
    bool loadSceneAtPath(const std::string& path);
    /// As above; on failure `reason` (when given) holds the reader's reason ("Scene file <path> is not valid
    /// JSON: parse error at line 337, column 16: ...", a record reader's error such as "type must be number,
    /// but is boolean", "No scene is open"), empty when it gave none, and
    /// `cleared` (when given) whether the reader had replaced the scene's contents before it stopped (the
    /// scene then holds only the entities read before the error): the selection and the history are then
    /// dropped too, as nothing they name is left; a refused read leaves them. The printed line then names
    /// only the path, the reason being in `reason`.
    bool loadSceneAtPath(const std::string& path, std::string* reason, bool* cleared = nullptr);
    /// Queued.
    void enterPlayMode();
    void exitPlayMode();
    /// Writes a cooked `.senv` environment; false before the engine has a renderer.
    bool cookEnvironmentMap(const std::string& sourcePath, const std::string& outputPath);
    /// Cooks a baked OpenEXR or Radiance lightmap into an RGBA16F KTX2 file; false when a path is
    /// missing or the cook fails. Needs no running engine; any thread.
    bool cookStaticLightmap(const std::string& sourcePath, const std::string& outputPath);
    /// Cooks a project model into a cooked scene; false (with a "[ModelCook] " line) when it cannot.
    bool cookModelAsset(const std::string& modelIdentifier, const std::string& outputPath);

    // Settings, statistics and static lighting (synchronous unless said).
    /// Empty without an active scene; otherwise the layout's counts, or a "message" when this build has
    /// no layout.
    nlohmann::json buildSceneStaticLightingLayout();
    /// Empty without an active scene; otherwise "succeeded", "message" and the bake's counts.
    nlohmann::json bakeSceneStaticLighting();
    nlohmann::json bakeSceneStaticLightmaps();
    /// Empty without an active scene; otherwise "succeeded", "message" and "probeCount".
    nlohmann::json bakeSceneStaticProbes();

private:
    template <typename Result, typename Block>
    Result performSyncValue(const Block& block);
    void deliver(const PendingInput& input);

    Engine* m_engine = nullptr;
    Build m_build = Build::Editor;
    std::unique_ptr<EngineQueue> m_engineQueue;
    std::atomic<bool> m_frameInFlight {false};
    std::mutex m_inputMutex;
    PendingInput m_pending;
};

} // namespace Solvarin
