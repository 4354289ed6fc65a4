/*
 * Gives the editor one object for reaching the engine, and sends its work to the engine queue.
 * Plain operations pass straight to the host; the rest wrap a block in one of the perform forms,
 * which go to that same host. Questions use a synchronous form and wait for the answer, while many
 * commands are queued and return at once, so queued blocks copy their arguments and synchronous
 * ones may borrow them. Blocks look up the active scene, the renderer or an entity when they run,
 * not when they are requested, and do nothing or answer a default when it is absent. Saving,
 * cooking, loading and entering play mode first finish terrain work.
 */
#include "Bridge/SolvarinEngineBridge.h"

#include "Assets/AssetDatabase.h"
#include "Audio/AudioSystem.h"
#include "Host/ActiveScene.h"
#include "Host/AppleEngineHost.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/Renderer.h"
#include "Rendering/Shadows/RendererDebugSwitches.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace Solvarin {

namespace {

// Looks the host up on each use, so the bridge keeps no host pointer of its own.
AppleEngineHost& host()
{
    return AppleEngineHost::shared();
}

/// A dictionary value as a number: a boolean counts as 0 or 1.
std::optional<double> numberOf(const nlohmann::json& value)
{
    // JSON booleans are not numbers to the library, so they need the separate test below. Text,
    // null, lists and objects fail both tests and give no value, which lets callers keep their
    // default.
    if (value.is_number())
        return value.get<double>();
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    return std::nullopt;
}

/// A dictionary value as a boolean: a number counts as true when it is not 0.
std::optional<bool> boolOf(const nlohmann::json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    return std::nullopt;
}

/// The path of a preview sound as the audio system opens it, or "" when no file is there.
std::string existingAudioPath(const std::string& path)
{
    // An empty path must stop here: it has no root directory and would otherwise go to the asset
    // registry as a relative one.
    if (path.empty())
        return {};
    std::string resolved = path;
    // A path such as "/tmp/a.wav" is used as it stands, while "Sounds/a.wav" is resolved by the
    // asset database against the project. An empty answer from there means there is nothing to
    // open.
    if (!std::filesystem::path(path).has_root_directory())
        resolved = AssetDatabase::getInstance().resolvePath(path);
    if (resolved.empty())
        return {};
    std::error_code error;
    // The overload with an error code does not throw, so a file that cannot be examined becomes an
    // ordinary "not there": a failed query reports the type none, a missing file not_found.
    const auto status = std::filesystem::status(resolved, error);
    if (status.type() == std::filesystem::file_type::none || status.type() == std::filesystem::file_type::not_found)
        return {};
    return resolved;
}

} // namespace

SolvarinEngineBridge& SolvarinEngineBridge::shared()
{
    // The static is a pointer, so no destructor runs at process exit and blocks still queued then
    // cannot meet a destroyed bridge. The language makes the first initialisation safe when
    // several threads call at once.
    static SolvarinEngineBridge* bridge = new SolvarinEngineBridge();
    return *bridge;
}

// Private, so `shared` is the one maker. The engine's address is taken once here and kept for the
// bridge's whole life.
SolvarinEngineBridge::SolvarinEngineBridge()
    : m_engine(&Engine::getInstance())
{
}

// The perform forms add nothing to the host's: a block given to the bridge and one given to the
// host directly meet the same queue and the same rules.
bool SolvarinEngineBridge::isOnEngineQueue() const { return host().isOnEngineQueue(); }
// The block is taken by value and moved on because it outlives this call. Whatever it captures
// must therefore be owned by it, not borrowed from the caller's stack.
void SolvarinEngineBridge::performAsync(std::function<void()> block) { host().performAsync(std::move(block)); }
// Taken by reference, since the caller waits until the block has run. This is what lets the
// synchronous operations below capture their arguments and output parameters with [&].
void SolvarinEngineBridge::performSync(const std::function<void()>& block) { host().performSync(block); }
nlohmann::json SolvarinEngineBridge::performSyncObject(const std::function<nlohmann::json()>& block)
{
    return host().performSyncObject(block);
}
bool SolvarinEngineBridge::performSyncBool(const std::function<bool()>& block)
{
    return host().performSyncBool(block);
}
float SolvarinEngineBridge::performSyncFloat(const std::function<float()>& block)
{
    return host().performSyncFloat(block);
}
int32_t SolvarinEngineBridge::performSyncInt(const std::function<int32_t()>& block)
{
    return host().performSyncInt(block);
}

