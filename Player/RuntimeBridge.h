#pragma once

#include "Core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

class AppleEngineHost;
class RenderSurfaceLayer;

/// The player's one way into the runtime: every operation goes unchanged to the shared engine host, which
/// decides what runs synchronously on the engine queue. No state of its own; any thread.
class RuntimeBridge {
public:
    /// The one bridge of the process, made on first call (safe when first calls race); never released.
    static RuntimeBridge& shared();
    /// The shared engine host, fetched anew on every call.
    AppleEngineHost& bridge() const;

    /// Synchronous unless said; `tick` is refused (false) while a frame is in flight.
    bool initialize();
    /// Why the last `initialize` failed.
    std::string startFailure();
    void shutdown();
    bool tick(float dt);
    void setSceneMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void setGameMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void setGamePresentationFrameRate(float framesPerSecond);
    void clearSceneMetalLayer(const RenderSurfaceLayer* layer);
    void clearGameMetalLayer(const RenderSurfaceLayer* layer);
    void resizeSceneWithWidth(float width, float height);
    void resizeGameWithWidth(float width, float height);
    void handleKeyDown(uint16_t macKeyCode);
    void handleKeyUp(uint16_t macKeyCode);
    void handleTextInput(const std::string& text);
    void handleMouseMoveWithDeltaX(float deltaX, float deltaY);
    void handleMousePositionWithX(float x, float y);
    void handleMouseButton(int32_t button, bool pressed);
    void handleMouseScrollWithDeltaY(float deltaY);
    void handleGamepadStateConnected(bool connected, float leftX, float leftY, float rightX, float rightY, float leftTrigger, float rightTrigger, uint32_t buttons, uint32_t glyphStyle);
    Result<void> openProjectAtPath(const std::string& path, const nlohmann::json* document = nullptr);
    bool cookModelAsset(const std::string& modelIdentifier, const std::string& outputPath);
    nlohmann::json getProjectSettings();
    nlohmann::json getProjectInfo();
    nlohmann::json getSceneSettings();
    void setSceneSettings(const nlohmann::json& settings);
    nlohmann::json getRenderStats();
    nlohmann::json buildSceneStaticLightingLayout();
    nlohmann::json bakeSceneStaticLightmaps();
    nlohmann::json bakeSceneStaticLighting();
    nlohmann::json bakeSceneStaticProbes();
    bool cookEnvironmentMapAtPath(const std::string& sourcePath, const std::string& outputPath);
    bool cookStaticLightmapAtPath(const std::string& sourcePath, const std::string& outputPath);
    bool saveSceneAtPath(const std::string& path);
    bool saveCookedRuntimeSceneAtPath(const std::string& path, bool includeEditorOnly);
    bool loadSceneAtPath(const std::string& path);
    /// As above; the failure's text is the reader's reason (empty when it gave none).
    Result<void> loadSceneReporting(const std::string& path);
    void setViewMode(int32_t mode);
    void enterPlayMode();
    void exitPlayMode();

    // The editor's preview surface: nothing in the player.
    void setPreviewMetalLayer(const std::shared_ptr<RenderSurfaceLayer>&) {}
    void clearPreviewMetalLayer(const RenderSurfaceLayer*) {}
    void resizePreviewWithWidth(float, float) {}
    void setAnimationPreviewTargetUUID(const std::string&) {}

private:
    RuntimeBridge() = default;
};

} // namespace Solvarin
