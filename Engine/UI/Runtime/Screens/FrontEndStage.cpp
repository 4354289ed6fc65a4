// The staged scene behind the front end: the game camera moved to the menu camera's pose while the main menu,
// the load list or settings opened from it are shown, and put back when the presentation ends.
#include "UI/Runtime/Screens/FrontEndScreen.h"

#include "Assets/PakArchive.h"
#include "Assets/Project.h"
#include "Audio/AudioSystem.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Interactions/ModulePresentationSessions.h"
#include "Modules/Services/World/ModuleEntityParameters.h"
#include "Rendering/Materials/Material.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

namespace Solvarin {

namespace {

// Looks up an entity by the UUID text of a project setting. A null scene, an empty key or text
// that does not parse gives null, so an unset key simply leaves its part of the stage out.
Entity* frontendStageEntity(Scene* scene, const std::string& uuid)
{
    UUID id {0};
    if (!scene || uuid.empty() || !UUID::TryParse(uuid, id))
        return nullptr;
    return scene->findEntity(id);
}

// Looks up an entity by a stored UUID, where 0 means that nothing was stored. An entity already
// marked destroyed counts as gone, so callers need only a null check.
Entity* frontendStageEntity(Scene* scene, UUID id)
{
    Entity* entity = scene && id.value() != 0 ? scene->findEntity(id) : nullptr;
    return entity && !entity->isDestroyed() ? entity : nullptr;
}

// Fetches the component afresh from the UUID on each call, so the stage holds no component pointer
// that could dangle once its entity is destroyed. Null when the scene, the entity or the component
// is missing.
template<typename T> T* frontendStagePart(Scene* scene, UUID id)
{
    Entity* entity = frontendStageEntity(scene, id);
    return entity ? entity->getComponent<T>() : nullptr;
}

constexpr float kFrontendRainVolume = 0.58f;
// Seconds on the crossfade clock before a fade begins. With the 4.25 s length below, the voices
// have swapped at 29.25 s and the clock starts again from 0.
constexpr float kFrontendCrossfadeStart = 25.0f;
constexpr float kFrontendCrossfadeLength = 4.25f;
// Base intensity that the flicker factor multiplies on every tick; a flicker of 0.9 gives 124.2.
constexpr float kFrontendCandleIntensity = 138.0f;
constexpr const char* kFrontendCandleName = "Frontend Candle Practical";
constexpr const char* kFrontendRainVoiceName = "Frontend Rain Seam Crossfade";
// Written as 1 on the rain surface while the stage is active, then as 0 and cleared when the stage
// is restored.
constexpr const char* kFrontendIntensityParameter = "presentation.intensity";
constexpr const char* kFrontendThemeTrack = "frontend.theme";

// Settings counts only when it was not opened from gameplay; otherwise the gameplay camera would
// be moved away behind the settings screen.
bool frontendStageShown(int32_t screen, bool fromGameplay)
{
    const auto shown = static_cast<RuntimeScreen>(screen);
    return shown == RuntimeScreen::MainMenu || shown == RuntimeScreen::LoadGame
        || (shown == RuntimeScreen::Settings && !fromGameplay);
}

} // namespace

// Acts as a small state machine: an active stage is either ticked or ended, and an inactive one is
// started once a front-end screen is shown. Starting saves the camera before moving it, because
// the restore has nothing else to go by.
void FrontEndScreen::updateFrontendPresentation(Scene* scene)
{
    const bool shown = frontendEntered && scene && frontendStageShown(currentScreen, settingsFromGameplay);
    if (frontendPresentationActive) {
        // A changed scene ends the stage even if the menu is still shown, and the new scene is
        // staged by a later call, since this branch always returns. The step is capped, so a 0.2 s
        // hitch advances the stage by 0.05 s; a non-finite step becomes 0, because clamping alone
        // would let NaN through into the clocks.
        if (!shown || scene != frontendStage.scene)
            endFrontendPresentation();
        else
            tickFrontendStage(scene, std::clamp(std::isfinite(frameDt) ? frameDt : 0.0f, 0.0f, 0.05f));
        return;
    }
    if (!shown)
        return;
    const ProjectView view = RuntimeUISystem::openProject();
    const std::string gameplayKey = view.project ? view.project->settings.runtimePresentation.gameplayCamera : "";
    const std::string menuKey = view.project ? view.project->settings.runtimePresentation.menuCamera : "";
    Camera* camera = nullptr;
    // The main camera stands in only when the key finds no entity. A named entity without a
    // `Camera` leaves `camera` null, and the presentation does not start.
    if (Entity* named = frontendStageEntity(scene, gameplayKey))
        camera = named->getComponent<Camera>();
    else
        camera = Camera::s_MainCamera;
    Entity* cameraEntity = camera ? camera->getEntity() : nullptr;
    Transform* moved = cameraEntity ? cameraEntity->getTransform() : nullptr;
    // Without a camera to move the presentation stays inactive and is tried again next frame.
    if (!moved || cameraEntity->getScene() != scene)
        return;
    // Clears everything left from an earlier stage first, so that clocks, ids and the hidden list
    // start empty.
    frontendStage = {};
    frontendStage.scene = scene;
    frontendStage.cameraEntity = cameraEntity->getUUIDString();
    // The local pose is saved although the world pose is set below: putting back local values
    // returns the camera to its place under its parent, even if that parent has moved in the
    // meantime.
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
    // Set before the extras start, because `restoreFrontendStage` does nothing while this flag is
    // false and the camera is about to move.
    frontendPresentationActive = true;
    Entity* menu = frontendStageEntity(scene, menuKey);
    const Camera* menuCamera = menu && menu->getTransform() ? menu->getComponent<Camera>() : nullptr;
    // Without a menu entity the camera's own transform is the base, so the camera stays where it
    // is. A menu entity without a `Camera` still gives its pose, but no sway and no field of view.
    Transform* base = menu && menu->getTransform() ? menu->getTransform() : moved;
    frontendStage.basePosition = base->getPosition();
    frontendStage.baseRotation = base->getRotation();
    frontendStage.sway = menuCamera != nullptr;
    moved->setPosition(frontendStage.basePosition);
    moved->setRotation(frontendStage.baseRotation);
    if (menuCamera)
        camera->setFieldOfView(menuCamera->getFieldOfView());
    startFrontendStageExtras(scene);
    std::printf("[RuntimeUI] Front-end presentation active\n");
    std::fflush(stdout);
}

// Each part is optional and starts only if its key finds an entity. The flame comes last because
// its early returns leave the function; a part placed after it would be skipped whenever there is
// no flame.
void FrontEndScreen::startFrontendStageExtras(Scene* scene)
{
    const ProjectView view = RuntimeUISystem::openProject();
    if (!view.project)
        return;
    const auto& keys = view.project->settings.runtimePresentation;
    if (Entity* player = frontendStageEntity(scene, keys.hiddenPlayer))
        hideFrontendPlayerVisuals(player->getTransform());
    frontendStage.animated.clear();
    for (const std::string& uuid : keys.animatedEntities)
        if (Entity* animated = frontendStageEntity(scene, uuid))
            collectFrontendTreeRenderers(animated->getTransform());
    if (Entity* surface = frontendStageEntity(scene, keys.rainSurface)) {
        // Kept as a module handle rather than a UUID, so ticking and restoring resolve it through
        // `ModuleHost` without needing the staged scene.
        frontendStage.rainSurface = handleFor(surface);
        ModuleEntityParameters::write(surface, kFrontendIntensityParameter, 1.0f);
    }
    if (Entity* weather = frontendStageEntity(scene, keys.weather)) {
        frontendStage.weather = handleFor(weather);
        SVComponentHandle session {};
        // The session is recorded as found before it begins, and that flag alone decides whether
        // later ticks and the restore call into it. A missing focus entity is passed as handle 0.
        if (frontendStage.weather != 0
            && Modules::Interactions::findPresentationSession(
                frontendStage.weather, frontendStage.weather, "frontend.presentation", session)) {
            frontendStage.weatherSession = session;
            frontendStage.weatherSessionFound = true;
            Entity* focus = frontendStageEntity(scene, keys.weatherFocus);
            Modules::Interactions::beginPresentationSession(
                frontendStage.weather, session, focus ? handleFor(focus) : 0);
        }
    }
    if (Entity* rainEntity = frontendStageEntity(scene, keys.rainAudio))
        if (AudioSource* rain = rainEntity->getComponent<AudioSource>()) {
            // The id must be stored before the second voice is created, because that function
            // finds its source through `frontendStage.rain`. The volume is saved before it is
            // overwritten, for the same reason as the camera pose.
            frontendStage.rain = rainEntity->getUUID();
            frontendStage.rainSavedVolume = rain->volume;
            rain->setVolume(kFrontendRainVolume);
            createFrontendRainCrossfadeVoice(scene, rainEntity);
        }
    Entity* flame = frontendStageEntity(scene, keys.flame);
    if (!flame || !flame->getTransform())
        return;
    frontendStage.flame = flame->getUUID();
    Transform* flameTransform = flame->getTransform();
    MeshRenderer* renderer = flame->getComponent<MeshRenderer>();
    if (renderer && !renderer->getMaterials().empty() && renderer->getMaterials().front()) {
        // Holding the shared pointer keeps the material alive until its values are put back, even
        // if the flame entity is destroyed first. The edit is made on the material itself, so it
        // shows on whatever else shares it.
        frontendStage.flameMaterial = renderer->getMaterials().front();
        Material& material = *frontendStage.flameMaterial;
        frontendStage.savedEmission = material.emission;
        frontendStage.savedEmissionStrength = material.emissionStrength;
        frontendStage.savedAppearanceFlag = material.appearanceFlag;
        material.emission = {1.0f, 0.43f, 0.12f};
        // Raises the glow by 28% but never below 24: a saved strength of 10 gives 24, and one of
        // 20 gives 25.6.
        material.emissionStrength = std::max(frontendStage.savedEmissionStrength * 1.28f, 24.0f);
        material.appearanceFlag = true;
    }
    frontendStage.savedFlamePosition = flameTransform->getLocalPosition();
    frontendStage.savedFlameScale = flameTransform->getLocalScale();
    frontendStage.flicker = 1.0f;
    // The light sits a little above the flame's origin, unless the flame has a mesh; then the
    // centre of its world bounds is used, which does not depend on where the mesh's pivot lies.
    Math::Vector3 lightAt = flameTransform->getPosition() + Math::Vector3 {0.0f, 0.42f, 0.0f};
    if (renderer && renderer->getMesh()) {
        Math::Vector3 low, high;
        renderer->getWorldBounds(low, high);
        lightAt = (low + high) * 0.5f;
    }
    Entity* candle = scene->createEntityWithState(kFrontendCandleName, true);
    if (!candle)
        return;
    // Stored as soon as the entity exists, so the restore destroys it even if adding the light
    // fails below.
    frontendStage.candle = candle->getUUID();
    candle->getTransform()->setPosition(lightAt);
    Light* light = candle->addComponent<Light>();
    if (!light)
        return;
    // If the new light has become the main light, that slot is emptied, so the candle is not taken
    // for the scene's main light.
    if (Light::s_MainLight == light)
        Light::s_MainLight = nullptr;
    light->type = Light::Type::Point;
    light->color = {1.0f, 0.31f, 0.075f};
    light->intensity = kFrontendCandleIntensity;
    light->intensityUnit = 1;
    light->falloff = 1;
    light->range = 4.2f;
    light->sourceRadius = 0.055f;
    light->castsShadows = false;
    light->volumetric = false;
    light->contributeToStaticBake = false;
    light->mobility = 2;
}

// Walks the tree depth first and hides only renderers, leaving the entities themselves in place.
// The list is not cleared here; it relies on the stage having been reset at the start.
void FrontEndScreen::hideFrontendPlayerVisuals(Transform* transform)
{
    if (!transform)
        return;
    if (Entity* entity = transform->getEntity())
        if (MeshRenderer* renderer = entity->getComponent<MeshRenderer>()) {
            // The old visibility is read before it is changed, so a renderer that was already
            // hidden stays hidden after the restore.
            frontendStage.hidden.emplace_back(entity->getUUID(), renderer->isVisibleInCamera());
            renderer->setVisibleInCamera(false);
        }
    for (Transform* child : transform->getChildren())
        hideFrontendPlayerVisuals(child);
}

// The enabled state and the clip are checked once, at the start: a renderer that gains a clip
// later is not picked up. The tick checks the enabled state again.
void FrontEndScreen::collectFrontendTreeRenderers(Transform* transform)
{
    if (!transform)
        return;
    if (Entity* entity = transform->getEntity())
        if (const auto* renderer = entity->getComponent<SkinnedMeshRenderer>();
            renderer && renderer->isEnabled() && renderer->currentClip)
            frontendStage.animated.push_back(entity->getUUID());
    for (Transform* child : transform->getChildren())
        collectFrontendTreeRenderers(child);
}

// Copies the rain source's settings to a second source at the same place, so the two should sound
// alike when one replaces the other. Its id is stored right after creation, which lets the restore
// destroy it even if no component could be added.
void FrontEndScreen::createFrontendRainCrossfadeVoice(Scene* scene, Entity* entity)
{
    const AudioSource* rain = frontendStagePart<AudioSource>(scene, frontendStage.rain);
    if (!rain || !entity || !entity->getTransform())
        return;
    Entity* voiceEntity = scene->createEntityWithState(kFrontendRainVoiceName, true);
    if (!voiceEntity)
        return;
    frontendStage.rainVoice = voiceEntity->getUUID();
    voiceEntity->getTransform()->setPosition(entity->getTransform()->getPosition());
    AudioSource* voice = voiceEntity->addComponent<AudioSource>();
    if (!voice)
        return;
    voice->setSourceType(rain->sourceType);
    if (rain->sourceType == AudioSourceType::File)
        voice->setFilePath(rain->filePath);
    else
        voice->setEventPath(rain->eventPath);
    voice->setLooping(true);
    voice->playOnStart = false;
    voice->setSpatial(rain->spatial);
    voice->setStreaming(rain->stream);
    voice->setBus(rain->bus);
    voice->setPitch(std::max(rain->pitch, 0.01f));
    // Keeps the range in order with a nearest distance above zero: a minimum of 5 with a maximum
    // of 3 becomes 5 and 5. A negative rolloff becomes 0.
    const float nearest = std::max(rain->minDistance, 0.01f);
    voice->setSpatialRange(nearest, rain->maxDistance > nearest ? rain->maxDistance : nearest,
        rain->rolloff > 0.0f ? rain->rolloff : 0.0f);
    // Starts silent; the crossfade in `tickFrontendStage` is what raises it.
    voice->setVolume(0.0f);
}

// Advances each part from the stage's own clock. Parts are looked up again on every tick, so one
// that was destroyed drops out without stopping the others.
void FrontEndScreen::tickFrontendStage(Scene* scene, float dt)
{
    FrontendStage& stage = frontendStage;
    stage.clock += dt;
    const float t = stage.clock;
    if (stage.weatherSessionFound)
        Modules::Interactions::tickPresentationSession(stage.weather, stage.weatherSession, dt);
    if (stage.rainSurface != 0)
        if (Entity* surface = ModuleHost::resolve(stage.rainSurface))
            ModuleEntityParameters::write(surface, kFrontendIntensityParameter, 1.0f);

    AudioSource* rain = frontendStagePart<AudioSource>(scene, stage.rain);
    AudioSource* second = frontendStagePart<AudioSource>(scene, stage.rainVoice);
    // With either source missing, the crossfade clock stands still and no volume is touched.
    if (rain && second) {
        stage.crossfadeClock += dt;
        // The two sources take turns: `rainIsCurrent` tells which one is heard now, and it flips
        // at the end of each fade.
        AudioSource* outgoing = stage.rainIsCurrent ? rain : second;
        AudioSource* incoming = stage.rainIsCurrent ? second : rain;
        if (!stage.crossfading && stage.crossfadeClock >= kFrontendCrossfadeStart) {
            incoming->setVolume(0.0f);
            stage.crossfading = true;
        }
        if (stage.crossfading) {
            const float k = std::clamp(
                (stage.crossfadeClock - kFrontendCrossfadeStart) / kFrontendCrossfadeLength, 0.0f, 1.0f);
            // Cosine and sine of a quarter turn keep the summed power constant, where a linear
            // fade would dip in the middle. Halfway, each voice has 0.58 * 0.707, about 0.41.
            const float quarter = k * std::numbers::pi_v<float> * 0.5f;
            outgoing->setVolume(std::max(kFrontendRainVolume * std::cos(quarter), 0.0f));
            incoming->setVolume(std::max(kFrontendRainVolume * std::sin(quarter), 0.0f));
            if (k >= 1.0f) {
                // Sets the end values exactly, since the cosine of a rounded quarter turn is not
                // exactly 0, and then restarts the wait with the roles swapped.
                outgoing->setVolume(0.0f);
                incoming->setVolume(kFrontendRainVolume);
                stage.rainIsCurrent = !stage.rainIsCurrent;
                stage.crossfading = false;
                stage.crossfadeClock = 0.0f;
            }
        }
    }

    // The theme waits until 1.5 s when there is a rain source, so the rain is heard first, and
    // only until 0.65 s when there is none.
    if (!stage.rainEstablished && t >= 0.65f && (!rain || t >= 1.5f)) {
        // Set before the path is checked, so the theme is tried once per stage; a missing file is
        // reported once instead of on every frame.
        stage.rainEstablished = true;
        const ProjectView view = RuntimeUISystem::openProject();
        const std::string theme = view.project ? view.project->settings.runtimePresentation.menuMusic : "";
        const std::filesystem::path path = projectAudioPath(view.assetFolder, theme);
        std::error_code error;
        // An empty path means there is no theme to play, which is not reported. Otherwise the
        // track may be a loose file or an entry in a pak archive.
        if (path.empty()) {
        } else if (std::filesystem::is_regular_file(path, error) || PakArchive::contains(path)) {
            stage.themePlaying = AudioSystem::getInstance().playFadedTrack(
                kFrontendThemeTrack, path.string(), AudioBus::Music, 1.0f, 1.0f, 1.8f, 0.0f, 0.0f, true);
            std::printf("[RuntimeUI] Rain established; front-end theme %s\n",
                stage.themePlaying ? "fading in" : "FAILED");
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "[RuntimeUI] Main-menu theme missing: \"%s\"\n", path.string().c_str());
        }
    }
    if (stage.themePlaying)
        stage.themeClock = std::min(stage.themeClock + dt, 1.8f);