// --- Forwarders ---------------------------------------------------------------------------------------

// Frames, surfaces and input: no step. Input that edits (gizmo drags) records in the engine.

bool SolvarinEngineBridge::initialize() { return host().initialize(); }
std::string SolvarinEngineBridge::startFailure() { return host().startFailure(); }
void SolvarinEngineBridge::shutdown() { host().shutdown(); }
void SolvarinEngineBridge::applyPendingInput() { host().applyPendingInput(); }
void SolvarinEngineBridge::update(float dt) { host().update(dt); }
void SolvarinEngineBridge::render() { host().render(); }
bool SolvarinEngineBridge::tick(float dt) { return host().tick(dt); }
// The layer setters move their shared pointer on, so the bridge keeps no share in a surface's
// lifetime.
void SolvarinEngineBridge::setMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    host().setMetalLayer(std::move(layer));
}
void SolvarinEngineBridge::resizeWithWidth(float width, float height) { host().resizeWithWidth(width, height); }
void SolvarinEngineBridge::setSceneMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    host().setSceneMetalLayer(std::move(layer));
}
void SolvarinEngineBridge::setGameMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    host().setGameMetalLayer(std::move(layer));
}
void SolvarinEngineBridge::setPreviewMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    host().setPreviewMetalLayer(std::move(layer));
}
// The clear forms take a bare pointer that names the layer concerned; no ownership passes through
// them.
void SolvarinEngineBridge::clearSceneMetalLayer(const RenderSurfaceLayer* layer) { host().clearSceneMetalLayer(layer); }
void SolvarinEngineBridge::clearGameMetalLayer(const RenderSurfaceLayer* layer) { host().clearGameMetalLayer(layer); }
void SolvarinEngineBridge::clearPreviewMetalLayer(const RenderSurfaceLayer* layer)
{
    host().clearPreviewMetalLayer(layer);
}
void SolvarinEngineBridge::resizeSceneWithWidth(float width, float height)
{
    host().resizeSceneWithWidth(width, height);
}
void SolvarinEngineBridge::resizeGameWithWidth(float width, float height)
{
    host().resizeGameWithWidth(width, height);
}
void SolvarinEngineBridge::resizePreviewWithWidth(float width, float height)
{
    host().resizePreviewWithWidth(width, height);
}
void SolvarinEngineBridge::setGamePresentationFrameRate(float framesPerSecond)
{
    host().setGamePresentationFrameRate(framesPerSecond);
}
void SolvarinEngineBridge::handleKeyDown(uint16_t macKeyCode) { host().handleKeyDown(macKeyCode); }
void SolvarinEngineBridge::handleKeyUp(uint16_t macKeyCode) { host().handleKeyUp(macKeyCode); }
void SolvarinEngineBridge::handleTextInput(const std::string& text) { host().handleTextInput(text); }
void SolvarinEngineBridge::handleMouseMoveWithDeltaX(float deltaX, float deltaY)
{
    host().handleMouseMoveWithDeltaX(deltaX, deltaY);
}
void SolvarinEngineBridge::handleMousePositionWithX(float x, float y) { host().handleMousePositionWithX(x, y); }
void SolvarinEngineBridge::handleMouseScrollWithDeltaY(float deltaY) { host().handleMouseScrollWithDeltaY(deltaY); }
void SolvarinEngineBridge::handleMouseButton(int32_t button, bool pressed)
{
    host().handleMouseButton(button, pressed);
}
// Six floats in a row and two integers after them are passed by position, so swapping two of a
// kind here or in the host's signature would still compile. Keep both lists in the same order.
void SolvarinEngineBridge::handleGamepadStateConnected(bool connected, float leftX, float leftY, float rightX,
    float rightY, float leftTrigger, float rightTrigger, uint32_t buttons, uint32_t glyphStyle)
{
    host().handleGamepadStateConnected(
        connected, leftX, leftY, rightX, rightY, leftTrigger, rightTrigger, buttons, glyphStyle);
}

