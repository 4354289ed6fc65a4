// The F4 free camera of play mode.
#include "Runtime/Engine.h"

#include "Core/Log.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "UI/Runtime/RuntimeUISystem.h"

#include <algorithm>
#include <sstream>

namespace Solvarin {

namespace {

// Also the lookup key: update and leave find the entity by this name, so creation and lookup must
// use the same constant.
constexpr const char* kFreeCameraName = "Runtime Cinematic Free Camera";
constexpr float kDegreesPerRadian = 57.29577951308232f;

void say(const std::string& text)
{
    Log::info("CinematicCamera", text);
}

// Stream formatting drops trailing zeros, so 40 prints as "40" and 0.25 as "0.25", where
// std::to_string would give six decimals.
std::string number(float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

/// Switches off the entity's controller of type T when enabled, listing the entity.
template<typename T>
void disableControllers(Entity& entity, std::vector<std::string>& disabled)
{
    // A controller that was already off is not listed, so leaving the free camera does not switch
    // it on.
    if (T* controller = entity.getComponent<T>(); controller && controller->isEnabled()) {
        disabled.push_back(entity.getUUIDString());
        controller->setEnabled(false);
    }
}

// Counterpart of disableControllers. Matching by UUID means that an entity destroyed in the
// meantime is simply not met, with no stale pointer left to follow.
template<typename T>
void restoreController(Entity& entity, const std::vector<std::string>& disabled)
{
    if (std::find(disabled.begin(), disabled.end(), entity.getUUIDString()) == disabled.end())
        return;
    if (T* controller = entity.getComponent<T>(); controller && !controller->isEnabled())
        controller->setEnabled(true);
}

} // namespace

void Engine::clearRuntimeDebugCameraState()
{
    m_runtimeDebugCameraActive = false;
    m_runtimeDebugCameraScene = nullptr;
    m_runtimeDebugRestoreCameraUuid.clear();
    m_runtimeDebugRestoreAsOverride = false;
    m_runtimeDebugDisabledFirstPerson.clear();
    m_runtimeDebugDisabledThirdPerson.clear();
}

// Checks run in a fixed order: a changed scene, the F4 toggle, the end of play, a missing camera,
// and then the speed and field of view keys. The scene check comes first because leaving would
// walk the entities of the remembered scene.
void Engine::updateRuntimeDebugCamera(Scene* scene)
{
    SceneManager& manager = SceneManager::getInstance();
    // Only the pointers are compared; the remembered scene may no longer exist and must not be
    // dereferenced here.
    if (m_runtimeDebugCameraActive && scene != m_runtimeDebugCameraScene) {
        // The scene it lived in is gone or no longer running: nothing there to restore.
        manager.setRuntimeCameraOverride(nullptr);
        clearRuntimeDebugCameraState();
    }
    const InputManager& input = InputManager::getInstance();
    if (input.isKeyDown(KeyCode::F4)) {
        if (m_runtimeDebugCameraActive)
            leaveRuntimeDebugCamera();
        else
            enterRuntimeDebugCamera(scene);
        return;
    }
    if (!m_runtimeDebugCameraActive || !scene)
        return;
    if (!manager.isPlaying()) {
        leaveRuntimeDebugCamera();
        return;
    }
    // Looked up on each update instead of being kept as a pointer, so a free camera destroyed by
    // something else leads to a regular exit.
    Entity* entity = scene->findEntityByName(kFreeCameraName);
    Camera* camera = entity ? entity->getComponent<Camera>() : nullptr;
    if (!camera) {
        leaveRuntimeDebugCamera();
        return;
    }
    // Set again on each update, so an override placed by other code in between does not last while
    // the free camera is on.
    manager.setRuntimeCameraOverride(camera);
    if (auto* controller = entity->getComponent<CameraController>()) {
        if (input.isKeyDown(KeyCode::LeftBracket)) {
            // From the starting 5 m/s the steps down are 2.5, 1.25, 0.625, 0.3125 and then the
            // floor of 0.25. Upward they are 10, 20 and the cap of 40.
            controller->moveSpeed = std::max(controller->moveSpeed * 0.5f, 0.25f);
            say("Speed " + number(controller->moveSpeed) + " m/s");
        }
        if (input.isKeyDown(KeyCode::RightBracket)) {
            controller->moveSpeed = std::min(controller->moveSpeed * 2.0f, 40.0f);
            say("Speed " + number(controller->moveSpeed) + " m/s");
        }
    }
    const float degrees = camera->getFieldOfView() * kDegreesPerRadian;
    if (input.isKeyDown(KeyCode::Z)) {
        const float narrowed = std::max(degrees - 5.0f, 20.0f);
        camera->setFieldOfView(narrowed / kDegreesPerRadian);
        say("FOV " + number(narrowed));
    }
    if (input.isKeyDown(KeyCode::X)) {
        // Reads the field of view again instead of using the value from above, because Z may have
        // just changed it. With both keys down, 60 goes to 55 and back to 60.
        const float widened = std::min(camera->getFieldOfView() * kDegreesPerRadian + 5.0f, 100.0f);
        camera->setFieldOfView(widened / kDegreesPerRadian);
        say("FOV " + number(widened));
    }
}

// All refusals come before any state is stored, so a failed attempt leaves the free camera
// inactive.
void Engine::enterRuntimeDebugCamera(Scene* scene)
{
    SceneManager& manager = SceneManager::getInstance();
    if (!scene || !manager.isPlaying())
        return;
    if (m_runtimeUI && m_runtimeUI->isModalOpen())
        return;
    Camera* base = manager.getGameCamera();
    Entity* baseEntity = base ? base->getEntity() : nullptr;
    if (!baseEntity)
        return;
    // Must be read before the free camera becomes the override itself. It decides whether leaving
    // puts the old camera back as an override or clears the override.
    const bool hadOverride = manager.getRuntimeCameraOverride() != nullptr;

    Entity* entity = scene->createEntityWithState(kFreeCameraName, true);
    if (!entity)
        return;
    entity->setTransient(true);
    entity->getTransform()->setPosition(baseEntity->getTransform()->getPosition());
    entity->getTransform()->setRotation(baseEntity->getTransform()->getRotation());

    // Lens, clip, viewport and clear settings are copied from the game camera so that the switch
    // starts from the same picture.
    auto* camera = entity->addComponent<Camera>();
    camera->setEditorCamera(false);
    camera->setProjectionType(base->getProjectionType());
    camera->setFieldOfView(base->getFieldOfView());
    camera->setOrthographicSize(base->getOrthographicSize());
    camera->setNearClip(base->getNearClip());
    camera->setFarClip(base->getFarClip());
    camera->setAspectRatio(base->getAspectRatio());
    camera->setViewport(base->getViewport());
    camera->setClearColor(base->getClearColor());
    camera->setClearDepth(base->getClearDepth());
    auto* controller = entity->addComponent<CameraController>();
    controller->moveSpeed = 5.0f;
    controller->rotationSpeed = 45.0f;
    controller->lookRequiresRightMouse = false;
    controller->smoothMotion = true;

    // The players' controllers would move on and take the view back.
    m_runtimeDebugDisabledFirstPerson.clear();
    m_runtimeDebugDisabledThirdPerson.clear();
    // The new entity is already in this list and has to be passed over.
    for (size_t i = 0; i < scene->getEntities().size(); ++i) {
        Entity* other = scene->getEntities()[i].get();
        if (!other || other == entity)
            continue;
        disableControllers<FirstPersonController>(*other, m_runtimeDebugDisabledFirstPerson);
        disableControllers<ThirdPersonController>(*other, m_runtimeDebugDisabledThirdPerson);
    }

    // Set last, once the camera exists and the controllers are listed, since leaving depends on
    // all of these values.
    m_runtimeDebugCameraActive = true;
    m_runtimeDebugCameraScene = scene;
    m_runtimeDebugRestoreCameraUuid = baseEntity->getUUIDString();
    m_runtimeDebugRestoreAsOverride = hadOverride;
    manager.setRuntimeCameraOverride(camera);
    say("Enabled (F4 exit, WASD move, E/Q vertical, Shift boost, Ctrl precision, [/] speed, Z/X FOV)");
}

void Engine::leaveRuntimeDebugCamera()
{
    // Without a remembered scene there is nothing to restore and only the state is cleared.
    // Otherwise one walk finds both cameras and switches the listed controllers back on.
    if (Scene* scene = m_runtimeDebugCameraScene) {
        Camera* restore = nullptr;
        Entity* freeCamera = nullptr;
        for (size_t i = 0; i < scene->getEntities().size(); ++i) {
            Entity* entity = scene->getEntities()[i].get();
            if (!entity)
                continue;
            if (entity->getUUIDString() == m_runtimeDebugRestoreCameraUuid)
                restore = entity->getComponent<Camera>();
            if (entity->getName() == kFreeCameraName)
                freeCamera = entity;
            restoreController<FirstPersonController>(*entity, m_runtimeDebugDisabledFirstPerson);
            restoreController<ThirdPersonController>(*entity, m_runtimeDebugDisabledThirdPerson);
        }
        SceneManager& manager = SceneManager::getInstance();
        // The override has to move off the free camera before its entity is destroyed below, or
        // the manager would keep pointing at a camera that is gone. A previous camera that no
        // longer exists gives null here.
        manager.setRuntimeCameraOverride(m_runtimeDebugRestoreAsOverride ? restore : nullptr);
        // Destroyed after the walk, so the entity list does not change while it is being indexed.
        if (freeCamera)
            scene->destroyEntity(freeCamera);
        // The camera used before has gone, so the main camera is chosen anew from what the manager
        // now offers.
        if (!restore)
            Camera::s_MainCamera = manager.getGameCamera();
    }
    clearRuntimeDebugCameraState();
    say("Disabled");
}

} // namespace Solvarin
