/*
 * Carries calls from the application to the engine, the scene manager and the renderer on one
 * engine queue, either posted without waiting or run while the caller waits for a result. Mouse
 * motion, scrolling, drags and gamepad state take another path: they gather in m_pending under
 * m_inputMutex and reach the engine just before the next update. A tick claims m_frameInFlight, so
 * a slow frame makes later ticks fail instead of piling up. Saving and loading also collect the
 * log lines of the queue's thread to explain a failure to the caller.
 */
#include "Host/AppleEngineHost.h"

#include "Assets/Project.h"
#include "Host/ActiveScene.h"
#include "Host/EngineQueue.h"
#include "Host/ThreadLogRecorder.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Serialization/SceneSerializer.h"
#include "Core/EnvironmentSwitches.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace Solvarin {

namespace {

/// What every block runs inside: module services answer on the calling thread meanwhile.
template <typename Block>
auto inScope(const Block& block)
{
    // The scope object lives until the block has returned, so whatever the block calls runs inside
    // it.
    ModuleHost::ExecutionScope scope;
    return block();
}

} // namespace

// Created on first use, which the language makes thread-safe, and not deleted, so its queue is not
// torn down with the program's static objects.
AppleEngineHost& AppleEngineHost::shared()
{
    static AppleEngineHost* host = new AppleEngineHost(&Engine::getInstance());
    return *host;
}

AppleEngineHost::AppleEngineHost(Engine* engine)
    : m_engine(engine)
    , m_engineQueue(std::make_unique<EngineQueue>("solvarin.engine"))
{
    // No frame is pending yet, so the first tick can claim the flag.
    m_frameInFlight.store(false, std::memory_order_release);
}

AppleEngineHost::~AppleEngineHost()
{
    // Queued blocks use the flag, the mutex and the pending input: they run out before those go.
    m_engineQueue.reset();
}

bool AppleEngineHost::isOnEngineQueue() const
{
    return m_engineQueue->isCurrent();
}

// Returns before the block has run. The block is moved into the queue, so what it captures must
// stay valid beyond the caller's return; an empty function is dropped here because calling it
// would throw.
void AppleEngineHost::performAsync(std::function<void()> block)
{
    if (!block)
        return;
    m_engineQueue->async([block = std::move(block)] { inScope(block); });
}

void AppleEngineHost::performSync(const std::function<void()>& block)
{
    if (!block)
        return;
    // Capturing by reference is enough, since the caller's block outlives the wait.
    m_engineQueue->sync([&block] { inScope(block); });
}

// Common base of the four typed calls below. The block writes into a local of the waiting caller;
// an empty block leaves the value-initialised result, which is false, 0 or a null JSON value.
template <typename Result, typename Block>
Result AppleEngineHost::performSyncValue(const Block& block)
{
    Result result {};
    if (block)
        m_engineQueue->sync([&] { result = inScope(block); });
    return result;
}

nlohmann::json AppleEngineHost::performSyncObject(const std::function<nlohmann::json()>& block)
{
    return performSyncValue<nlohmann::json>(block);
}

bool AppleEngineHost::performSyncBool(const std::function<bool()>& block)
{
    return performSyncValue<bool>(block);
}

float AppleEngineHost::performSyncFloat(const std::function<float()>& block)
{
    return performSyncValue<float>(block);
}

int32_t AppleEngineHost::performSyncInt(const std::function<int32_t()>& block)
{
    return performSyncValue<int32_t>(block);
}

// Read directly on the calling thread, not through the queue.
std::string AppleEngineHost::startFailure() const
{
    return m_engine ? m_engine->startFailure() : std::string("no engine");
}

// Blocks until the start has finished and reports its outcome. The scene manager learns of editor
// mode before the engine starts, and keeps that setting if the start fails.
bool AppleEngineHost::initialize()
{
    return performSyncBool([this] {
        const bool editor = m_build == Build::Editor;
        SceneManager::getInstance().setEditorMode(editor);
        if (!m_engine || !m_engine->initialize())
            return false;
        // The renderer is asked for after a successful start, and it may still be null.
        if (Renderer* renderer = m_engine->getRenderer(); renderer && editor)
            renderer->setAuthoringMode(true);
        return true;
    });
}

