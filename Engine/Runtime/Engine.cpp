/*
 * Owns the engine's life cycle: it builds the subsystems, advances frames, draws the attached
 * surfaces and takes everything down again. Until initialize has succeeded, update and render
 * return at once. Each update limits and smooths the frame time, then takes an editor, a modal or
 * a playing path; render picks its surfaces by view mode and readiness and points the one renderer
 * at each in turn. Lower layers reach the renderer through callbacks installed by static
 * initialisers. A failed start and a normal shutdown share one teardown, whose order keeps the
 * renderer alive until what depends on it is gone.
 */
#include "Runtime/Engine.h"

#include "Audio/AudioSystem.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Log.h"
#include "Core/Time.h"
#include "Gameplay/Damage/RegionalDamageRuntime.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Views/ModuleProjectedDecals.h"
#include "Modules/Services/World/ModuleSaves.h"
#include "Modules/Services/World/ModuleScenes.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/DebugRenderer.h"
#include "Rendering/Frame/GpuMemoryReport.h"
#include "Rendering/Frame/MainPass/WaterStage.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "Rendering/Renderer.h"
#include "Rendering/Resources/MetalExtensions.h"
#include "Rendering/Shadows/RendererDebugSwitches.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Entity.h"
#include "Scene/GizmoSystem.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Scene/Transform.h"
#include "Serialization/SceneCommands.h"
#include "UI/ModuleServices/ModuleUI.h"
#include "Runtime/ProjectManager.h"
#include "Runtime/SaveGameSlots.h"
#include "UI/Runtime/RuntimeUISystem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace Solvarin {
namespace {

void logLine(const char* text)
{
    Log::info("", text);
}

void logError(const char* text)
{
    Log::write(LogLevel::Error, text);
}

using Pool = Renderer::RenderTargetPool;

// Module scene loads swap the active scene under the engine's feet.
[[maybe_unused]] const bool s_moduleHooksInstalled = [] {
    // The engine is looked up when the hook runs, not when it is installed, so static
    // initialisation does not construct one.
    ModuleScenes::setReleaseHook([] { Engine::getInstance().releaseRuntimeSceneReferences(); });
    return true;
}();

// Scenes push their settings into the engine's renderer; prewarm callers below the runtime reach it too.
[[maybe_unused]] const bool s_rendererSourceInstalled = [] {
    Scene::installRendererSource([] { return Engine::getInstance().getRenderer(); });
    RendererQuality::installEngineRendererSource([] { return Engine::getInstance().getRenderer(); });
    return true;
}();

// Module texture services load and upload through the engine renderer's texture loader.
[[maybe_unused]] const bool s_moduleTextureLoaderInstalled = [] {
    ModuleRenderResources::setTextureLoaderSource([]() -> TextureLoader* {
        // There is no renderer before start or after teardown; the source then answers null.
        Renderer* renderer = Engine::getInstance().getRenderer();
        return renderer ? renderer->getTextureLoader() : nullptr;
    });
    return true;
}();

// The cut-tissue material of dismemberments is textured through the same loader.
[[maybe_unused]] const bool s_cutTextureLoaderInstalled = [] {
    RegionalDamageRuntime::setTextureLoaderSource([]() -> TextureLoader* {
        Renderer* renderer = Engine::getInstance().getRenderer();
        return renderer ? renderer->getTextureLoader() : nullptr;
    });
    return true;
}();

// Projected decals synchronize their surface index once per rendered frame.
[[maybe_unused]] const bool s_decalFrameInstalled = [] {
    // On false `*frame` is left unwritten, so the caller must check the result before reading it.
    ModuleViews::setRendererFrame([](uint64_t* frame) {
        const Renderer* renderer = Engine::getInstance().getRenderer();
        if (!renderer)
            return false;
        *frame = renderer->getFrameCount();
        return true;
    });
    return true;
}();


} // namespace

Engine* Engine::s_instance = nullptr;

Engine& Engine::getInstance()
{
    // The constructor stores the new object in s_instance, so the result of `new` is not kept
    // here.
    if (!s_instance)
        new Engine();
    return *s_instance;
}