    // Steps the menu's animated renderers directly with the clamped stage time. One that was
    // destroyed or disabled since the start is skipped.
    for (UUID id : stage.animated)
        if (auto* renderer = frontendStagePart<SkinnedMeshRenderer>(scene, id); renderer && renderer->isEnabled())
            renderer->OnUpdate(dt);

    if (Light* light = frontendStagePart<Light>(scene, stage.candle)) {
        // Two slow sines, each with its phase bent by another sine, so the flicker does not
        // visibly repeat. Together they move the target by at most 0.14 around 1.
        const float a = std::sin(0.71f * t + 0.85f * std::sin(0.19f * t));
        const float b = std::sin(1.15f * std::sin(0.43f * t + 0.8f) + 2.31f * t + 1.1f);
        const float target = std::clamp(1.0f + 0.105f * a + 0.035f * b, 0.84f, 1.17f);
        // The flame dims faster than it recovers. The exponential step makes the easing
        // independent of frame rate: a full 0.05 s step covers about 24% of the gap when falling
        // and 11% when rising.
        const float tau = target < stage.flicker ? 0.18f : 0.42f;
        stage.flicker += (target - stage.flicker) * (1.0f - std::exp(-dt / tau));
        light->intensity = std::max(kFrontendCandleIntensity * stage.flicker, 0.0f);
        // Maps a flicker of 0.84 to 1.17 onto 0 to 1, so a dimmer flame is also redder. At a
        // flicker of 1, `k` is about 0.48 and green about 0.31, close to the colour set at
        // creation.
        const float k = std::clamp((stage.flicker - 0.84f) / 0.33f, 0.0f, 1.0f);
        light->color = {1.0f, 0.285f + 0.055f * k, 0.06f + 0.025f * k};
    }