// --- Animation preview and preview audio ------------------------------------------------------------------

// The preview and its clone are editor-only aids of the animation view, not an edit: no step.

void SolvarinEngineBridge::setAnimationPreviewTargetUUID(const std::optional<std::string>& uuidText)
{
    // Having no value and having empty text reach the engine alike, as an empty string.
    performSync([&] {
        if (m_engine)
            m_engine->setAnimationPreviewTargetUUID(uuidText.value_or(std::string()));
    });
}

void SolvarinEngineBridge::setAnimationPreviewPlaybackState(const nlohmann::json& state)
{
    performSync([&] {
        if (!m_engine || !state.is_object())
            return;
        // Starts from a fresh state on every call, so a key left out falls back to the struct's
        // default and not to what an earlier call set. Callers that want to keep a value must send
        // it again.
        Engine::AnimationPreviewPlaybackState playback;
        // The key is tested first because indexing a const JSON object with a missing key is
        // undefined behaviour. A present value of the wrong kind also gives no value, so {"time":
        // "3"} leaves the time at its default.
        auto number = [&](const char* key) { return state.contains(key) ? numberOf(state[key]) : std::nullopt; };
        auto flag = [&](const char* key) { return state.contains(key) ? boolOf(state[key]) : std::nullopt; };
        // The cast cuts the fraction off: 2.7 selects clip 2. Negative indices are passed on,
        // unlike a negative time or speed.
        if (auto v = number("clipIndex"))
            playback.clipIndex = static_cast<int32_t>(*v);
        // With {"time": -2, "speed": 1.5} the engine gets time 0 and speed 1.5.
        if (auto v = number("time"))
            playback.time = std::max(static_cast<float>(*v), 0.0f);
        if (auto v = flag("playing"))
            playback.playing = *v;
        if (auto v = flag("looping"))
            playback.looping = *v;
        if (auto v = number("speed"))
            playback.speed = std::max(static_cast<float>(*v), 0.0f);
        m_engine->setAnimationPreviewPlaybackState(playback);
    });
}

std::string SolvarinEngineBridge::createAnimationPreviewCloneFromUUID(const std::string& uuidText)
{
    // The whole copy is made in one block, so no other engine work sees a clone that is half
    // marked or not yet moved. Each early way out answers empty text.
    const nlohmann::json result = performSyncObject([&]() -> nlohmann::json {
        Scene* scene = activeScene();
        if (!m_engine || uuidText.empty() || !scene)
            return "";
        Entity* source = SceneCommands::getEntityByUUID(scene, uuidText);
        if (!source)
            return "";
        // One source goes in, so the first entity that comes back is taken as its copy. An empty
        // list or a null first entry counts as failure.
        const std::vector<Entity*> copies = SceneSerializer::DuplicateEntities(scene, {source});
        if (copies.empty() || !copies.front())
            return "";
        Entity* clone = copies.front();
        // Parents before children, without recursion.
        std::vector<Transform*> stack;
        // Marked before the walk so that a clone without a transform is still editor-only; the
        // walk reaches entities only through their transforms.
        clone->setEditorOnly(true);
        if (Transform* root = clone->getTransform())
            stack.push_back(root);
        // Every descendant needs its own mark, not just the root. Each turn takes one transform
        // off the stack, marks its entity and pushes its children, so the depth of the hierarchy
        // costs no call stack.
        while (!stack.empty()) {
            Transform* transform = stack.back();
            stack.pop_back();
            if (Entity* entity = transform->getEntity())
                entity->setEditorOnly(true);
            for (Transform* child : transform->getChildren())
                if (child)
                    stack.push_back(child);
        }
        clone->setName(source->getName() + " Preview");
        if (Transform* transform = clone->getTransform()) {
            Math::Vector3 position = transform->getPosition();
            // Moves the copy far from the original along y: a source at y = 2 gets its clone at y
            // = 10002. The other two coordinates stay as they were.
            position.y += 10000.0f;
            transform->setPosition(position);
        }
        // Only the text leaves the block. Entity pointers stay on the engine queue, where the
        // scene may destroy what they point to, and later calls find the clone again by this UUID.
        return clone->getUUIDString();
    });
    // An answer that is not text becomes an empty string here, since asking the JSON value for a
    // string would throw.
    return result.is_string() ? result.get<std::string>() : std::string();
}