// Waits, so the engine's shutdown has finished by the time the caller goes on.
void AppleEngineHost::shutdown()
{
    performSync([this] {
        if (m_engine)
            m_engine->shutdown();
    });
}

// --- Frames and input --------------------------------------------------------------------------------

bool AppleEngineHost::tick(float dt)
{
    if (!m_engine)
        return false;
    bool idle = false;
    // Claims the single frame slot or refuses. With ticks at 0, 16, 33 and 50 ms and a first frame
    // that takes 40 ms, the second and third return false and the fourth is accepted. The dt of a
    // refused tick is not kept here.
    if (!m_frameInFlight.compare_exchange_strong(idle, true, std::memory_order_acq_rel))
        return false;
    performAsync([this, dt] {
        if (m_engine) {
            // Input goes first so that this update already sees it.
            applyPendingInput();
            m_engine->update(dt);
            m_engine->render();
        }
        // Cleared only after render, so a refused tick means the engine is still busy.
        m_frameInFlight.store(false, std::memory_order_release);
    });
    return true;
}

// Does not look at the in-flight flag: each call queues its own step, however many are waiting.
void AppleEngineHost::update(float dt)
{
    performAsync([this, dt] {
        if (m_engine) {
            applyPendingInput();
            m_engine->update(dt);
        }
    });
}

void AppleEngineHost::render()
{
    performAsync([this] {
        if (m_engine)
            m_engine->render();
    });
}

// Copies the gathered input and resets it in one locked step, so an event from another thread
// lands either in this frame or in the next, not in both.
AppleEngineHost::PendingInput AppleEngineHost::takePendingInput()
{
    std::lock_guard lock(m_inputMutex);
    PendingInput taken = m_pending;
    // Deltas are sums and must restart from zero, or the next frame would move by the same amount
    // again.
    if (m_pending.hasMouseDelta) {
        m_pending.mouseDeltaX = m_pending.mouseDeltaY = 0.0f;
        m_pending.hasMouseDelta = false;
    }
    // The position keeps its last value; clearing the flag is enough to stop it from being
    // delivered twice.
    m_pending.hasMousePosition = false;
    if (m_pending.hasMouseScroll) {
        m_pending.mouseScrollY = 0.0f;
        m_pending.hasMouseScroll = false;
    }
    m_pending.hasMouseDrag = false;
    // The gamepad fields stay as they are, because they describe a lasting state and not an event.
    return taken;
}

void AppleEngineHost::applyPendingInput()
{
    if (!m_engine)
        return; // the input stays for a later frame
    // The lock is released before delivery starts, so threads that report input do not wait for
    // the engine's handlers.
    deliver(takePendingInput());
}

// Runs on the engine queue and expects m_engine to be set, which applyPendingInput has checked.
// Mouse parts are sent when their flag is set, while gamepad state is sent on each call.
void AppleEngineHost::deliver(const PendingInput& in)
{
    if (in.hasMouseDelta)
        m_engine->handleMouseMove(in.mouseDeltaX, in.mouseDeltaY);
    if (in.hasMousePosition)
        m_engine->handleMousePosition(in.mousePositionX, in.mousePositionY);
    if (in.hasMouseScroll)
        m_engine->handleMouseScroll(in.mouseScrollY);
    if (in.hasMouseDrag)
        m_engine->handleMouseDrag(in.mouseDragX, in.mouseDragY, in.mouseDragW, in.mouseDragH);
    // Limits the raw number before the cast, so a style of 7 becomes 2.
    const auto glyph = static_cast<GamepadGlyphStyle>(std::min<uint32_t>(in.gamepadGlyphStyle, 2));
    InputManager::getInstance().setGamepadState(in.gamepadConnected, in.gamepadLeftX, in.gamepadLeftY,
        in.gamepadRightX, in.gamepadRightY, in.gamepadLeftTrigger, in.gamepadRightTrigger, in.gamepadButtons,
        glyph);
}