// Builds only the selection and gizmo helpers. The renderer, the runtime UI and the job threads
// wait for start, so an engine can exist without them.
Engine::Engine()
    : m_selectionSystem(std::make_unique<SelectionSystem>())
    , m_gizmoSystem(std::make_unique<GizmoSystem>())
    , m_gizmoMode(GizmoMode::Translate)
    , m_gizmoSpace(GizmoSpace::World)
{
    s_instance = this;
}

Engine::~Engine()
{
    // Must come before s_instance is cleared: a callback that asks for the engine during teardown
    // would otherwise construct a second one.
    shutdown();
    s_instance = nullptr;
}

bool Engine::initialize()
{
    return initialize(nullptr, false);
}

bool Engine::initialize(const char* shaderLibraryPath, bool headless)
{
    ModuleHost::ExecutionScope scope;
    // A repeated call succeeds without looking at its arguments; changing the shader library or
    // the headless mode takes a shutdown first.
    if (m_initialized) {
        logLine("Engine already initialized!");
        return true;
    }
    // Module UI tables answer in every host, with or without a runtime UI to show documents.
    ModuleUI::install();
    logLine("============================================");
    logLine("   Initializing Solvarin Engine...");
    logLine("============================================");
    // Cleared so that a retry cannot report the reason of an earlier attempt.
    m_startFailure.clear();
    try {
        // Start can fail in two ways: by returning false with m_startFailure already set, or by
        // throwing, in which case the exception's text becomes the reason. Both end in the same
        // teardown below.
        if (start(shaderLibraryPath, headless))
            return true;
    } catch (const std::exception& e) {
        m_startFailure = e.what();
    }
    logError(("Engine initialization failed: " + m_startFailure).c_str());
    // What the failed start made goes now: nothing of it is left to report itself at exit.
    tearDown();
    return false;
}