void SolvarinEngineBridge::destroyAnimationPreviewCloneUUID(const std::string& uuidText)
{
    // Copies the text because the caller's string may be gone when the block runs. The scene is
    // looked up at that point too, so a clone that has disappeared in the meantime, or a changed
    // scene without it, makes this a no-op.
    performAsync([this, uuidText] {
        Scene* scene = activeScene();
        if (!m_engine || uuidText.empty() || !scene)
            return;
        if (Entity* entity = SceneCommands::getEntityByUUID(scene, uuidText))
            scene->destroyEntity(entity);
    });
}

bool SolvarinEngineBridge::playPreviewAudioClip(const std::string& path, float volume, float pitch)
{
    return performSyncBool([&] {
        // Checked before the audio system is asked, so a missing file is answered with false
        // without a playback attempt.
        const std::string resolved = existingAudioPath(path);
        if (resolved.empty())
            return false;
        // The limits are applied to each call: volume -1 plays as 0 and pitch 0 as 0.01, which
        // keeps the pitch above zero.
        return AudioSystem::getInstance().playOneShot(resolved, std::max(volume, 0.0f), std::max(pitch, 0.01f));
    });
}

float SolvarinEngineBridge::getPreviewAudioClipDuration(const std::string& path)
{
    return performSyncFloat([&] {
        const std::string resolved = existingAudioPath(path);
        return resolved.empty() ? 0.0f : AudioSystem::getInstance().getSoundDurationSeconds(resolved);
    });
}

// --- Scene files, play mode, projects, debug drawing ------------------------------------------------------

void SolvarinEngineBridge::finishTerrainWork()
{
    // The painted map reaches its file, and the preview decal is neither saved nor copied into play.
    finishActiveTerrainStrokeInternal();
    clearTerrainBrushPreviewInternal();
}

bool SolvarinEngineBridge::saveSceneAtPath(const std::string& path)
{
    // For callers that want only success or failure; the reason is collected and dropped.
    std::string reason;
    return saveSceneReporting(path, reason);
}

bool SolvarinEngineBridge::saveSceneReporting(const std::string& path, std::string& reason)
{
    // Emptied first so that text from an earlier failure cannot survive a successful save.
    reason.clear();
    return performSyncBool([&] {
        // Must come before the write and inside the same block: the painted map is then on disk
        // and the preview decal gone when the scene is written, and no other queued work can open
        // a new stroke in between.
        finishTerrainWork();
        return host().saveSceneAtPath(path, &reason);
    });
}

// Dirties without a step: the layout stamps the scene's settings and writes files no undo takes back.
nlohmann::json SolvarinEngineBridge::buildSceneStaticLightingLayout()
{
    nlohmann::json result = host().buildSceneStaticLightingLayout();
    // A second block, run after the host has returned, and whatever the result holds. The layout
    // itself is not part of it.
    performSync([this] { markSceneDirty(); });
    return result;
}

