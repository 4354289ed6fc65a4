/*
 * Gives the player one narrow entry point to the engine, with nearly every call passed straight to
 * the shared `AppleEngineHost`. This layer keeps no engine state, so results and failures are the
 * host's own. The project and scene settings are the exception: they are read or changed in blocks
 * handed to the host, because they reach into live engine objects. Reads wait for their block's
 * result, while `setSceneSettings` hands its change over without returning one.
 */
#include "Player/RuntimeBridge.h"

#include "Assets/Project.h"
#include "Bridge/SettingsDictionaries.h"
#include "Host/AppleEngineHost.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SceneSettings.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

// Created on the first call, which C++ makes safe against simultaneous first callers. It is never
// deleted, so a reference stays valid even while static objects are being destroyed at exit.
RuntimeBridge& RuntimeBridge::shared()
{
    static RuntimeBridge* bridge = new RuntimeBridge();
    return *bridge;
}

// Fetches the host on each call instead of storing it, so there is no cached reference to keep in
// step.
AppleEngineHost& RuntimeBridge::bridge() const
{
    return AppleEngineHost::shared();
}


bool RuntimeBridge::initialize()
{
    return bridge().initialize();
}

std::string RuntimeBridge::startFailure()
{
    return bridge().startFailure();
}

void RuntimeBridge::shutdown()
{
    bridge().shutdown();
}

bool RuntimeBridge::tick(float dt)
{
    return bridge().tick(dt);
}

// The layer is taken by value and moved on, so the host receives this call's share of ownership
// without another reference count change.
void RuntimeBridge::setSceneMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    bridge().setSceneMetalLayer(std::move(layer));
}

void RuntimeBridge::setGameMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    bridge().setGameMetalLayer(std::move(layer));
}

void RuntimeBridge::setGamePresentationFrameRate(float framesPerSecond)
{
    bridge().setGamePresentationFrameRate(framesPerSecond);
}

// Takes a plain pointer, so the call passes no ownership of the layer, unlike the setter.
void RuntimeBridge::clearSceneMetalLayer(const RenderSurfaceLayer* layer)
{
    bridge().clearSceneMetalLayer(layer);
}

void RuntimeBridge::clearGameMetalLayer(const RenderSurfaceLayer* layer)
{
    bridge().clearGameMetalLayer(layer);
}

void RuntimeBridge::resizeSceneWithWidth(float width, float height)
{
    bridge().resizeSceneWithWidth(width, height);
}

void RuntimeBridge::resizeGameWithWidth(float width, float height)
{
    bridge().resizeGameWithWidth(width, height);
}

void RuntimeBridge::handleKeyDown(uint16_t macKeyCode)
{
    bridge().handleKeyDown(macKeyCode);
}

void RuntimeBridge::handleKeyUp(uint16_t macKeyCode)
{
    bridge().handleKeyUp(macKeyCode);
}

void RuntimeBridge::handleTextInput(const std::string& text)
{
    bridge().handleTextInput(text);
}

void RuntimeBridge::handleMouseMoveWithDeltaX(float deltaX, float deltaY)
{
    bridge().handleMouseMoveWithDeltaX(deltaX, deltaY);
}

void RuntimeBridge::handleMousePositionWithX(float x, float y)
{
    bridge().handleMousePositionWithX(x, y);
}

void RuntimeBridge::handleMouseButton(int32_t button, bool pressed)
{
    bridge().handleMouseButton(button, pressed);
}

void RuntimeBridge::handleMouseScrollWithDeltaY(float deltaY)
{
    bridge().handleMouseScrollWithDeltaY(deltaY);
}

void RuntimeBridge::handleGamepadStateConnected(bool connected, float leftX, float leftY, float rightX, float rightY, float leftTrigger, float rightTrigger, uint32_t buttons, uint32_t glyphStyle)
{
    bridge().handleGamepadStateConnected(connected, leftX, leftY, rightX, rightY, leftTrigger, rightTrigger, buttons, glyphStyle);
}

Result<void> RuntimeBridge::openProjectAtPath(const std::string& path, const nlohmann::json* document)
{
    return bridge().openProjectAtPath(path, document);
}

bool RuntimeBridge::cookModelAsset(const std::string& modelIdentifier, const std::string& outputPath)
{
    return bridge().cookModelAsset(modelIdentifier, outputPath);
}