// Builds in order of need: the renderer, then runtime UI and audio, then the default scene, the
// gizmos and the job threads. m_initialized is raised only near the end, so an early exit leaves
// it false.
bool Engine::start(const char* shaderLibraryPath, bool headless)
{
    m_renderer = std::make_unique<Renderer>();
    if (!m_renderer->initialize(shaderLibraryPath)) {
        logError("Failed to initialize renderer!");
        // The renderer's own reason is preferred; the general text stands in when it gives none,
        // so the logged failure is not left blank.
        m_startFailure = m_renderer->startFailure().empty() ? std::string("the renderer could not start")
                                                            : m_renderer->startFailure();
        return false;
    }
    // The main pass hands the modules' scene-refraction extensions their record through this hook.
    m_renderer->waterStage().setSceneRefractionExtensions(MetalExtensions::refractionHook());

    // This switch has the effect of `headless` on the next block: neither runtime UI nor audio is
    // started.
    const bool staticLightingRun
        = EnvironmentSwitches::isSet(EnvironmentSwitches::get(&EnvironmentSwitches::headlessStaticLighting));
    if (!headless && !staticLightingRun) {
        if (m_runtimeUI) {
            m_runtimeUI->shutdown();
            m_runtimeUI.reset();
        }
        // The sources and hooks are static and are set before the UI object is created and
        // initialized, so they are in place for anything it asks during its own start.
        RuntimeUISystem::setProjectSource([] {
            return RuntimeUISystem::ProjectView {
                ProjectManager::getInstance().getCurrentProject(), AudioSystem::getInstance().getProjectAssetsPath()};
        });
        RuntimeUISystem::setRendererSource([] { return Engine::getInstance().getRenderer(); });
        RuntimeUISystem::setAudioSource([] { return &AudioSystem::getInstance(); });
        RuntimeUISystem::setBusVolumeHooks([](AudioBus bus) { return AudioSystem::getInstance().getBusVolume(bus); },
            [](AudioBus bus, float volume) { AudioSystem::getInstance().setBusVolume(bus, volume); });
        // These hooks test s_instance instead of calling getInstance, so a question about the
        // debug camera cannot create an engine.
        RuntimeUISystem::setDebugCameraHooks(
            [] { return s_instance && s_instance->m_runtimeDebugCameraActive; },
            [] {
                if (s_instance && s_instance->m_runtimeDebugCameraActive)
                    s_instance->leaveRuntimeDebugCamera();
            });
        RuntimeUISystem::setSaveSlots(saveGameSlotsForUI());
        RuntimeUISystem::setGameplaySources(gameplaySourcesForUI());
        m_runtimeUI = std::make_unique<RuntimeUISystem>();
        // A UI that fails to initialize does not fail the start. Only the overlay callback and the
        // memory reporter are left out.
        if (m_runtimeUI->initialize(m_renderer->getDevice())) {
            m_renderer->setRuntimeUIOverlayCallback(
                [](GPU::CommandBuffer* commandBuffer, GPU::Texture* target, uint32_t width, uint32_t height) {
                    // The engine may have dropped its UI since the callback was installed.
                    if (s_instance && s_instance->m_runtimeUI)
                        s_instance->m_runtimeUI->render(commandBuffer, target, width, height);
                });
            m_renderer->gpuMemoryReport().setReporter(
                GpuMemoryReport::ReporterSlot::RuntimeUI, [](GpuMemorySnapshot& snapshot) {
                    if (!s_instance || !s_instance->m_runtimeUI)
                        return;
                    s_instance->m_runtimeUI->collectGpuMemory(snapshot);
                });
        } else {
            logError("Runtime UI initialization failed; gameplay will continue without HUD rendering.");
        }
        // The silent facade is the design's audio here, not a failure.
        if (!AudioSystem::getInstance().initialize())
            logLine("Audio: the silent audio facade is in use (no playback back end); nothing is heard.");
    }

    SceneManager& manager = SceneManager::getInstance();
    Scene* scene = manager.createScene("Default Scene");
    if (SceneCommands::createCamera(scene, "Main Camera"))
        logLine("Main Camera created for runtime");

    if (Entity* lightEntity = scene->createEntityWithState("Directional Light", true)) {
        Light* light = lightEntity->addComponent<Light>();
        if (light->type != Light::Type::Directional) {
            light->type = Light::Type::Directional;
            // Claims the main light slot only when it is empty, so a light registered earlier
            // keeps it.
            if (!Light::s_MainLight)
                Light::s_MainLight = light;
        }
        light->color = {1.0f, 0.95f, 0.9f};
        light->intensity = 2.5f;
        // The squares of the components are about 0.125, 0.125, 0.0214 and 0.7286, which add up to
        // 1. Edited values need the same sum to stay a pure rotation.
        lightEntity->getTransform()->setRotation({-0.35355341f, 0.35355341f, 0.14644663f, 0.85355335f});
    }
    logLine("Directional light created");
    logLine("Scene created: camera + directional light (grid only)");

    // Without a debug renderer the gizmo system stays uninitialized and light gizmos are not
    // switched on; the start still succeeds.
    if (DebugRenderer* debug = m_renderer->getDebugRenderer()) {
        m_gizmoSystem->initialize(debug, m_gizmoMode, m_gizmoSpace);
        logLine("Gizmo system initialized (Translate, World space)");
        // The scene view shows where the lights are and what they reach.
        m_renderer->debugSwitches().setDrawLightGizmos(true);
    }

    // A thread that cannot be created is rethrown with a text that names the job threads, which
    // initialize then stores as the start failure.
    try {
        m_jobSystem.start(0);
        m_serialJobSystem.start(1);
    } catch (const std::system_error& e) {
        throw std::runtime_error(std::string("cannot start the job threads: ") + e.what());
    }

    // Limits for update. A frame counts for at most 0.05 s, so below 20 frames per second the game
    // runs slower than real time. Of the two step limits the lower one decides: two accumulated
    // steps are reached before five fixed steps.
    m_timing.maxDeltaTime = 0.05f;
    m_timing.maxFixedSteps = 5;
    m_timing.maxAccumulatedSteps = 2.0f;
    m_timing.deltaSmoothing = 0.1f;
    m_timing.fixedAccumulator = 0.0f;
    m_timing.smoothedDeltaTime = 0.0f;
    m_timing.lastPlaying = false;

    // From here update, render and shutdown act. While it is false shutdown returns at once, which
    // is why a failed start calls tearDown directly.
    m_initialized = true;
    resetEditorHistory();

    logLine("============================================");
    logLine("   Solvarin Engine Initialized!");
    Log::info("", "   Total Entities: " + std::to_string(scene->getEntities().size()));
    logLine("============================================");
    return true;
}