    Entity* cameraEntity = frontendStageEntity(scene, stage.cameraEntity);
    if (stage.sway && cameraEntity && cameraEntity->getTransform()) {
        const Math::Quaternion& r = stage.baseRotation;
        // Offsets are taken from the stored base pose, not from the last frame's, so the sway
        // cannot drift. They run along the base's own axes and reach at most 0.055 forward or
        // back.
        const Math::Vector3 position = stage.basePosition
            + (r * Math::Vector3::Forward) * (0.055f * std::sin(0.075f * t))
            + (r * Math::Vector3::Right) * (0.012f * std::sin(0.21f * t))
            + (r * Math::Vector3::Up) * (0.009f * std::sin(0.29f * t + 0.8f));
        const Math::Quaternion wobble = Math::Quaternion::FromEulerAngles({0.0017f * std::sin(0.23f * t),
            0.0022f * std::sin(0.17f * t + 1.1f), 0.0011f * std::sin(0.19f * t + 0.3f)});
        cameraEntity->getTransform()->setPosition(position);
        // Multiplying on the right turns the wobble about the camera's own axes instead of the
        // world's.
        cameraEntity->getTransform()->setRotation(r * wobble);
    }
}

// Puts the saved values back, destroys the created entities and then clears the record. It needs
// the active flag still set when called and does not clear that flag itself.
void FrontEndScreen::restoreFrontendStage()
{
    if (!frontendPresentationActive)
        return;
    FrontendStage& stage = frontendStage;
    // A scene already replaced is not touched: its pointer may no longer name a live scene.
    Scene* active = SceneManager::getInstance().getActiveScene();
    // The pointers are compared before anything is read through them, and only the active scene is
    // asked about teardown. When this is null, every lookup through `staged` below gives null, so
    // scene parts are skipped while the weather session, rain surface and flame material are still
    // handled.
    Scene* staged = stage.scene == active && active && !active->isTearingDown() ? stage.scene : nullptr;
    if (stage.weatherSessionFound)
        Modules::Interactions::endPresentationSession(stage.weather, stage.weatherSession);
    if (Entity* surface = stage.rainSurface != 0 ? ModuleHost::resolve(stage.rainSurface) : nullptr) {
        ModuleEntityParameters::write(surface, kFrontendIntensityParameter, 0.0f);
        Scene* home = surface->getScene();
        // The surface gets a last update only if its scene is staying and neither it nor an
        // ancestor is destroyed or waiting to be, hence the walk up the parents.
        bool pending = !home || home->isTearingDown() || surface->isDestroyed();
        for (Entity* at = surface; at && !pending; at = at->getParent())
            pending = home->isPendingDestroy(at);
        if (!pending) {
            // One frame's update runs while the intensity is still 0, so the surface can react to
            // that value before the parameter is cleared below. The iteration bracket encloses the
            // call because it runs outside the scene's own update.
            home->beginIteration();
            surface->OnPresentationUpdate(1.0f / 60.0f);
            home->endIteration();
        }
        ModuleEntityParameters::clear(surface, kFrontendIntensityParameter);
    }
    if (AudioSource* second = frontendStagePart<AudioSource>(staged, stage.rainVoice))
        second->setVolume(0.0f);
    if (AudioSource* rain = frontendStagePart<AudioSource>(staged, stage.rain))
        rain->setVolume(std::max(stage.rainSavedVolume, 0.0f));
    // Goes through the held pointer rather than the scene, so a material that outlives the scene
    // gets its values back too.
    if (stage.flameMaterial) {
        stage.flameMaterial->emission = stage.savedEmission;
        stage.flameMaterial->emissionStrength = std::max(stage.savedEmissionStrength, 0.0f);
        stage.flameMaterial->appearanceFlag = stage.savedAppearanceFlag;
    }
    if (Entity* flame = frontendStageEntity(staged, stage.flame); flame && flame->getTransform()) {
        flame->getTransform()->setLocalScale(stage.savedFlameScale);
        flame->getTransform()->setLocalPosition(stage.savedFlamePosition);
    }
    Entity* entity = frontendStageEntity(staged, stage.cameraEntity);
    Transform* moved = entity ? entity->getTransform() : nullptr;
    if (moved) {
        moved->setLocalPosition({stage.savedPosition[0], stage.savedPosition[1], stage.savedPosition[2]});
        moved->setLocalRotation(
            {stage.savedRotation[0], stage.savedRotation[1], stage.savedRotation[2], stage.savedRotation[3]});
        if (Camera* camera = entity->getComponent<Camera>())
            camera->setFieldOfView(stage.savedFieldOfView);
    }
    // Entities destroyed since they were hidden are no longer found and are passed over.
    for (const auto& [id, visible] : stage.hidden)
        if (MeshRenderer* renderer = frontendStagePart<MeshRenderer>(staged, id))
            renderer->setVisibleInCamera(visible);
    // Only the two entities the stage created are destroyed. An id still at 0 was never created
    // and finds nothing.
    for (UUID created : {stage.candle, stage.rainVoice})
        if (Entity* made = frontendStageEntity(staged, created))
            staged->destroyEntity(made);
    // Must come last, since everything above reads the record. It also releases the hold on the
    // flame material.
    frontendStage = {};
}

} // namespace Solvarin
