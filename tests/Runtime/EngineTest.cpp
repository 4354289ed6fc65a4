/*
 * Drives the engine singleton through start, update, render and shutdown, and checks what each
 * phase logs, does to the clock and passes on to components and the renderer. The engine, scene
 * manager, input manager, clock and hook log outlive a single test, so the fixture resets shared
 * state before and after each one. Play tests start headless or windowed, enter play mode with a
 * recording component in the scene, run frames with chosen deltas, then count the hooks written to
 * the shared log. Entering play must come after the start, because the recorder is added to the
 * scene that the start creates.
 */
#include "Support/RecordingComponent.h"

#include "Core/Log.h"
#include "Core/Time.h"
#include "Physics/PhysicsWorld.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/InputManager.h"
#include "Scene/SceneManager.h"
#include "Support/Quietly.h"
#include "Support/ScopedEnv.h"
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Solvarin;
using namespace SolvarinTest;

namespace {

// The renderer's start-up lines name the machine's GPU.
// A windowed start also says once that the audio is the silent facade.
std::string startTranscript(const Engine& engine, bool windowed = false)
{
    // The name is read from the running renderer, so the expected text has to be built after
    // initialize has returned. Without a renderer or device the "?" makes the comparison fail
    // instead of dereferencing null.
    const std::string device = engine.getRenderer() && engine.getRenderer()->getDevice()
        ? engine.getRenderer()->getDevice()->name()
        : "?";
    // Compared as one string, so a reordered, added or reworded start-up line fails the test. The
    // audio line sits between the renderer's last line and the creation of the scene, which pins
    // the order of those stages too.
    return "============================================\n"
           "   Initializing Solvarin Engine...\n"
           "============================================\n"
           "Initializing Renderer (GPU layer on OpenGL 4.5)...\n"
           "GL Renderer: "
        + device
        + "\n"
          "GPU pass timing enabled\n"
          "Shader library loaded\n"
          "Initializing IBL Generator...\n"
          "Generating BRDF LUT...\n"
          "BRDF LUT generated (512x512)\n"
          "IBL Generator initialized successfully!\n"
          "Initializing DebugRenderer...\n"
          "Grid buffer resized to 6 vertices\n"
          "DebugRenderer initialized successfully\n"
          "  Grid enabled: Yes\n"
          "  Grid size: 400 units\n"
          "  Grid cell size: 1 unit\n"
          "Building debug pipelines...\n"
          "Loading debugLineVertexShader...\n"
          "Debug line pipeline created\n"
          "Loading gridVertexShader...\n"
          "Grid pipeline created\n"
          "Renderer initialized successfully!\n"
        + std::string(windowed ? "Audio: the silent audio facade is in use (no playback back end); nothing is heard.\n" : "")
        + "Scene created: Default Scene\n"
          // The editor camera's controller reports the facing it starts from.
          "FPS Camera Controller initialized\n"
          "  Initial Yaw: -0 deg\n"
          "  Initial Pitch: -25 deg\n"
          "  HOLD RIGHT-CLICK and move mouse to look around\n"
          "Main Camera created for runtime\n"
          "Directional light created\n"
          "Scene created: camera + directional light (grid only)\n"
          "Gizmo system initialized (Translate, World space)\n"
          "============================================\n"
          "   Solvarin Engine Initialized!\n"
          "   Total Entities: 3\n"
          "============================================\n";
}

// The order matters here: the scene goes before the debug renderer, and the closing line comes
// last.
const char* const kStopTranscript = "Shutting down Solvarin Engine...\n"
                                    "Scene destroyed: Default Scene\n"
                                    "DebugRenderer shutdown complete\n"
                                    "Solvarin Engine shutdown complete.\n";

class EngineTest : public ::testing::Test {
protected:
    // Recorders append to one shared hook log, so lines left by an earlier test would be added to
    // this test's counts.
    void SetUp() override
    {
        hookLog().clear();
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", nullptr);
        SetSwitch("SOLVARIN_HEADLESS_STATIC_LIGHTING", nullptr);
    }