void Engine::shutdown()
{
    // Makes a second call do nothing, such as the destructor's after an explicit shutdown.
    if (!m_initialized)
        return;
    tearDown();
}

// Also runs on a half-built engine after a failed start, so the renderer and the UI are tested
// before use. What refers to the renderer is dropped first and the renderer itself last.
void Engine::tearDown()
{
    ModuleHost::ExecutionScope scope;
    logLine("Shutting down Solvarin Engine...");
    ModuleSaves::shutdown();
    // The job systems stop before the scenes, the UI and the renderer are destroyed, since a job
    // still running could be using them.
    m_serialJobSystem.stop();
    m_jobSystem.stop();
    if (m_renderer) {
        // Both callbacks lead into the runtime UI, so they are taken off before it is destroyed.
        m_renderer->setRuntimeUIOverlayCallback(nullptr);
        m_renderer->gpuMemoryReport().setReporter(GpuMemoryReport::ReporterSlot::RuntimeUI, nullptr);
    }
    if (m_runtimeUI) {
        m_runtimeUI->shutdown();
        m_runtimeUI.reset();
    }
    SceneManager::getInstance().destroyAllScenes();
    // Its meshes and textures belong to the renderer about to go.
    m_animationPreviewScene.reset();
    // Forgets the preview's source and asks for a rebuild, so a later start does not take the
    // freed preview for a current one.
    m_animationPreviewSource = nullptr;
    m_animationPreviewRebuildNeeded = true;
    GameModules::clear();
    AudioSystem::getInstance().shutdown();
    // The surfaces are released while the renderer still exists, because releaseSurface has to
    // detach each layer from it.
    releaseSurface(m_sceneSurface);
    releaseSurface(m_gameSurface);
    releaseSurface(m_previewSurface);
    if (m_renderer) {
        m_renderer->shutdown();
        m_renderer.reset();
    }
    // Lets initialize run again on the same object.
    m_initialized = false;
    logLine("Solvarin Engine shutdown complete.");
}

// Frame ---------------------------------------------------------------------

Camera* Engine::gameCamera() const
{
    return SceneManager::getInstance().getGameCamera();
}

