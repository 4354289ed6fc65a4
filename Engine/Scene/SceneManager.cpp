/*
 * Owns the scenes in one list and refers to the active, edited and played scene by raw pointers
 * into it. `setActiveScene` does the switching, and the chosen camera and light are published
 * through `Camera::s_MainCamera` and `Light::s_MainLight`. Entering play normally copies the
 * active scene through SceneDocumentBridge and switches to the copy; leaving play switches back
 * and destroys it. `update` runs one frame: the frame-start work, then either an editor update or
 * starts, fixed steps and the variable update. Pause and time scale are held here and mirrored in
 * Time, which the frame step reads.
 */
#include "Scene/SceneManager.h"

#include "Audio/AudioSystem.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Json/JsonErrorText.h"
#include "Core/Log.h"
#include "Core/Time.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneDocumentBridge.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace Solvarin {
namespace {

// Constant initialization sets both hooks before any dynamic initializer runs, so a static in
// another file can install one without it being reset later.
constinit SceneManager::Hook s_frameStartHook = nullptr;
constinit SceneManager::Hook s_playStartHook = nullptr;

} // namespace

// Lets the static `cameraDestroyed` reach the manager without `getInstance`, which would construct
// one if none existed yet.
SceneManager* SceneManager::s_live = nullptr;

void SceneManager::setFrameStartHook(Hook hook)
{
    s_frameStartHook = hook;
}

void SceneManager::setPlayStartHook(Hook hook)
{
    s_playStartHook = hook;
}

SceneManager& SceneManager::getInstance()
{
    static SceneManager instance;
    return instance;
}

SceneManager::SceneManager()
{
    s_live = this;
}

SceneManager::~SceneManager()
{
    // Cameras dying below must not reach back into a half-destroyed manager.
    s_live = nullptr;
    m_activeScene = m_editScene = m_playScene = nullptr;
    m_runtimeCameraOverride = nullptr;
    // The standard does not fix the order in which a vector destroys its elements, so popping from
    // the back is what makes it last created first.
    while (!m_scenes.empty())
        m_scenes.pop_back();
}

Scene* SceneManager::createScene(const std::string& name)
{
    m_scenes.push_back(std::make_unique<Scene>(name));
    // The list holds owning pointers, so this address stays valid when the vector grows.
    Scene* scene = m_scenes.back().get();
    if (m_scenes.size() == 1)
        setActiveScene(scene);
    return scene;
}

void SceneManager::destroyScene(Scene* scene)
{
    if (!scene)
        return;
    // The pointers are cleared before the list is searched, so a scene that is not in the list is
    // still forgotten here. No other scene is made active in its place.
    if (m_activeScene == scene)
        m_activeScene = nullptr;
    if (m_editScene == scene)
        m_editScene = nullptr;
    if (m_playScene == scene)
        m_playScene = nullptr;
    auto it
        = std::find_if(m_scenes.begin(), m_scenes.end(), [scene](const auto& s) { return s.get() == scene; });
    if (it == m_scenes.end())
        return;
    // Take it out of the list first so nothing finds it while it dies.
    std::unique_ptr<Scene> doomed = std::move(*it);
    m_scenes.erase(it);
    doomed.reset();
}

void SceneManager::setActiveScene(Scene* scene)
{
    // Setting the same scene again keeps the camera override and does not apply the settings a
    // second time. Direct play takes this exit, because its play scene is already active.
    if (scene == m_activeScene)
        return;
    // The override named a camera for the scene being left, so the new scene starts without one.
    m_runtimeCameraOverride = nullptr;
    if (m_activeScene)
        m_activeScene->setActive(false);
    m_activeScene = scene;
    if (scene) {
        scene->setActive(true);
        scene->applySettings();
        // Only a scene played in the game view goes without an editor camera. The test reads
        // `m_playing`, so callers that start or stop play must set that flag before they switch
        // scenes.
        if (!(m_playing && m_viewMode == ViewMode::Game))
            ensureEditorCamera(scene);
    }
    chooseMainCameraAndLight();
}

void SceneManager::chooseMainCameraAndLight()
{
    // With no active scene both searches return null, which clears the main camera and light.
    Camera::s_MainCamera = findPreferredCamera(m_activeScene, m_viewMode == ViewMode::Scene);
    Light::s_MainLight = findFirstMainLight(m_activeScene);
}