// Key events are queued one by one and not merged, since a press and its release within one frame
// both matter.
void AppleEngineHost::handleKeyDown(uint16_t macKeyCode)
{
    performAsync([this, macKeyCode] {
        if (m_engine)
            m_engine->handleKeyDown(macKeyCode);
    });
}

void AppleEngineHost::handleKeyUp(uint16_t macKeyCode)
{
    performAsync([this, macKeyCode] {
        if (m_engine)
            m_engine->handleKeyUp(macKeyCode);
    });
}

void AppleEngineHost::handleTextInput(const std::string& text)
{
    // The text is copied into the block, because the caller's string may be gone when it runs.
    performAsync([this, text] {
        if (m_engine)
            m_engine->handleTextInput(text);
    });
}

// Queued at once, whereas a mouse position waits for the next update. A click can therefore reach
// the engine ahead of a position that was reported before it.
void AppleEngineHost::handleMouseButton(int32_t button, bool pressed)
{
    performAsync([this, button, pressed] {
        if (m_engine)
            m_engine->handleMouseButton(button, pressed);
    });
}

// Adds up between frames: moves of 3 and 4 arrive as one move of 7, so no distance is lost when
// events outnumber frames.
void AppleEngineHost::handleMouseMoveWithDeltaX(float deltaX, float deltaY)
{
    std::lock_guard lock(m_inputMutex);
    m_pending.mouseDeltaX += deltaX;
    m_pending.mouseDeltaY += deltaY;
    m_pending.hasMouseDelta = true;
}

// The newest position replaces the older one, since it is absolute and earlier points no longer
// matter.
void AppleEngineHost::handleMousePositionWithX(float x, float y)
{
    std::lock_guard lock(m_inputMutex);
    m_pending.mousePositionX = x;
    m_pending.mousePositionY = y;
    m_pending.hasMousePosition = true;
}

// Summed like the mouse delta, so several wheel steps within a frame count in full.
void AppleEngineHost::handleMouseScrollWithDeltaY(float deltaY)
{
    std::lock_guard lock(m_inputMutex);
    m_pending.mouseScrollY += deltaY;
    m_pending.hasMouseScroll = true;
}

// The screen size is stored together with the point, so both come from the same event even when
// several drags fall into one frame.
void AppleEngineHost::handleMouseDragAtX(float x, float y, float screenWidth, float screenHeight)
{
    std::lock_guard lock(m_inputMutex);
    m_pending.mouseDragX = x;
    m_pending.mouseDragY = y;
    m_pending.mouseDragW = screenWidth;
    m_pending.mouseDragH = screenHeight;
    m_pending.hasMouseDrag = true;
}

// Replaces the whole state under one lock, so a frame does not see axes of one report with buttons
// of another. Of several reports between two frames the last one is delivered.
void AppleEngineHost::handleGamepadStateConnected(bool connected, float leftX, float leftY, float rightX,
    float rightY, float leftTrigger, float rightTrigger, uint32_t buttons, uint32_t glyphStyle)
{
    std::lock_guard lock(m_inputMutex);
    m_pending.gamepadConnected = connected;
    m_pending.gamepadLeftX = leftX;
    m_pending.gamepadLeftY = leftY;
    m_pending.gamepadRightX = rightX;
    m_pending.gamepadRightY = rightY;
    m_pending.gamepadLeftTrigger = leftTrigger;
    m_pending.gamepadRightTrigger = rightTrigger;
    m_pending.gamepadButtons = buttons;
    m_pending.gamepadGlyphStyle = glyphStyle;
}

// --- Render surfaces and view mode ---------------------------------------------------------------------

void AppleEngineHost::setSceneMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    // Waits for the engine, so the layer has been handed over when the call returns; capturing by
    // reference relies on that wait.
    performSync([&] {
        if (m_engine)
            m_engine->setSceneMetalLayer(layer);
    });
}

void AppleEngineHost::setGameMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    performSync([&] {
        if (m_engine)
            m_engine->setGameMetalLayer(layer);
    });
}