// Advances one frame. The order within it is fixed: frame time, debug camera, then the editor,
// modal or playing path, with the audio listener placed after the scene has moved on.
void Engine::update(float dt)
{
    if (!m_initialized)
        return;
    ModuleHost::ExecutionScope scope;
    InputManager& input = InputManager::getInstance();
    SceneManager& manager = SceneManager::getInstance();
    using ViewMode = SceneManager::ViewMode;

    // While a gizmo is dragged in the scene view the mouse movement belongs to it; whatever reads
    // the delta later in the frame sees none.
    if (manager.getViewMode() == ViewMode::Scene && m_gizmoSystem && m_gizmoSystem->isDragging())
        input.setMouseDelta(Math::Vector2::Zero);

    if (!manager.getActiveScene()) {
        // Every exit from here on calls input.update last, after the frame's readers of input have
        // run. A new early return needs the call as well.
        input.update();
        return;
    }

    // Entering or leaving play starts timing afresh. Otherwise a leftover part of a fixed step, or
    // a delta smoothed in the other mode, would carry over.
    if (manager.isPlaying() != m_timing.lastPlaying) {
        m_timing.fixedAccumulator = 0.0f;
        m_timing.smoothedDeltaTime = 0.0f;
        m_timing.lastPlaying = manager.isPlaying();
    }

    // Clamped before smoothing, so a stall of 2 s enters the average as 0.05 s. A negative delta
    // counts as zero.
    float d = dt < 0.0f ? 0.0f : std::min(dt, m_timing.maxDeltaTime);
    if (m_timing.deltaSmoothing > 0.0f) {
        // Moves a tenth of the way to the new value: from 0.016 a frame of 0.05 gives 0.016 +
        // 0.034 * 0.1 = 0.0194. A stored zero means there is no history yet, so the first delta is
        // taken as it is.
        if (m_timing.smoothedDeltaTime != 0.0f)
            d = m_timing.smoothedDeltaTime + (d - m_timing.smoothedDeltaTime) * m_timing.deltaSmoothing;
        m_timing.smoothedDeltaTime = d;
    }

    manager.beginFrame();
    updateRuntimeDebugCamera(manager.getActiveScene());

    // Outside play neither Time::advance nor physics is called here, and the UI is updated with a
    // null scene.
    if (!manager.isPlaying()) {
        Scene* scene = manager.getActiveScene();
        if (scene)
            scene->OnEditorUpdate(d);
        SceneManager::updateAudioListener(
            AudioSystem::getInstance(), manager.findPreferredCamera(manager.getActiveScene(), true));
        if (m_runtimeUI)
            m_runtimeUI->update(nullptr);
        input.update();
        return;
    }

    // With the scene view open during play the editor update runs too, ahead of the game's own
    // phases.
    if (manager.getViewMode() == ViewMode::Scene && manager.getActiveScene())
        manager.getActiveScene()->OnEditorUpdate(d);

    // A modal module document freezes game time also where no runtime UI runs (headless hosts).
    if ((m_runtimeUI && m_runtimeUI->isModalOpen()) || ModuleUI::hasModal()) {
        // Game time stands still; presentation, listener and UI keep running.
        Time::advance(d, true);
        Scene* scene = manager.getActiveScene();
        if (scene) {
            Scene::IterationScope iteration(*scene);
            const auto& entities = scene->getEntities();
            // The count is fixed before the loop and the size tested again at each pass. Of five
            // entities, a sixth added by a callback waits for the next frame, and if one is
            // removed the loop ends at four instead of reading past the end.
            const size_t count = entities.size();
            for (size_t i = 0; i < count && i < entities.size(); ++i) {
                Entity* entity = entities[i].get();
                if (entity && entity->isActiveInHierarchy())
                    entity->OnBeforeAudioPresentationUpdate(d);
            }
        }
        SceneManager::updateAudioListener(AudioSystem::getInstance(), gameCamera());
        if (m_runtimeUI)
            m_runtimeUI->update(manager.getActiveScene());
        // Fetched again after the UI update instead of reusing `scene`, so a scene swapped in
        // between is not reached through the old pointer.
        if (Scene* active = manager.getActiveScene())
            active->OnPresentationUpdate(d);
        input.update();
        return;
    }

    // Must precede the step count: the accumulator and OnUpdate below read Time::s_DeltaTime, not
    // `d`.
    Time::advance(d);

    Scene* scene = manager.getActiveScene();
    float h = (scene && scene->getPhysicsWorld()) ? scene->getPhysicsWorld()->getFixedTimeStep()
                                                  : Time::s_FixedDeltaTime;
    int32_t n = 0;
    // A step length of zero or less means no fixed steps this frame, and the accumulator keeps its
    // value.
    if (h <= 0.0f) {
        h = 0.0f;
    } else {
        m_timing.fixedAccumulator += std::max(Time::s_DeltaTime, 0.0f);
        // Time beyond the cap is dropped, not caught up later. With h = 0.02 the cap is 0.04, so
        // an accumulator of 0.06 is cut to 0.04, gives two steps and ends at zero.
        const float cap = h * m_timing.maxAccumulatedSteps;
        if (m_timing.fixedAccumulator > cap)
            m_timing.fixedAccumulator = cap;
        // What is left below one step carries over. With h = 0.02 and deltas of 0.03, the first
        // frame runs one step and keeps 0.01, and the second reaches 0.04 and runs two.
        if (m_timing.fixedAccumulator >= h && m_timing.maxFixedSteps >= 1) {
            do {
                m_timing.fixedAccumulator -= h;
                ++n;
            } while (m_timing.fixedAccumulator >= h && n < m_timing.maxFixedSteps);
        }
    }

    // Each phase re-reads the active scene and stops once play mode has ended.
    auto stillPlaying = [&manager] { return manager.isPlaying() && manager.getActiveScene(); };
    if (stillPlaying())
        manager.getActiveScene()->OnStart();
    if (stillPlaying()) {
        // All physics steps of the frame run before the first OnFixedUpdate: with n = 2 the order
        // is physics, physics, fixed, fixed. Code in OnFixedUpdate therefore sees the result of
        // both steps.
        for (int32_t i = 0; i < n && stillPlaying(); ++i) {
            Scene* active = manager.getActiveScene();
            // An inactive scene gets no physics steps, though the other phases are still called on
            // it.
            if (active->isActive() && active->getPhysicsWorld())
                active->getPhysicsWorld()->update(h, true);
        }
    }
    for (int32_t i = 0; i < n && stillPlaying(); ++i)
        manager.getActiveScene()->OnFixedUpdate(h);
    if (stillPlaying())
        manager.getActiveScene()->OnUpdate(Time::s_DeltaTime);

    Camera* camera = nullptr;
    // Asked again because a phase above may have ended play. In play the game camera comes first
    // and the preferred one is the fallback.
    if (manager.isPlaying()) {
        camera = gameCamera();
        if (!camera)
            camera = manager.findPreferredCamera(manager.getActiveScene(), true);
    } else {
        camera = manager.findPreferredCamera(manager.getActiveScene(), true);
    }
    SceneManager::updateAudioListener(AudioSystem::getInstance(), camera);
    if (m_runtimeUI)
        m_runtimeUI->update(manager.getActiveScene());
    input.update();
}