void SceneManager::replaceActiveRuntimeScene(Scene* scene)
{
    if (!scene || scene == m_activeScene)
        return;
    Scene* previous = m_activeScene;
    // The new scene is active before the old one dies, so `destroyScene` does not leave the
    // manager without an active scene.
    setActiveScene(scene);
    if (previous)
        destroyScene(previous);
    if (m_playing) {
        // Set after `destroyScene`, which clears `m_playScene` if it named the previous scene.
        // `m_editScene` still names the edited scene, so leaving play returns there.
        m_playScene = scene;
        scene->OnStart();
    }
}

void SceneManager::destroyAllScenes()
{
    m_paused = false;
    m_fixedAccumulator = 0.0f;
    // Every pointer is dropped before the first scene dies, so code run by a dying scene cannot
    // reach another one through them.
    m_activeScene = m_editScene = m_playScene = nullptr;
    m_runtimeCameraOverride = nullptr;
    m_playing = false;
    while (!m_scenes.empty()) {
        std::unique_ptr<Scene> doomed = std::move(m_scenes.back());
        m_scenes.pop_back();
        doomed.reset();
    }
}

Scene* SceneManager::getSceneByName(const std::string& name) const
{
    for (const auto& scene : m_scenes) {
        if (scene->getName() == name)
            return scene.get();
    }
    return nullptr;
}

Scene* SceneManager::getSceneByUUID(UUID uuid) const
{
    for (const auto& scene : m_scenes) {
        if (scene->getUUID() == uuid)
            return scene.get();
    }
    return nullptr;
}

// Cameras and lights --------------------------------------------------------

void SceneManager::ensureEditorCamera(Scene* scene)
{
    if (!scene)
        return;
    // The pointers are copied first so that the loop does not walk the scene's own list while it
    // changes entities.
    std::vector<Entity*> entities;
    for (const auto& e : scene->getEntities())
        entities.push_back(e.get());
    for (Entity* entity : entities) {
        Camera* camera = entity ? entity->getComponent<Camera>() : nullptr;
        if (!camera || !camera->isEditorCamera())
            continue;
        // The mark keeps this camera out of the game camera search and out of play copies.
        entity->setEditorOnly(true);
        if (!camera->isEnabled())
            camera->setEnabled(true);
        if (!entity->isActive())
            entity->setActive(true);
        CameraController* controller = entity->getComponent<CameraController>();
        if (!controller) {
            controller = entity->addComponent<CameraController>();
            // The speeds are set only on a controller added here; an existing one keeps its own
            // values.
            controller->moveSpeed = 5.0f;
            controller->rotationSpeed = 45.0f;
        }
        controller->setEnabled(true);
        // Only the first editor camera found is prepared; any further ones are left as they are.
        return;
    }
    Entity* entity = scene->createEntityWithState("Editor Camera", true);
    if (!entity)
        return;
    entity->setEditorOnly(true);
    Camera* camera = entity->addComponent<Camera>();
    camera->setEditorCamera(true);
    camera->setFieldOfView(1.3089969f);
    camera->setClearColor({0.08f, 0.09f, 0.12f, 1.0f});
    // Placed before the controller is added: it takes its yaw and pitch from the facing.
    if (Transform* t = entity->getTransform()) {
        t->setPosition({0.0f, 8.0f, 20.0f});
        // A turn of 25 degrees about X: the sine of the half angle, 12.5 degrees, is about 0.2164
        // and its cosine about 0.9763.
        t->setRotation({-0.21643962f, 0.0f, 0.0f, 0.9762960f});
    }
    CameraController* controller = entity->addComponent<CameraController>();
    controller->moveSpeed = 5.0f;
    controller->rotationSpeed = 45.0f;
}

bool SceneManager::isCameraEligible(const Camera* camera)
{
    if (!camera || !camera->isEnabled() || camera->isRemovalPending() || camera->isDestroyed())
        return false;
    const Entity* entity = camera->getEntity();
    if (!entity || entity->isDestroyed() || !entity->isActiveInHierarchy())
        return false;
    const Scene* scene = entity->getScene();
    // An entity that belongs to no scene passes here; `isRuntimeCameraOverrideValid` adds the
    // check for the active scene.
    return !(scene && scene->isPendingDestroy(entity));
}