nlohmann::json RuntimeBridge::getProjectSettings()
{
    // The settings dictionaries are the editor bridge's; the blocks run on the host's engine queue.
    return bridge().performSyncObject([]() -> nlohmann::json {
        // The shared pointer keeps the project alive while its settings are turned into JSON, even
        // if the manager switches projects.
        const std::shared_ptr<Project> project = ProjectManager::getInstance().getCurrentProject();
        // With no project open the caller gets an empty object, not null, so key lookups still
        // work on it.
        if (!project)
            return nlohmann::json::object();
        return SettingsDictionaries::projectSettingsDictionary(project->settings);
    });
}

nlohmann::json RuntimeBridge::getProjectInfo()
{
    return bridge().getProjectInfo();
}

nlohmann::json RuntimeBridge::getSceneSettings()
{
    return bridge().performSyncObject([]() -> nlohmann::json {
        // The scene pointer is fetched and used inside the block and never leaves it; only the
        // finished JSON does. No active scene gives an empty object.
        Scene* scene = SceneManager::getInstance().getActiveScene();
        return scene ? SettingsDictionaries::sceneSettingsDictionary(scene->getSettings()) : nlohmann::json::object();
    });
}

void RuntimeBridge::setSceneSettings(const nlohmann::json& settings)
{
    // Anything but a JSON object is dropped here without a report, before work is queued.
    if (!settings.is_object())
        return;
    // `settings` is captured by copy because the caller's object may be gone when the block runs.
    // The scene is looked up inside the block, so the change goes to whichever scene is active
    // then, and is dropped if there is none.
    bridge().performAsync([settings] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        if (!scene)
            return;
        // The dictionary is applied over a copy of the current settings, and the scene receives
        // the result as a whole.
        SceneSettings copy = scene->getSettings();
        SettingsDictionaries::applySceneSettingsDictionary(settings, copy);
        scene->setSettings(copy);
        // Must follow `setSettings`: it takes no argument and works from what the scene already
        // holds.
        scene->applySettings();
    });
}

nlohmann::json RuntimeBridge::getRenderStats()
{
    return bridge().getRenderStats();
}

nlohmann::json RuntimeBridge::buildSceneStaticLightingLayout()
{
    return bridge().buildSceneStaticLightingLayout();
}

nlohmann::json RuntimeBridge::bakeSceneStaticLightmaps()
{
    return bridge().bakeSceneStaticLightmaps();
}

nlohmann::json RuntimeBridge::bakeSceneStaticLighting()
{
    return bridge().bakeSceneStaticLighting();
}

nlohmann::json RuntimeBridge::bakeSceneStaticProbes()
{
    return bridge().bakeSceneStaticProbes();
}

bool RuntimeBridge::cookEnvironmentMapAtPath(const std::string& sourcePath, const std::string& outputPath)
{
    return bridge().cookEnvironmentMap(sourcePath, outputPath);
}

bool RuntimeBridge::cookStaticLightmapAtPath(const std::string& sourcePath, const std::string& outputPath)
{
    return bridge().cookStaticLightmap(sourcePath, outputPath);
}

bool RuntimeBridge::saveSceneAtPath(const std::string& path)
{
    return bridge().saveSceneAtPath(path);
}

bool RuntimeBridge::saveCookedRuntimeSceneAtPath(const std::string& path, bool includeEditorOnly)
{
    return bridge().saveCookedRuntimeSceneAtPath(path, includeEditorOnly);
}

bool RuntimeBridge::loadSceneAtPath(const std::string& path)
{
    return bridge().loadSceneAtPath(path);
}

// Same load as `loadSceneAtPath`, but the host also fills in a reason. The text is used only on
// failure and may be empty if the host gave none.
Result<void> RuntimeBridge::loadSceneReporting(const std::string& path)
{
    std::string reason;
    if (bridge().loadSceneAtPath(path, &reason))
        return {};
    return Result<void>::failure(reason);
}

void RuntimeBridge::setViewMode(int32_t mode)
{
    bridge().setViewMode(mode);
}

void RuntimeBridge::enterPlayMode()
{
    bridge().enterPlayMode();
}

void RuntimeBridge::exitPlayMode()
{
    bridge().exitPlayMode();
}

} // namespace Solvarin