// Drawing -------------------------------------------------------------------

void Engine::prepareSurface(RenderSurface& surface, int32_t pool, bool grid)
{
    // Points the shared renderer at one surface, so it runs before each draw and not once per
    // resize. The surface must have a layer, which is dereferenced below.
    m_renderer->renderTargets().setCurrent(static_cast<Pool>(pool));
    m_renderer->setMetalLayer(surface.layer.get(), false);
    // The view's size is the drawable size, as a view's backing layer follows its bounds.
    const auto width = static_cast<uint32_t>(surface.width), height = static_cast<uint32_t>(surface.height);
    const GPU::Size drawable = surface.layer->drawableSize();
    // The drawable is resized only when its size differs. The casts cut off fractions, so a width
    // of 800.5 asks for 800 pixels.
    if (drawable.width != width || drawable.height != height)
        surface.layer->setDrawableSize(width, height);
    m_renderer->setViewportSize(surface.width, surface.height, true);
    if (DebugRenderer* debug = m_renderer->getDebugRenderer()) {
        // Drops what an earlier surface queued. Boxes, gizmos and physics lines for this surface
        // must therefore be added after this call and before renderScene.
        debug->clear();
        debug->setGridEnabled(grid);
    }
}

void Engine::render()
{
    if (!m_initialized || !m_renderer)
        return;
    ModuleHost::ExecutionScope scope;
    SceneManager& manager = SceneManager::getInstance();
    Scene* scene = manager.getActiveScene();
    if (!scene)
        return;

    const bool sceneReady = m_sceneSurface.isReady();
    const bool gameReady = m_gameSurface.isReady();
    const bool previewReady = m_previewSurface.isReady();
    if (!sceneReady && !gameReady && !previewReady) {
        // A layer is attached but none is ready yet, so nothing is drawn. Only with no layer at
        // all does the frame go to the scene pool without a surface.
        if (m_sceneSurface.layer || m_gameSurface.layer || m_previewSurface.layer)
            return;
        m_renderer->renderTargets().setCurrent(Pool::Scene);
        m_renderer->render(scene);
        return;
    }

    const bool sceneMode = manager.getViewMode() == SceneManager::ViewMode::Scene;
    // With both surfaces ready the view mode picks exactly one. With only one ready that one is
    // drawn whatever the mode, so scene and game are never both drawn in the same call.
    const bool drawScene = sceneReady && (sceneMode || !gameReady);
    const bool drawGame = gameReady && (!sceneMode || !sceneReady);

    if (drawScene) {
        prepareSurface(m_sceneSurface, static_cast<int32_t>(Pool::Scene), true);
        Camera* camera = manager.findPreferredCamera(scene, true);
        const auto& selection = SelectionSystem::s_selectedEntities;
        // Each selected entity gets a box, but only the first gets the gizmo. Without a camera
        // neither is drawn, while renderScene still runs.
        if (camera && m_gizmoSystem) {
            for (Entity* entity : selection)
                m_gizmoSystem->drawSelectionBox(entity);
            if (!selection.empty())
                m_gizmoSystem->drawGizmo(selection.front(), camera,
                    {static_cast<float>(m_renderer->getViewportWidth()),
                        static_cast<float>(m_renderer->getViewportHeight())});
        }
        DebugRenderer* debug = m_renderer->getDebugRenderer();
        if (debug && scene->getPhysicsWorld())
            scene->getPhysicsWorld()->debugDraw(debug, selection);
        m_renderer->renderScene(scene, camera, RenderOptions::forSceneView(), nullptr);
    }

    if (drawGame) {
        // With no game camera the game surface is not touched this frame.
        if (Camera* camera = gameCamera()) {
            prepareSurface(m_gameSurface, static_cast<int32_t>(Pool::Game), false);
            m_renderer->renderScene(
                manager.getActiveScene(), camera, RenderOptions::forGameView(manager.isPlaying()), nullptr);
        }
    }
    // The preview does not depend on the view mode and can follow either of the draws above.
    if (previewReady)
        renderAnimationPreview(scene);
}