Camera* SceneManager::findPreferredCamera(Scene* scene, bool preferEditor) const
{
    // During teardown a dying camera may ask for a replacement; null keeps it from getting one
    // that is about to die too.
    if (!scene || scene->isTearingDown())
        return nullptr;
    Camera* other = nullptr;
    for (const auto& holder : scene->getEntities()) {
        Entity* entity = holder.get();
        if (!entity || entity->isDestroyed() || scene->isPendingDestroy(entity)
            || !entity->isActiveInHierarchy())
            continue;
        // The game search skips editor-only entities entirely, so they cannot become its fallback
        // either.
        if (!preferEditor && entity->isEditorOnly())
            continue;
        Camera* camera = entity->getComponent<Camera>();
        if (!camera || !camera->isEnabled() || camera->isRemovalPending() || camera->isDestroyed())
            continue;
        if (camera->isEditorCamera() == preferEditor)
            return camera;
        // Remembers the first camera of the other kind. With `preferEditor` false, an editor
        // camera on an ordinary entity followed by a game camera yields the game camera; without
        // the second, the editor camera is returned.
        if (!other)
            other = camera;
    }
    return other;
}

Light* SceneManager::findFirstMainLight(Scene* scene) const
{
    if (!scene)
        return nullptr;
    for (const auto& holder : scene->getEntities()) {
        Entity* entity = holder.get();
        if (!entity || !entity->isActiveInHierarchy())
            continue;
        Light* light = entity->getComponent<Light>();
        if (light && light->type == Light::Type::Directional)
            return light;
    }
    return nullptr;
}

Camera* SceneManager::getSceneCamera() const
{
    return findPreferredCamera(m_activeScene, true);
}

bool SceneManager::isRuntimeCameraOverrideValid() const
{
    // The eligibility test comes first because it proves that the camera and its entity are not
    // null, which the last comparison relies on.
    return m_activeScene && isCameraEligible(m_runtimeCameraOverride)
        && m_runtimeCameraOverride->getEntity()->getScene() == m_activeScene;
}

Camera* SceneManager::getGameCamera() const
{
    if (isRuntimeCameraOverrideValid())
        return m_runtimeCameraOverride;
    return findPreferredCamera(m_activeScene, false);
}

void SceneManager::setRuntimeCameraOverride(Camera* camera)
{
    // Stored even when it is not valid now. Validity is tested at each use, so an override whose
    // camera is disabled takes effect once the camera is enabled.
    m_runtimeCameraOverride = camera;
    if (m_viewMode == ViewMode::Game)
        Camera::s_MainCamera
            = isRuntimeCameraOverrideValid() ? camera : findPreferredCamera(m_activeScene, false);
}

void SceneManager::cameraDestroyed(const Camera* camera, bool chooseReplacement)
{
    // The camera is only compared by address and not read, since it is being destroyed.
    if (!s_live || !camera || s_live->m_runtimeCameraOverride != camera)
        return;
    s_live->m_runtimeCameraOverride = nullptr;
    if (chooseReplacement && s_live->m_viewMode == ViewMode::Game)
        Camera::s_MainCamera = s_live->findPreferredCamera(s_live->m_activeScene, false);
}

void SceneManager::setViewMode(ViewMode mode)
{
    m_viewMode = mode;
    if (!m_activeScene)
        return;
    // The editor camera has to exist before the choice below, or the scene view could fall back to
    // a game camera.
    if (mode == ViewMode::Scene)
        ensureEditorCamera(m_activeScene);
    chooseMainCameraAndLight();
}

void SceneManager::beginFrame()
{
    if (s_frameStartHook)
        s_frameStartHook();
    // Tested after the hook, which may have changed the active scene.
    if (!m_activeScene)
        return;
    // The main camera is chosen anew each frame, so cameras that were enabled, disabled or removed
    // since the last one are taken into account.
    if (m_viewMode != ViewMode::Scene && isRuntimeCameraOverrideValid())
        Camera::s_MainCamera = m_runtimeCameraOverride;
    else
        Camera::s_MainCamera = findPreferredCamera(m_activeScene, m_viewMode == ViewMode::Scene);
    m_activeScene->beginFrame();
}