void AppleEngineHost::setPreviewMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    performSync([&] {
        if (m_engine)
            m_engine->setPreviewMetalLayer(layer);
    });
}

void AppleEngineHost::clearSceneMetalLayer(const RenderSurfaceLayer* layer)
{
    // The block gets a plain pointer without ownership. The wait keeps the caller from releasing
    // the layer while the engine is still handling it.
    performSync([&] {
        if (m_engine)
            m_engine->clearSceneMetalLayer(layer);
    });
}

void AppleEngineHost::clearGameMetalLayer(const RenderSurfaceLayer* layer)
{
    performSync([&] {
        if (m_engine)
            m_engine->clearGameMetalLayer(layer);
    });
}

void AppleEngineHost::clearPreviewMetalLayer(const RenderSurfaceLayer* layer)
{
    performSync([&] {
        if (m_engine)
            m_engine->clearPreviewMetalLayer(layer);
    });
}

void AppleEngineHost::resizeSceneWithWidth(float width, float height)
{
    // Waits, so a frame the caller requests afterwards comes after the resize.
    performSync([&] {
        if (m_engine)
            m_engine->resizeScene(width, height);
    });
}

void AppleEngineHost::resizeGameWithWidth(float width, float height)
{
    performSync([&] {
        if (m_engine)
            m_engine->resizeGame(width, height);
    });
}

void AppleEngineHost::resizePreviewWithWidth(float width, float height)
{
    performSync([&] {
        if (m_engine)
            m_engine->resizePreview(width, height);
    });
}

// The call without a view name acts on the scene view, as resizeWithWidth does.
void AppleEngineHost::setMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    setSceneMetalLayer(std::move(layer));
}

void AppleEngineHost::resizeWithWidth(float width, float height)
{
    resizeSceneWithWidth(width, height);
}

void AppleEngineHost::setGamePresentationFrameRate(float framesPerSecond)
{
    performAsync([this, framesPerSecond] {
        if (m_engine)
            m_engine->setGamePresentationFrameRate(framesPerSecond);
    });
}

// Mode 1 is the game view and other numbers mean the scene view. The switch happens on the queue,
// so it may not have taken effect when the call returns.
void AppleEngineHost::setViewMode(int32_t mode)
{
    performAsync([this, mode] {
        using ViewMode = SceneManager::ViewMode;
        SceneManager& scenes = SceneManager::getInstance();
        // Read before the new mode is set, or the comparison below would find no change.
        const ViewMode old = scenes.getViewMode();
        const ViewMode next = mode == 1 ? ViewMode::Game : ViewMode::Scene;
        scenes.setViewMode(next);
        Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        // The mode itself is already set here; what follows is editor work for a real change of
        // view.
        if (!renderer || old == next || m_build == Build::Player)
            return;
        // Drops the targets of the view just left: going from Scene to Game discards the Scene
        // pool.
        renderer->renderTargets().discard(
            old == ViewMode::Scene ? Renderer::RenderTargetPool::Scene : Renderer::RenderTargetPool::Game);
        // Static lighting is invalidated on the way back to the scene view, not on the way to the
        // game view.
        if (next == ViewMode::Scene)
            renderer->staticLighting().invalidate();
    });
}

// --- Scene, project and cook operations -----------------------------------------------------------------

Result<void> AppleEngineHost::openProjectAtPath(const std::string& path, const nlohmann::json* document)
{
    // Carries the error out of the block, which returns nothing. Success is the absence of a
    // value, so an error with an empty text still counts as a failure.
    std::optional<std::string> failure;
    performSync([&] {
        const auto opened = ProjectManager::getInstance().open(path, document);
        if (!opened)
            failure = opened.error();
    });
    return failure ? Result<void>::failure(*failure) : Result<void>();
}