    // Runs after a failed ASSERT as well, so a test may stop half way with the engine up. The
    // engine goes down first, and the managers' settings are then put back, since they are
    // singletons that the next test shares. Input is updated directly because a stopped engine's
    // update does not reach it, and a pending key edge would carry over.
    void TearDown() override
    {
        quietly([] { Engine::getInstance().shutdown(); });
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", nullptr);
        SetSwitch("SOLVARIN_HEADLESS_STATIC_LIGHTING", nullptr);
        SceneManager::getInstance().setTimeScale(1.0f);
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
        InputManager::getInstance().update();
    }

    Engine& startHeadless()
    {
        Engine& engine = Engine::getInstance();
        // EXPECT is enough here because a fatal assertion would only leave the lambda, not the
        // calling test. After a failed start the failure is recorded and the caller still receives
        // the engine.
        quietly([&] { EXPECT_TRUE(engine.initialize(nullptr, true)); });
        return engine;
    }

    /// Plays the default scene itself (no copy) and adds a recorder to it.
    RecorderA* playWithRecorder(Engine& engine)
    {
        // The switch has to be set before enterPlayMode. If play ran on a copy of the scene, the
        // returned pointer would still refer to the component in the edited scene, and actions set
        // on it would not act on the played one.
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", "");
        Scene* scene = SceneManager::getInstance().getActiveScene();
        auto* recorder = static_cast<RecorderA*>(
            scene->createEntity("R")->attachComponent(std::make_unique<RecorderA>()));
        SceneManager::getInstance().enterPlayMode();
        EXPECT_TRUE(SceneManager::getInstance().isPlaying());
        (void)engine;
        // Drops whatever the hooks logged while the recorder was attached and play mode began, so
        // later counts cover only the frames the test runs itself.
        hookLog().clear();
        return recorder;
    }