void SceneManager::updateAudioListener(AudioSystem& audio, const Camera* camera)
{
    const Entity* entity = camera ? camera->getEntity() : nullptr;
    const Transform* transform = entity ? entity->getTransform() : nullptr;
    if (!transform)
        return;
    // Transform::getPosition applies the parent's world matrix with the w divide.
    const Math::Quaternion rotation = transform->getRotation();
    audio.updateListener(
        transform->getPosition(), rotation * Math::Vector3::Forward, rotation * Math::Vector3::Up);
}

// Play mode -----------------------------------------------------------------

void SceneManager::enterPlayMode()
{
    if (m_playing || !m_activeScene)
        return;
    const EnvironmentSwitches switches = EnvironmentSwitches::current();
    const bool direct = EnvironmentSwitches::isSet(switches.directRuntimePlay);
    std::vector<UUID> selection;
    // UUIDs are kept rather than pointers because the play copy has entities of its own; the same
    // list is looked up in the copy now and in the edited scene on exit.
    for (Entity* entity : SelectionSystem::s_selectedEntities) {
        if (entity)
            selection.push_back(entity->getUUID());
    }

    Scene* edited = m_activeScene;
    Scene* played = edited;
    if (!direct) {
        const std::string copyName = edited->getName() + " (Play)";
        Scene* copy = createScene(copyName);
        // The copy stays inactive while it is filled; `setActiveScene` turns it on later.
        copy->setActive(false);
        const bool cooked = EnvironmentSwitches::isSet(switches.preferCookedScenes)
            || EnvironmentSwitches::isSet(switches.requireCookedScenes);
        bool copied = false;
        try {
            copied = SceneDocumentBridge::copyScene(edited, copy, cooked);
        } catch (const std::exception& e) {
            Log::write(LogLevel::Error, "Play snapshot load failed: " + jsonErrorText(e.what()));
        } catch (...) {
            Log::write(LogLevel::Error, "Play snapshot load failed");
        }
        // No play state has been changed yet, so dropping the copy is enough to stay in edit mode
        // with the scene and selection as they were.
        if (!copied) {
            destroyScene(copy);
            return;
        }
        // Loading the document gave the copy the edited scene's own name; the
        // copy keeps its " (Play)" name so the two are never confused.
        copy->setName(copyName);
        // A save made in play names the file the edited scene came from.
        copy->setFilePath(edited->getFilePath());
        played = copy;
    }

    if (s_playStartHook)
        s_playStartHook();
    // A null edit scene is how `exitPlayMode` recognizes direct play, where there is no other
    // scene to return to.
    m_editScene = direct ? nullptr : edited;
    m_playScene = played;
    m_savedSelection = std::move(selection);

    // Must come before `setActiveScene`, which otherwise would add an editor camera to a scene
    // played in the game view.
    m_playing = true;
    m_paused = false;
    Time::restart(std::max(m_timeScale, 0.0f));
    m_fixedAccumulator = 0.0f;

    setActiveScene(m_playScene);
    m_playScene->OnStart();
    applySelectionForScene(m_playScene, m_savedSelection);
}

void SceneManager::exitPlayMode()
{
    if (!m_playing)
        return;
    // Cleared before the switch back, so the edited scene gets its editor camera in either view
    // mode.
    m_playing = false;
    m_paused = false;
    Time::s_Paused = false;
    m_fixedAccumulator = 0.0f;
    if (m_editScene) {
        setActiveScene(m_editScene);
        if (m_playScene)
            destroyScene(m_playScene);
        m_editScene = nullptr;
        m_playScene = nullptr;
        applySelectionForScene(m_activeScene, m_savedSelection);
    } else {
        // After direct play the same scene stays active with whatever play changed in it, and the
        // selection is emptied instead of restored.
        m_playScene = nullptr;
        SelectionSystem::s_selectedEntities.clear();
    }
    m_savedSelection.clear();
}

void SceneManager::applySelectionForScene(Scene* scene, const std::vector<UUID>& uuids)
{
    if (!scene) {
        SelectionSystem::s_selectedEntities.clear();
        return;
    }
    std::vector<Entity*> found;
    for (UUID uuid : uuids) {
        // A UUID with no entity in this scene, such as one spawned or destroyed during play, is
        // dropped without notice.
        if (Entity* entity = scene->findEntity(uuid))
            found.push_back(entity);
    }
    if (found.empty())
        SelectionSystem::s_selectedEntities.clear();
    else
        SelectionSystem::setSelection(found);
}