// Without an open project the answer is an empty object, not null, so callers can look up keys
// either way.
nlohmann::json AppleEngineHost::getProjectInfo()
{
    return performSyncObject([] {
        nlohmann::json info = nlohmann::json::object();
        if (const std::shared_ptr<Project> project = ProjectManager::getInstance().getCurrentProject()) {
            info["name"] = project->name;
            info["rootPath"] = project->rootPath;
            info["assetsPath"] = project->assetsPath;
            info["scenesPath"] = project->scenesPath;
            info["libraryPath"] = project->libraryPath;
        }
        return info;
    });
}

nlohmann::json AppleEngineHost::getRenderStats()
{
    return performSyncObject([this]() -> nlohmann::json {
        const Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        if (!renderer)
            return nlohmann::json::object();
        // A reference into the renderer, so the values are copied into the JSON object here on the
        // queue, before the caller resumes.
        const RenderStats& s = renderer->getRenderStats();
        nlohmann::json out = nlohmann::json::object();
// The member's name becomes the JSON key: SOLVARIN_STAT(drawCalls) writes out["drawCalls"] =
// s.drawCalls. Renaming a member of RenderStats therefore also renames the key that readers look
// up.
#define SOLVARIN_STAT(field) out[#field] = s.field
        SOLVARIN_STAT(drawCalls);
        SOLVARIN_STAT(triangles);
        SOLVARIN_STAT(vertices);
        SOLVARIN_STAT(opaqueDrawCalls);
        SOLVARIN_STAT(opaqueTriangles);
        SOLVARIN_STAT(transparentDrawCalls);
        SOLVARIN_STAT(transparentTriangles);
        SOLVARIN_STAT(skinnedDrawCalls);
        SOLVARIN_STAT(skinnedTriangles);
        SOLVARIN_STAT(cutoutDrawCalls);
        SOLVARIN_STAT(cutoutTriangles);
        SOLVARIN_STAT(foliageDrawCalls);
        SOLVARIN_STAT(foliageTriangles);
        SOLVARIN_STAT(heightDrawCalls);
        SOLVARIN_STAT(heightTriangles);
        SOLVARIN_STAT(terrainDrawCalls);
        SOLVARIN_STAT(terrainTriangles);
        SOLVARIN_STAT(shadowDrawCalls);
        SOLVARIN_STAT(shadowTriangles);
        SOLVARIN_STAT(shadowCutoutDrawCalls);
        SOLVARIN_STAT(shadowCutoutTriangles);
        SOLVARIN_STAT(prepassDrawCalls);
        SOLVARIN_STAT(prepassTriangles);
        SOLVARIN_STAT(prepassCutoutDrawCalls);
        SOLVARIN_STAT(prepassCutoutTriangles);
        SOLVARIN_STAT(prepassForcedByCutout);
        SOLVARIN_STAT(prepassReasonMask);
        SOLVARIN_STAT(localFogVolumes);
        SOLVARIN_STAT(instanceInput);
        SOLVARIN_STAT(instanceVisible);
        SOLVARIN_STAT(shadowCascadeDrawCalls);
        SOLVARIN_STAT(shadowCascadeTriangles);
        SOLVARIN_STAT(shadowCascadeCutoutDrawCalls);
        SOLVARIN_STAT(shadowCascadeCutoutTriangles);
        SOLVARIN_STAT(shadowCascadeCasterCounts);
        SOLVARIN_STAT(shadowCascadeStaticCasterCounts);
        SOLVARIN_STAT(shadowCascadeDynamicCasterCounts);
        SOLVARIN_STAT(shadowCascadeMovedCasterCounts);
        SOLVARIN_STAT(shadowCascadeUpdated);
        SOLVARIN_STAT(shadowCascadeRestored);
        SOLVARIN_STAT(shadowCascadeCaptured);
        SOLVARIN_STAT(shadowCascadeDynamicOverlay);
        SOLVARIN_STAT(portalActive);
        SOLVARIN_STAT(portalTotalCells);
        SOLVARIN_STAT(portalVisibleCells);
        SOLVARIN_STAT(portalTotalPortals);
        SOLVARIN_STAT(portalHiddenEntities);
        SOLVARIN_STAT(portalTraversals);
        SOLVARIN_STAT(portalEvictedMeshes);
        SOLVARIN_STAT(portalEvictedTextures);
        SOLVARIN_STAT(renderWidth);
        SOLVARIN_STAT(renderHeight);
        SOLVARIN_STAT(outputWidth);
        SOLVARIN_STAT(outputHeight);
        SOLVARIN_STAT(shadowTileResolution);
        SOLVARIN_STAT(shadowAtlasResolution);
        SOLVARIN_STAT(shadowCascadeCount);
        SOLVARIN_STAT(pendingTextureResidency);
        SOLVARIN_STAT(gpuAllocatedBytes);
        SOLVARIN_STAT(gpuMemoryBudgetBytes);
        SOLVARIN_STAT(volumeEffects);
        SOLVARIN_STAT(volumeGPUBytes);
        SOLVARIN_STAT(volumeCPUBytes);
        SOLVARIN_STAT(volumeUploadBytes);
        SOLVARIN_STAT(volumePendingFrames);
        SOLVARIN_STAT(gpuPassTiming);
        SOLVARIN_STAT(frameCounter);
        SOLVARIN_STAT(gpuTimingFrameCounter);
        SOLVARIN_STAT(frameTimeMs);
        SOLVARIN_STAT(gpuFrameTimeMs);
        SOLVARIN_STAT(inFlightWaitMs);
        SOLVARIN_STAT(drawableWaitMs);
        SOLVARIN_STAT(setupMs);
        SOLVARIN_STAT(shadowMs);
        SOLVARIN_STAT(prepassMs);
        SOLVARIN_STAT(hzbCullingMs);
        SOLVARIN_STAT(mainMs);
        SOLVARIN_STAT(ssaoMs);
        SOLVARIN_STAT(ssrMs);
        SOLVARIN_STAT(fogAtmosphereMs);
        SOLVARIN_STAT(volumeMs);
        SOLVARIN_STAT(bloomMs);
        SOLVARIN_STAT(postBlitMs);
        SOLVARIN_STAT(metalFXMs);
        SOLVARIN_STAT(metalFXActive);
#undef SOLVARIN_STAT
        return out;
    });
}

