// The staged scene behind the front end: the game camera moved to the menu camera's pose while the main menu,
// the load list or settings opened from it are shown, and put back when the presentation ends.
#include "UI/Runtime/RuntimeUISystem.h"

#include "Assets/Project.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <cstdio>

namespace Solvarin {

namespace {

// Linear search that compares UUID text, so its cost grows with the number of entities. A null
// scene or an empty key gives null, which lets callers pass an unset project setting straight in.
// The pointer is borrowed from the scene and must not outlive the entity.
Entity* frontendStageEntity(Scene* scene, const std::string& uuid)
{
    if (!scene || uuid.empty())
        return nullptr;
    for (const auto& entity : scene->getEntities())
        if (entity && entity->getUUIDString() == uuid)
            return entity.get();
    return nullptr;
}

// Settings counts as front end when it was opened from the menu; opened during play it must leave
// the game camera where it is.
bool frontendStageShown(int32_t screen, bool fromGameplay)
{
    const auto shown = static_cast<RuntimeScreen>(screen);
    return shown == RuntimeScreen::MainMenu || shown == RuntimeScreen::LoadGame
        || (shown == RuntimeScreen::Settings && !fromGameplay);
}

} // namespace

void RuntimeUISystem::Impl::updateFrontendPresentation(Scene* scene)
{
    const bool shown = frontendEntered && scene && frontendStageShown(currentScreen, settingsFromGameplay);
    // While active, a call does nothing but check whether to end. A change of scene ends the
    // presentation even if the menu is still shown, and the return means a new one can start no
    // earlier than the next call.
    if (frontendPresentationActive) {
        if (!shown || scene != frontendStage.scene)
            endFrontendPresentation();
        return;
    }
    if (!shown)
        return;
    const ProjectView view = RuntimeUISystem::openProject();
    const std::string gameplayKey = view.project ? view.project->settings.runtimePresentation.gameplayCamera : "";
    const std::string menuKey = view.project ? view.project->settings.runtimePresentation.menuCamera : "";
    Camera* camera = nullptr;
    // The main camera stands in when no entity has the configured key. An entity that is found but
    // has no Camera yields null instead, and the presentation does not start.
    if (Entity* named = frontendStageEntity(scene, gameplayKey))
        camera = named->getComponent<Camera>();
    else
        camera = Camera::s_MainCamera;
    Entity* cameraEntity = camera ? camera->getEntity() : nullptr;
    Transform* moved = cameraEntity ? cameraEntity->getTransform() : nullptr;
    // Without a camera to move the presentation stays inactive and is tried again next frame.
    if (!moved || cameraEntity->getScene() != scene)
        return;
    // The entity is remembered by UUID rather than by pointer, so the restore can look it up again
    // and cope with its removal.
    frontendStage = {};
    frontendStage.scene = scene;
    frontendStage.cameraEntity = cameraEntity->getUUIDString();
    const Math::Vector3 position = moved->getLocalPosition();
    const Math::Quaternion rotation = moved->getLocalRotation();
    frontendStage.savedPosition[0] = position.x;
    frontendStage.savedPosition[1] = position.y;
    frontendStage.savedPosition[2] = position.z;
    frontendStage.savedRotation[0] = rotation.x;
    frontendStage.savedRotation[1] = rotation.y;
    frontendStage.savedRotation[2] = rotation.z;
    frontendStage.savedRotation[3] = rotation.w;
    frontendStage.savedFieldOfView = camera->getFieldOfView();
    frontendPresentationActive = true;
    // The active flag is already set here, so a missing menu entity still counts as a started
    // presentation, with the camera left at its own pose.
    if (Entity* menu = frontendStageEntity(scene, menuKey); menu && menu->getTransform()) {
        // The pose is copied through the non-local accessors, while the saved pose is local: the
        // two entities may have different parents, and the restore must return the camera to its
        // place under its own.
        moved->setPosition(menu->getTransform()->getPosition());
        moved->setRotation(menu->getTransform()->getRotation());
        if (const Camera* menuCamera = menu->getComponent<Camera>())
            camera->setFieldOfView(menuCamera->getFieldOfView());
    }
    std::printf("[RuntimeUI] Front-end presentation active\n");
    std::fflush(stdout);
}

// Puts back the saved local pose and field of view. It relies on frontendPresentationActive to
// know that frontendStage holds a saved pose, and does not clear that flag itself.
void RuntimeUISystem::Impl::restoreFrontendStage()
{
    if (!frontendPresentationActive)
        return;
    // A scene already replaced is not touched: its pointer may no longer name a live scene.
    Scene* staged = frontendStage.scene == SceneManager::getInstance().getActiveScene() ? frontendStage.scene : nullptr;
    // A null scene, or an entity removed in the meantime, gives null here and the restore is
    // skipped.
    Entity* entity = frontendStageEntity(staged, frontendStage.cameraEntity);
    Transform* moved = entity ? entity->getTransform() : nullptr;
    if (moved) {
        moved->setLocalPosition(
            {frontendStage.savedPosition[0], frontendStage.savedPosition[1], frontendStage.savedPosition[2]});
        moved->setLocalRotation({frontendStage.savedRotation[0], frontendStage.savedRotation[1],
            frontendStage.savedRotation[2], frontendStage.savedRotation[3]});
        if (Camera* camera = entity->getComponent<Camera>())
            camera->setFieldOfView(frontendStage.savedFieldOfView);
    }
    // The saved stage is dropped even when nothing could be restored, so an old pose cannot be
    // applied later.
    frontendStage = {};
}

} // namespace Solvarin