void SceneManager::setPaused(bool paused)
{
    m_paused = paused;
    // `update` tests the copy in Time, while `isPaused` reports the member, so both are set
    // together.
    Time::s_Paused = paused;
}

void SceneManager::setTimeScale(float scale)
{
    // Any comparison with NaN is false, so NaN takes the 0 branch along with negative values.
    const float value = scale > 0.0f ? scale : 0.0f;
    m_timeScale = value;
    Time::s_TimeScale = value;
}

// Self-contained frame step -------------------------------------------------

float SceneManager::getFixedTimeStep() const
{
    // The physics world's own step takes precedence, so the accumulator in `update` counts in the
    // same unit the simulation uses.
    if (m_activeScene && m_activeScene->getPhysicsWorld())
        return m_activeScene->getPhysicsWorld()->getFixedTimeStep();
    return Time::s_FixedDeltaTime;
}

void SceneManager::updateStart()
{
    if (m_activeScene && m_playing)
        m_activeScene->OnStart();
}

void SceneManager::updateEditor(float dt)
{
    if (m_activeScene)
        m_activeScene->OnEditorUpdate(dt);
}

void SceneManager::updateFixedPhysics(float step, int count)
{
    if (!m_activeScene || count <= 0 || !m_playing)
        return;
    for (int i = 0; i < count; ++i) {
        if (m_activeScene->isActive() && m_activeScene->getPhysicsWorld())
            m_activeScene->getPhysicsWorld()->update(step, true);
    }
}

void SceneManager::updateFixedComponents(float step, int count)
{
    if (!m_activeScene || count <= 0 || !m_playing)
        return;
    for (int i = 0; i < count; ++i)
        m_activeScene->OnFixedUpdate(step);
}

void SceneManager::updateFixed(float step, int count)
{
    if (!m_activeScene || !m_playing)
        return;
    // Pending starts run even when `count` is 0. With a count of 2 the order is then physics,
    // physics, components, components, not interleaved.
    m_activeScene->OnStart();
    updateFixedPhysics(step, count);
    updateFixedComponents(step, count);
}

void SceneManager::updateVariable(float dt)
{
    if (m_activeScene && m_playing)
        m_activeScene->OnUpdate(dt);
}

void SceneManager::update(float dt)
{
    if (!m_activeScene)
        return;
    beginFrame();
    // The hook or the scene's own begin-frame may have left no active scene, so it is tested
    // again.
    if (!m_activeScene)
        return;
    // Negative and NaN become 0, and a long frame is cut to 0.1: an input of 0.5 gives 0.1.
    const float d = std::clamp(dt > 0.0f ? dt : 0.0f, 0.0f, 0.1f);
    if (!m_playing) {
        m_activeScene->OnEditorUpdate(d);
        return;
    }
    if (m_viewMode == ViewMode::Scene) {
        m_activeScene->OnEditorUpdate(d);
        // The editor update can end play mode. The scene that is active now then gets an editor
        // update and the game steps below are skipped.
        if (!m_playing) {
            if (m_activeScene)
                m_activeScene->OnEditorUpdate(d);
            return;
        }
    }
    Time::advance(d);

    m_activeScene->OnStart();
    const float h = getFixedTimeStep();
    // A paused frame runs no fixed steps and leaves the accumulator alone, but components still
    // get their variable update.
    if (Time::s_Paused) {
        if (m_playing && m_activeScene)
            m_activeScene->OnUpdate(Time::s_DeltaTime);
        return;
    }
    int count = 0;
    // A step of 0 or less would keep the loop below from draining the accumulator, so no fixed
    // steps are counted then.
    if (h > 0.0f) {
        // With a step of 0.02, 0.01 left over and a delta of 0.04, the sum 0.05 gives two steps
        // and leaves about 0.01. A delta of 0.1 would give 0.11, which is cut to 0.08, so time
        // beyond four steps is dropped rather than caught up later.
        m_fixedAccumulator = std::min(m_fixedAccumulator + Time::s_DeltaTime, 4.0f * h);
        while (count < 8 && m_fixedAccumulator >= h) {
            m_fixedAccumulator -= h;
            ++count;
        }
    }
    // Play is tested again because `OnStart` may have ended it.
    if (m_playing && m_activeScene) {
        updateFixedPhysics(h, count);
        updateFixedComponents(h, count);
        m_activeScene->OnUpdate(Time::s_DeltaTime);
    }
}

} // namespace Solvarin