bool AppleEngineHost::saveSceneAtPath(const std::string& path)
{
    return saveSceneAtPath(path, nullptr);
}

// Explains itself through `reason`, which may be null: after a failure it holds the cause, after a
// success the warnings, or nothing if there were none.
bool AppleEngineHost::saveSceneAtPath(const std::string& path, std::string* reason)
{
    return performSyncBool([&] {
        Scene* scene = activeScene();
        if (!scene) {
            if (reason)
                *reason = "No scene is open";
            return false;
        }
        // Must exist before serialize runs, and in this block, because it gathers the lines logged
        // on this thread.
        const ThreadLogRecorder lines;
        if (!scene->serialize(path)) {
            if (reason)
                *reason = lines.reason();
            return false;
        }
        // Saved: what fell back on the way (a side file stored inline) is told, one line each.
        if (reason) {
            // Emptied first, because the loop uses an empty text as the sign that no separator is
            // due: warnings "a" and "b" become "a", a line break, "b".
            reason->clear();
            for (const std::string& warning : lines.warnings())
                *reason += (reason->empty() ? "" : "\n") + warning;
        }
        // Comes after the write has succeeded, so a failed save does not mark the scene as saved.
        if (m_engine)
            m_engine->markEditorSceneSaved();
        return true;
    });
}

// Writes the runtime form and does not mark the editor scene as saved, so unsaved edits still
// count as unsaved. Without an active scene it returns false.
bool AppleEngineHost::saveCookedRuntimeSceneAtPath(const std::string& path, bool includeEditorOnly)
{
    return performSyncBool([&] {
        Scene* scene = activeScene();
        return scene && SceneSerializer::SaveCookedRuntimeScene(scene, path, includeEditorOnly);
    });
}

bool AppleEngineHost::loadSceneAtPath(const std::string& path)
{
    return loadSceneAtPath(path, nullptr);
}