bool SolvarinEngineBridge::saveCookedRuntimeSceneAtPath(const std::string& path, bool includeEditorOnly)
{
    return performSyncBool([&] {
        finishTerrainWork();
        return host().saveCookedRuntimeSceneAtPath(path, includeEditorOnly);
    });
}

bool SolvarinEngineBridge::loadSceneAtPath(const std::string& path)
{
    std::string reason;
    bool cleared = false;
    return loadSceneReporting(path, reason, cleared);
}

bool SolvarinEngineBridge::loadSceneReporting(const std::string& path, std::string& reason, bool& cleared)
{
    // Both outputs are reset before the block, so they describe this load alone even when the host
    // leaves them untouched.
    reason.clear();
    cleared = false;
    return performSyncBool([&] {
        // Runs while the old scene is still the active one, so its open stroke is committed to the
        // terrain it belongs to before the load replaces that scene.
        finishTerrainWork();
        return host().loadSceneAtPath(path, &reason, &cleared);
    });
}

// Dirties without a step, as the layout: the bake's atlases and manifest are on disk already.
nlohmann::json SolvarinEngineBridge::bakeSceneStaticLighting()
{
    nlohmann::json result = host().bakeSceneStaticLighting();
    performSync([this] { markSceneDirty(); });
    return result;
}

nlohmann::json SolvarinEngineBridge::bakeSceneStaticLightmaps() { return host().bakeSceneStaticLightmaps(); }
nlohmann::json SolvarinEngineBridge::bakeSceneStaticProbes() { return host().bakeSceneStaticProbes(); }

bool SolvarinEngineBridge::cookModelAsset(const std::string& modelIdentifier, const std::string& outputPath)
{
    return host().cookModelAsset(modelIdentifier, outputPath);
}

// Play mode, pausing, the time scale and the view mode touch the played copy or the view, not the document.
void SolvarinEngineBridge::enterPlayMode()
{
    // Finishing the terrain and entering play mode share one block, so the played copy is made
    // without the preview decal and with the stroke committed.
    performAsync([this] {
        finishTerrainWork();
        host().enterPlayMode();
    });
}

void SolvarinEngineBridge::exitPlayMode()
{
    // An open stroke stays open: only the preview must not outlive play mode.
    performAsync([this] {
        clearTerrainBrushPreviewInternal();
        host().exitPlayMode();
    });
}

bool SolvarinEngineBridge::isPlaying()
{
    // Asks the scene manager on the engine queue instead of keeping a flag in the bridge, so there
    // is no second copy of the state to fall out of step.
    return performSyncBool([] { return SceneManager::getInstance().isPlaying(); });
}

bool SolvarinEngineBridge::isPaused()
{
    return performSyncBool([] { return SceneManager::getInstance().isPaused(); });
}

void SolvarinEngineBridge::setPaused(bool paused)
{
    // Returns before the change is made; the flag is copied into the block.
    performAsync([paused] { SceneManager::getInstance().setPaused(paused); });
}

float SolvarinEngineBridge::getTimeScale()
{
    return performSyncFloat([] { return SceneManager::getInstance().getTimeScale(); });
}

void SolvarinEngineBridge::setTimeScale(float scale)
{
    performAsync([scale] { SceneManager::getInstance().setTimeScale(scale); });
}

void SolvarinEngineBridge::setViewMode(int32_t mode) { host().setViewMode(mode); }

int32_t SolvarinEngineBridge::getViewMode()
{
    // The enum crosses as its underlying number, so the order of its values is part of what the
    // views rely on.
    return performSyncInt([] { return static_cast<int32_t>(SceneManager::getInstance().getViewMode()); });
}