// Surfaces ------------------------------------------------------------------

void Engine::assignRenderSurfaceLayer(RenderSurface& surface, std::shared_ptr<RenderSurfaceLayer> layer)
{
    // Setting the same layer again changes nothing and keeps the surface's size.
    if (layer == surface.layer)
        return;
    if (m_renderer && surface.layer)
        m_renderer->clearMetalLayerIfMatches(surface.layer.get());
    // The old layer is released when the last holder lets go.
    surface.layer = std::move(layer);
    // Only removing the layer zeroes the size. A replacement takes over the old size until the
    // next resize call.
    if (!surface.layer)
        surface.width = surface.height = 0.0f;
}

void Engine::clearRenderSurfaceLayer(RenderSurface& surface, const RenderSurfaceLayer* layer)
{
    // Acts only if the given layer is still the attached one, so a late call for a replaced layer
    // cannot detach its successor.
    if (!layer || surface.layer.get() != layer)
        return;
    releaseSurface(surface);
}

void Engine::releaseSurface(RenderSurface& surface)
{
    if (!surface.layer)
        return;
    // The renderer is told before the reset, while this surface still holds the layer.
    if (m_renderer)
        m_renderer->clearMetalLayerIfMatches(surface.layer.get());
    surface.layer.reset();
    surface.width = surface.height = 0.0f;
}

namespace {

void attachToRenderer(Renderer* renderer, RenderSurfaceLayer* layer, Pool pool)
{
    // With a null layer the renderer's current pool and layer stay as they are.
    if (!renderer || !layer)
        return;
    renderer->renderTargets().setCurrent(pool);
    renderer->setMetalLayer(layer);
}

} // namespace

void Engine::setSceneMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    assignRenderSurfaceLayer(m_sceneSurface, std::move(layer));
    // Before start there is no renderer and the layer is only stored; prepareSurface hands it over
    // at the first draw.
    attachToRenderer(m_renderer.get(), m_sceneSurface.layer.get(), Pool::Scene);
}