    // Counts whole-line matches, so the recorder's prefix is part of the text to look for, as in
    // "R0:OnUpdate".
    static int count(const std::string& line)
    {
        int n = 0;
        for (const auto& l : hookLog())
            n += l == line;
        return n;
    }
};

// Covers one full life of the engine, including a repeated initialize and a repeated shutdown. The
// fixture relies on the latter, since its TearDown shuts down even when the test already has.
TEST_F(EngineTest, StartAndStopTranscriptsAreExact)
{
    Engine& engine = Engine::getInstance();
    {
        LogCapture log;
        ASSERT_TRUE(engine.initialize(nullptr, true));
        EXPECT_EQ(log.info(), startTranscript(engine));
    }

    Scene* scene = SceneManager::getInstance().getActiveScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_NE(scene->findEntityByName("Editor Camera"), nullptr);
    Entity* light = scene->findEntityByName("Directional Light");
    ASSERT_NE(light, nullptr);
    EXPECT_FLOAT_EQ(light->getComponent<Light>()->intensity, 2.5f);
    EXPECT_EQ(engine.getFrameTiming().maxFixedSteps, 5);
    EXPECT_FLOAT_EQ(engine.getFrameTiming().maxDeltaTime, 0.05f);
    EXPECT_TRUE(engine.getJobSystem().isRunning());
    EXPECT_EQ(engine.getSerialJobSystem().workerCount(), 1u);
    EXPECT_EQ(engine.getRuntimeUI(), nullptr);

    {
        // A second start while running reports success and logs one line only. The exact match
        // shows that the renderer and scene are not built again.
        LogCapture log;
        EXPECT_TRUE(engine.initialize(nullptr, true));
        EXPECT_EQ(log.info(), "Engine already initialized!\n");
    }
    {
        LogCapture log;
        engine.shutdown();
        EXPECT_EQ(log.info(), kStopTranscript);
    }
    EXPECT_EQ(SceneManager::getInstance().getActiveScene(), nullptr);
    EXPECT_FALSE(engine.getJobSystem().isRunning());
    EXPECT_EQ(engine.getRenderer(), nullptr);

    LogCapture log;
    engine.shutdown();
    EXPECT_EQ(log.info(), "");
}

TEST_F(EngineTest, WindowedStartReportsUiAndAudioAndStaticLightingSkipsBoth)
{
    Engine& engine = Engine::getInstance();
    {
        LogCapture log;
        ASSERT_TRUE(engine.initialize(nullptr, false));
        EXPECT_EQ(log.info(), startTranscript(engine, true));
        // The runtime UI starts on the renderer's device; the silent audio facade is no failure.
        EXPECT_EQ(log.errors(), "");
    }
    EXPECT_NE(engine.getRuntimeUI(), nullptr);
    EXPECT_TRUE(engine.getRenderer()->hasRuntimeUIOverlayCallback());
    // Needed before the next start: initialize on a running engine returns early, and the new
    // switch value would have no effect.
    quietly([&] { engine.shutdown(); });

    // With the switch at "0" the non-headless start still leaves out the audio line and the
    // runtime UI, so this value does not turn the mode off.
    SetSwitch("SOLVARIN_HEADLESS_STATIC_LIGHTING", "0");
    {
        LogCapture log;
        ASSERT_TRUE(engine.initialize(nullptr, false));
        EXPECT_EQ(log.info(), startTranscript(engine));
        EXPECT_EQ(log.errors(), "");
    }
    EXPECT_EQ(engine.getRuntimeUI(), nullptr);
}

// A shader library path that does not exist makes the renderer fail. The reason is matched by its
// beginning only, as rfind from position 0 tests a prefix, and the same full reason must then
// appear in the error log.
TEST_F(EngineTest, RendererFailureLeavesTheEngineStopped)
{
    Engine& engine = Engine::getInstance();
    LogCapture log;
    EXPECT_FALSE(engine.initialize("/nonexistent/shaders.svlib", true));
    const std::string err = log.errors();
    EXPECT_NE(err.find("Failed to initialize renderer!\n"), std::string::npos);
    EXPECT_FALSE(engine.isInitialized());
    EXPECT_EQ(SceneManager::getInstance().getActiveScene(), nullptr);
    // The reason is kept for the host to report, and nothing of the start is left behind.
    EXPECT_EQ(engine.startFailure().rfind("the shader library could not be loaded", 0), 0u) << engine.startFailure();
    EXPECT_NE(err.find("Engine initialization failed: " + engine.startFailure() + "\n"), std::string::npos) << err;
    EXPECT_EQ(engine.getRenderer(), nullptr);
}

// Here the engine is stopped, so update must return before it reaches input or the clock. The key
// edge shows the first: a running update would have ended it.
TEST_F(EngineTest, UpdateOutsideTheInitialisedStateTouchesNothing)
{
    Engine& engine = Engine::getInstance();
    InputManager& input = InputManager::getInstance();
    input.setKeyPressed(KeyCode::W, true);
    const float time = Time::s_UnscaledTime;
    engine.update(0.02f);
    EXPECT_TRUE(input.isKeyDown(KeyCode::W));
    EXPECT_EQ(Time::s_UnscaledTime, time);
    input.setKeyPressed(KeyCode::W, false);
}

TEST_F(EngineTest, InputEdgesLastOneUpdateEvenWithoutAScene)
{
    Engine& engine = startHeadless();
    InputManager& input = InputManager::getInstance();
    // The pass with a scene has to come first, because destroying the scenes is not undone within
    // the loop.
    for (bool withScene : {true, false}) {
        SCOPED_TRACE(withScene);
        if (!withScene)
            quietly([] { SceneManager::getInstance().destroyAllScenes(); });
        input.setKeyPressed(KeyCode::Space, true);
        EXPECT_TRUE(input.isKeyDown(KeyCode::Space));
        engine.update(0.016f);
        // The edge is gone after one update while the held state remains, until the release below.
        EXPECT_FALSE(input.isKeyDown(KeyCode::Space));
        EXPECT_TRUE(input.isKeyPressed(KeyCode::Space));
        // The release and one more update clear the key, so the next pass again begins with a
        // fresh press.
        input.setKeyPressed(KeyCode::Space, false);
        engine.update(0.016f);
    }
}

TEST_F(EngineTest, EditModeClockStandsStill)
{
    Engine& engine = startHeadless();
    // The clock is static, so the test compares with readings taken after the start instead of
    // assuming zero.
    const float time = Time::s_Time, unscaled = Time::s_UnscaledTime;
    const uint64_t frames = Time::s_FrameCount;
    engine.update(0.02f);
    EXPECT_EQ(Time::s_Time, time);
    EXPECT_EQ(Time::s_UnscaledTime, unscaled);
    EXPECT_EQ(Time::s_FrameCount, frames);
}

// The 1.0 s frame is cut to the 0.05 s limit and, as the first play frame, is not blended with
// anything before it.
TEST_F(EngineTest, FirstPlayFrameClampsAndRunsTwoPhysicsStepsBeforeFixedUpdates)
{
    Engine& engine = startHeadless();
    RecorderA* recorder = playWithRecorder(engine);
    PhysicsWorld* world = SceneManager::getInstance().getActiveScene()->getPhysicsWorld();
    const uint64_t stepsBefore = world->getStepCount();
    uint64_t stepsAtFirstFixedUpdate = 0;
    recorder->actOn = "OnFixedUpdate";
    // Reading the step count from inside the hook is what reveals the order. Once the frame is
    // over, both totals are 2 whichever ran first.
    recorder->action = [&](RecorderA&) { stepsAtFirstFixedUpdate = world->getStepCount(); };

    engine.update(1.0f);
    EXPECT_FLOAT_EQ(Time::s_DeltaTime, 0.05f);
    EXPECT_EQ(Time::s_FrameCount, 1u);
    EXPECT_EQ(count("R0:OnFixedUpdate"), 2);
    EXPECT_EQ(count("R0:OnUpdate"), 1);
    EXPECT_EQ(world->getStepCount() - stepsBefore, 2u);
    EXPECT_EQ(stepsAtFirstFixedUpdate - stepsBefore, 2u);
    EXPECT_NEAR(engine.getFrameTiming().fixedAccumulator, 0.0f, 1e-6f);

    // Constant frames stay at their value through the smoothing.
    for (int i = 0; i < 3; ++i)
        engine.update(0.02f);
    // Each frame moves the smoothed value a tenth of the way to the new one, so 0.05 goes to
    // 0.047, 0.0443 and then 0.04187. After three frames 0.9 cubed, or 0.729, of the 0.03 gap is
    // left.
    EXPECT_NEAR(Time::s_DeltaTime, 0.05f + (0.02f - 0.05f) * (1.0f - 0.9f * 0.9f * 0.9f), 1e-6f);
    engine.update(-1.0f);
    EXPECT_LT(Time::s_DeltaTime, 0.05f);
}

TEST_F(EngineTest, SmoothedDeltaOfConstantFramesStaysPut)
{
    Engine& engine = startHeadless();
    playWithRecorder(engine);
    for (int i = 0; i < 5; ++i) {
        engine.update(0.02f);
        EXPECT_FLOAT_EQ(Time::s_DeltaTime, 0.02f);
    }
    // A negative frame counts as zero, so the blend gives 0.02 * 0.9 = 0.018. Blending -0.5 itself
    // would give 0.018 - 0.05 = -0.032 and turn the clock back.
    engine.update(-0.5f);
    EXPECT_FLOAT_EQ(Time::s_UnscaledDeltaTime, 0.02f * 0.9f);
}

// Pausing and a zero time scale must look the same to components: game time and fixed steps stop,
// while OnUpdate, unscaled time and the frame count go on. Two frames of 0.05 give 0.1 s unscaled.
// The second pass expects the same totals, so a new play session must begin its counts again.
TEST_F(EngineTest, PausedOrZeroScaleRunsNoFixedStepsButCountsFrames)
{
    for (bool paused : {true, false}) {
        SCOPED_TRACE(paused);
        Engine& engine = startHeadless();
        SceneManager& manager = SceneManager::getInstance();
        if (!paused)
            manager.setTimeScale(0.0f);
        playWithRecorder(engine);
        if (paused)
            manager.setPaused(true);
        engine.update(0.05f);
        engine.update(0.05f);
        EXPECT_EQ(Time::s_Time, 0.0f);
        EXPECT_FLOAT_EQ(Time::s_UnscaledTime, 0.1f);
        EXPECT_EQ(Time::s_FrameCount, 2u);
        EXPECT_EQ(count("R0:OnFixedUpdate"), 0);
        EXPECT_EQ(count("R0:OnUpdate"), 2);
        // Without this the next pass would get the engine that is already running, with its old
        // scene and play session.
        quietly([&] { engine.shutdown(); });
        manager.setTimeScale(1.0f);
    }
}

TEST_F(EngineTest, ModalRuntimeUiFreezesGameTime)
{
    SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", "1");
    Engine& engine = Engine::getInstance();
    // Started with a window because a headless engine has no runtime UI to open a screen on.
    quietly([&] { ASSERT_TRUE(engine.initialize(nullptr, false)); });
    playWithRecorder(engine);
    engine.update(0.02f);
    const float time = Time::s_Time;
    // Opens a screen by writing the implementation's field directly. The assertion below confirms
    // that the value counts as modal before the test relies on it.
    engine.getRuntimeUI()->getImplementation()->currentScreen = 3;
    ASSERT_TRUE(engine.getRuntimeUI()->isModalOpen());
    engine.update(0.02f);
    EXPECT_EQ(Time::s_DeltaTime, 0.0f);
    EXPECT_EQ(Time::s_Time, time);
    EXPECT_EQ(Time::s_FrameCount, 2u);
    // Both counts stay at 1 from the frame before the screen opened. This is stricter than a
    // pause, where OnUpdate keeps running; only the frame count still advances.
    EXPECT_EQ(count("R0:OnUpdate"), 1);
    EXPECT_EQ(count("R0:OnFixedUpdate"), 1);
}

TEST_F(EngineTest, RenderDrawsOnlyReadySurfacesOfTheCurrentMode)
{
    Engine& engine = startHeadless();
    Renderer* renderer = engine.getRenderer();
    auto sceneLayer = std::make_shared<RenderSurfaceLayer>();
    auto gameLayer = std::make_shared<RenderSurfaceLayer>();

    engine.render(); // no layer at all: the renderer's own render, which needs a layer
    EXPECT_EQ(renderer->getFrameCount(), 0u);

    // Attaching a layer also prepares it with the pixel format and the renderer's device, and
    // makes it the renderer's current layer. It stays undrawable until it has a size.
    engine.setGameMetalLayer(gameLayer);
    EXPECT_EQ(gameLayer->pixelFormat(), RenderSurfaceLayer::kPixelFormatBGRA8Unorm);
    EXPECT_EQ(gameLayer->device(), renderer->getDevice());
    EXPECT_EQ(renderer->getMetalLayer(), gameLayer.get());
    engine.render(); // a layer with zero size: nothing at all
    EXPECT_EQ(renderer->getFrameCount(), 0u);

    engine.resizeGame(64, 32);
    engine.render(); // scene-view mode, but only the game surface is ready
    EXPECT_EQ(renderer->getFrameCount(), 1u);
    EXPECT_EQ(renderer->getLastRenderOptions().presentationEffects, 1);
    // The game surface is drawn through the runtime camera even though the mode is still scene
    // view; the scene surface further down uses the editor camera.
    EXPECT_EQ(renderer->getLastRenderCamera()->getEntity()->getName(), "Main Camera");
    EXPECT_EQ(renderer->getViewportWidth(), 64.0f);
    EXPECT_EQ(renderer->renderTargets().current(), Renderer::RenderTargetPool::Game);
    // The game view's drawables and targets follow the surface size.
    EXPECT_EQ(gameLayer->drawableSize().width, 64u);
    EXPECT_EQ(renderer->renderTargets().record(Renderer::RenderTargetPool::Game).renderWidth, 64u);

    engine.setSceneMetalLayer(sceneLayer);
    engine.resizeScene(100, 50);
    engine.render(); // both ready: the scene view only
    EXPECT_EQ(renderer->getFrameCount(), 2u);
    EXPECT_EQ(renderer->getLastRenderOptions().authoringView, 1);
    EXPECT_TRUE(renderer->getLastRenderCamera()->isEditorCamera());

    // A clear takes effect only when it names the layer now attached, so a clear for some other
    // layer leaves the surface and its size alone.
    RenderSurfaceLayer stranger;
    engine.clearGameMetalLayer(&stranger);
    EXPECT_EQ(engine.getGameSurface().layer, gameLayer);
    engine.clearGameMetalLayer(gameLayer.get());
    EXPECT_EQ(engine.getGameSurface().layer, nullptr);
    EXPECT_EQ(engine.getGameSurface().width, 0.0f);
    // Only the test's own pointer is left, so neither the engine nor the renderer keeps the layer
    // alive after the clear.
    EXPECT_EQ(gameLayer.use_count(), 1);

    engine.setGamePresentationFrameRate(60);
    EXPECT_DOUBLE_EQ(renderer->getGamePresentationFrameInterval(), 1.0 / 60.0);
    // A negative rate becomes an interval of 0 and not 1 / -5 = -0.2 s.
    engine.setGamePresentationFrameRate(-5);
    EXPECT_EQ(renderer->getGamePresentationFrameInterval(), 0.0);
}

} // namespace