// Projects, the asset root and the cooks are files and settings outside the scene document: no step.
void SolvarinEngineBridge::setAssetRootPath(const std::optional<std::string>& path)
{
    if (!path)
        return;
    // Both systems get the same folder in one block, so no engine work runs while assets and
    // sounds point at different projects. The string is copied because the block runs later.
    performAsync([folder = *path] {
        AssetDatabase::getInstance().setRootPath(folder);
        AudioSystem::getInstance().setProjectAssetsPath(folder);
    });
}

bool SolvarinEngineBridge::createProjectAtPath(
    const std::optional<std::string>& path, const std::optional<std::string>& name)
{
    // Answered on the caller's thread without touching the queue. Only an absent argument is
    // refused here; empty text goes on to the project manager.
    if (!path || !name)
        return false;
    // The project pointer is reduced to yes or no inside the block and is not handed out.
    return performSyncBool([&] { return ProjectManager::getInstance().createProject(*path, *name) != nullptr; });
}

Result<void> SolvarinEngineBridge::openProjectAtPath(const std::string& path, const nlohmann::json* document)
{
    return host().openProjectAtPath(path, document);
}
nlohmann::json SolvarinEngineBridge::getProjectInfo() { return host().getProjectInfo(); }

bool SolvarinEngineBridge::cookEnvironmentMap(const std::string& sourcePath, const std::string& outputPath)
{
    return host().cookEnvironmentMap(sourcePath, outputPath);
}

bool SolvarinEngineBridge::cookStaticLightmap(const std::string& sourcePath, const std::string& outputPath)
{
    return host().cookStaticLightmap(sourcePath, outputPath);
}

// The debug drawing switches are the view's; the document does not keep them.
bool SolvarinEngineBridge::getPhysicsDebugDraw()
{
    return performSyncBool([] {
        Scene* scene = activeScene();
        // A missing scene and a scene without a physics world both end as a null world, which
        // reads as false.
        PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
        return world && world->debugDrawEnabled;
    });
}

void SolvarinEngineBridge::setPhysicsDebugDraw(bool enabled)
{
    performAsync([enabled] {
        Scene* scene = activeScene();
        // Without a world the request is dropped, not remembered: a world made later starts with
        // its own flag.
        if (PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr)
            world->debugDrawEnabled = enabled;
    });
}

void SolvarinEngineBridge::setDebugDrawShadowAtlas(bool enabled)
{
    // Capturing `this` in a queued block is sound because the bridge is never destroyed. The
    // renderer is fetched when the block runs, and without one the switch is dropped; the two
    // setters below work the same way.
    performAsync([this, enabled] {
        if (Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr)
            renderer->debugSwitches().setDebugDrawShadowAtlas(enabled);
    });
}

void SolvarinEngineBridge::setDebugDrawCascades(bool enabled)
{
    performAsync([this, enabled] {
        if (Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr)
            renderer->debugSwitches().setDebugDrawCascades(enabled);
    });
}

void SolvarinEngineBridge::setDebugDrawPointFrusta(bool enabled)
{
    performAsync([this, enabled] {
        if (Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr)
            renderer->debugSwitches().setDebugDrawPointFrusta(enabled);
    });
}

nlohmann::json SolvarinEngineBridge::getDebugDrawShadowFlags()
{
    // The return type is spelled out because the two exits differ: one gives a JSON object, the
    // other a braced list, from which a lambda cannot deduce a type.
    return performSyncObject([this]() -> nlohmann::json {
        Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        if (!renderer)
            return nlohmann::json::object();
        const RendererDebugSwitches& switches = renderer->debugSwitches();
        // The library turns a braced list into an object only when each element is a pair that
        // starts with a string. An entry of another shape would make the whole result an array.
        return {{"shadowAtlas", switches.getDebugDrawShadowAtlas()}, {"cascades", switches.getDebugDrawCascades()},
            {"pointFrusta", switches.getDebugDrawPointFrusta()}};
    });
}

} // namespace Solvarin