void Engine::setGameMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    assignRenderSurfaceLayer(m_gameSurface, std::move(layer));
    attachToRenderer(m_renderer.get(), m_gameSurface.layer.get(), Pool::Game);
    // A player has no scene view: its targets would only hold memory.
    if (m_renderer && !m_renderer->isAuthoringMode() && !m_sceneSurface.layer)
        m_renderer->renderTargets().discard(Pool::Scene);
}

void Engine::setPreviewMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer)
{
    assignRenderSurfaceLayer(m_previewSurface, std::move(layer));
    attachToRenderer(m_renderer.get(), m_previewSurface.layer.get(), Pool::Preview);
}

void Engine::clearSceneMetalLayer(const RenderSurfaceLayer* layer)
{
    clearRenderSurfaceLayer(m_sceneSurface, layer);
}

void Engine::clearGameMetalLayer(const RenderSurfaceLayer* layer)
{
    clearRenderSurfaceLayer(m_gameSurface, layer);
}

void Engine::clearPreviewMetalLayer(const RenderSurfaceLayer* layer)
{
    // Tested here as well as in the helper, because the preview targets may be discarded only when
    // this layer really was the one removed.
    if (!layer || m_previewSurface.layer.get() != layer)
        return;
    clearRenderSurfaceLayer(m_previewSurface, layer);
    if (m_renderer && m_renderer->isAuthoringMode())
        m_renderer->renderTargets().discard(Pool::Preview);
}

void Engine::resizeScene(float width, float height)
{
    // Only stores the size. The drawable and the viewport follow in prepareSurface at the next
    // draw; the other two resize functions work the same way.
    m_sceneSurface.width = width;
    m_sceneSurface.height = height;
}

void Engine::resizeGame(float width, float height)
{
    m_gameSurface.width = width;
    m_gameSurface.height = height;
}

void Engine::resizePreview(float width, float height)
{
    m_previewSurface.width = width;
    m_previewSurface.height = height;
}

void Engine::setAnimationPreviewTargetUUID(const std::string& uuidText)
{
    // Naming the current target again does not ask for a rebuild, and a request already pending is
    // not withdrawn.
    if (uuidText != m_animationPreviewTargetUuid)
        m_animationPreviewRebuildNeeded = true;
    m_animationPreviewTargetUuid = uuidText;
}

void Engine::setGamePresentationFrameRate(double framesPerSecond)
{
    // Without a renderer the rate is dropped, not remembered for a later start.
    if (!m_renderer)
        return;
    m_renderer->setGamePresentationFrameRate(static_cast<float>(framesPerSecond));
}

// Runtime scene loads -------------------------------------------------------

bool Engine::prepareRuntimeSceneLoad()
{
    // A missing UI or renderer gives the same false as a failed preparation, so the caller cannot
    // tell them apart by the result.
    if (!m_runtimeUI || !m_renderer)
        return false;
    return m_runtimeUI->prepareForSceneLoad(m_renderer->getDevice());
}

void Engine::finishRuntimeSceneLoad()
{
    if (m_runtimeUI)
        m_runtimeUI->finishSceneLoad();
}

void Engine::releaseRuntimeSceneReferences()
{
    // Reached through the module scene hook installed at the top. The debug camera is left before
    // the UI lets go of its scene references.
    if (m_runtimeDebugCameraActive)
        leaveRuntimeDebugCamera();
    if (m_runtimeUI)
        m_runtimeUI->releaseSceneReferences();
}

void Engine::stopRuntimeCinematicCamera()
{
    if (m_runtimeDebugCameraActive)
        leaveRuntimeDebugCamera();
}

void Engine::collectRuntimeGpuMemory(GpuMemorySnapshot& snapshot) const
{
    // Gathers the same figures as the reporter installed in start, for callers that ask the engine
    // directly; without a UI the snapshot is unchanged.
    if (m_runtimeUI)
        m_runtimeUI->collectGpuMemory(snapshot);
}

} // namespace Solvarin