// Reads the file into the scene that is already active, so one must exist. `cleared` tells whether
// a failed load dropped selection and history; it stays false after a success, although both are
// reset then too.
bool AppleEngineHost::loadSceneAtPath(const std::string& path, std::string* reason, bool* cleared)
{
    // Set before the block runs, so each early return leaves a defined value.
    if (cleared)
        *cleared = false;
    return performSyncBool([&] {
        Scene* scene = activeScene();
        if (!scene) {
            if (reason)
                *reason = "No scene is open";
            return false;
        }
        const ThreadLogRecorder lines;
        // The presence of the switch decides, not its value.
        const bool directRuntimePlay
            = EnvironmentSwitches::get(&EnvironmentSwitches::directRuntimePlay).has_value();
        // The player's loads start its runtime UI on the project's document, which the engine's start had
        // no project for.
        const bool runtimeLoad = directRuntimePlay || m_build == Build::Player;
        const bool prepared = runtimeLoad && m_engine && m_engine->prepareRuntimeSceneLoad();
        // An unreadable file keeps the selection and the history: the scene was not replaced, and the
        // editor must not take the file as loaded (its next save would overwrite it).
        std::string thrown;
        // Must be read before deserialize, since a reader that throws leaves the scene inactive
        // and the old state could not be told afterwards.
        const bool wasActive = scene->isActive();
        // Without `reason` the reader's error stays on the scene's own line.
        const bool loaded = scene->deserialize(path, reason ? &thrown : nullptr);
        SceneManager& scenes = SceneManager::getInstance();
        // Runs the setter again with the mode unchanged. It stands before the success test, so it
        // happens after a failed load too.
        if (m_build == Build::Editor)
            scenes.setViewMode(scenes.getViewMode());
        // Closes a successful prepareRuntimeSceneLoad. It also comes before the success test, so a
        // failed load does not leave the preparation open.
        if (prepared && m_engine)
            m_engine->finishRuntimeSceneLoad();
        if (!loaded) {
            // The reader's own error wins over the recorded log lines, which serve when it gave
            // none.
            if (reason)
                *reason = thrown.empty() ? lines.reason() : thrown;
            // A reader that threw (an entity record of the wrong type) had replaced the scene's contents and
            // left it inactive, half read and with nothing activated: it becomes a new, empty scene with no
            // file, active as the scene was. A refusal leaves the scene's activity as it was.
            const bool threw = !thrown.empty() || (wasActive && !scene->isActive());
            if (threw) {
                // The leftovers are removed and the settings reset before the scene is activated
                // again below, so activation meets an empty scene and not half-read entities.
                scene->destroyAllEntities();
                scene->setSettings(SceneSettings {});
                scene->setName("Untitled");
                scene->setFilePath("");
                if (wasActive)
                    scene->setActive(true);
            }
            // Without `reason` a throw is not told apart from a refusal, and any failed read drops the
            // selection and history.
            if (!reason || threw) {
                // Selection and history go together with `cleared`, so the caller can bring its
                // own view of the scene into line.
                SelectionSystem::clearSelection();
                if (m_engine)
                    m_engine->resetEditorHistory();
                if (cleared)
                    *cleared = true;
            }
            return false;
        }
        // The loaded contents replace the old entities, so the old selection and undo steps no
        // longer fit the scene.
        SelectionSystem::clearSelection();
        if (m_engine)
            m_engine->resetEditorHistory();
        return true;
    });
}

void AppleEngineHost::enterPlayMode()
{
    // Posted without waiting, so the caller cannot take play mode as entered when this returns.
    performAsync([] { SceneManager::getInstance().enterPlayMode(); });
}

void AppleEngineHost::exitPlayMode()
{
    performAsync([] { SceneManager::getInstance().exitPlayMode(); });
}

// Needs a renderer and returns false without one. The caller is blocked until the cooked map has
// been written or has failed.
bool AppleEngineHost::cookEnvironmentMap(const std::string& sourcePath, const std::string& outputPath)
{
    return performSyncBool([&] {
        Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        return renderer && renderer->environment().saveCookedEnvironmentMap(sourcePath, outputPath);
    });
}

} // namespace Solvarin
