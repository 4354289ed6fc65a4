#include "Host/AppleEngineHost.h"

#include "Assets/Project.h"
#include "Core/Time.h"
#include "Core/Log.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/RendererQuality.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Support/GpuGate.h"
#include "Support/Quietly.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "UI/Runtime/RuntimeUISettingsFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace Solvarin;

namespace {

/// Holds the engine queue busy until `release`.
class QueueBlocker {
public:
    explicit QueueBlocker(AppleEngineHost& host)
    {
        auto opened = m_gate.get_future().share();
        std::promise<void> started;
        auto running = started.get_future();
        host.performAsync([opened, &started] {
            started.set_value();
            opened.wait();
        });
        running.wait();
    }
    ~QueueBlocker() { release(); }
    void release()
    {
        if (!m_released)
            m_gate.set_value();
        m_released = true;
    }

private:
    std::promise<void> m_gate;
    bool m_released = false;
};

void drain(AppleEngineHost& host)
{
    host.performSync([] {});
}

} // namespace

TEST(AppleEngineHostInputTest, PendingInputIsSummedOrReplacedAndTakenOnce)
{
    AppleEngineHost host(nullptr);
    AppleEngineHost::PendingInput empty = host.takePendingInput();
    EXPECT_FALSE(empty.hasMouseDelta || empty.hasMousePosition || empty.hasMouseScroll || empty.hasMouseDrag);

    host.handleMouseMoveWithDeltaX(1, 2);
    host.handleMouseMoveWithDeltaX(3, -1);
    host.handleMouseMoveWithDeltaX(0.5f, 0);
    host.handleMousePositionWithX(10, 10);
    host.handleMousePositionWithX(20, 5);
    host.handleMouseScrollWithDeltaY(1.5f);
    host.handleMouseScrollWithDeltaY(-0.5f);
    host.handleMouseDragAtX(1, 2, 300, 200);
    host.handleMouseDragAtX(4, 5, 320, 240);
    host.handleGamepadStateConnected(true, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1025, 7);

    const AppleEngineHost::PendingInput in = host.takePendingInput();
    EXPECT_TRUE(in.hasMouseDelta);
    EXPECT_FLOAT_EQ(in.mouseDeltaX, 4.5f);
    EXPECT_FLOAT_EQ(in.mouseDeltaY, 1.0f);
    EXPECT_TRUE(in.hasMousePosition);
    EXPECT_FLOAT_EQ(in.mousePositionX, 20.0f);
    EXPECT_FLOAT_EQ(in.mousePositionY, 5.0f);
    EXPECT_TRUE(in.hasMouseScroll);
    EXPECT_FLOAT_EQ(in.mouseScrollY, 1.0f);
    EXPECT_TRUE(in.hasMouseDrag);
    EXPECT_FLOAT_EQ(in.mouseDragW, 320.0f);
    EXPECT_EQ(in.gamepadButtons, 1025u);

    // Taken once; the gamepad state and the last position persist.
    const AppleEngineHost::PendingInput again = host.takePendingInput();
    EXPECT_FALSE(again.hasMouseDelta || again.hasMousePosition || again.hasMouseScroll || again.hasMouseDrag);
    EXPECT_FLOAT_EQ(again.mouseDeltaX, 0.0f);
    EXPECT_FLOAT_EQ(again.mouseScrollY, 0.0f);
    EXPECT_FLOAT_EQ(again.mousePositionX, 20.0f);
    EXPECT_TRUE(again.gamepadConnected);
    EXPECT_EQ(again.gamepadGlyphStyle, 7u);
}

TEST(AppleEngineHostInputTest, WithoutAnEngineTicksAreRefusedAndInputStays)
{
    AppleEngineHost host(nullptr);
    EXPECT_FALSE(host.tick(0.016f));
    host.handleMouseMoveWithDeltaX(2, 3);
    host.performSync([&] { host.applyPendingInput(); });
    EXPECT_TRUE(host.takePendingInput().hasMouseDelta);
}

// The engine is not started here: its update and render return at once, so the input manager shows what
// the frame delivered.
TEST(AppleEngineHostInputTest, OneFrameInFlightAndInputSentMeanwhileArrivesWithTheNextFrame)
{
    AppleEngineHost host(&Engine::getInstance());
    InputManager& input = InputManager::getInstance();
    host.performSync([&] { input.clear(); });
    {
        // A long synchronous call occupies the queue from another thread.
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        std::promise<void> started;
        auto running = started.get_future();
        std::thread caller([&] {
            host.performSync([&] {
                started.set_value();
                opened.wait();
            });
        });
        running.wait();
        EXPECT_TRUE(host.tick(0.016f));
        EXPECT_FALSE(host.tick(0.016f));
        EXPECT_FALSE(host.tick(0.016f));
        host.handleMouseMoveWithDeltaX(1, 2);
        host.handleMouseMoveWithDeltaX(3, -1);
        host.handleMouseMoveWithDeltaX(0.5f, 0);
        host.handleMousePositionWithX(10, 10);
        host.handleMousePositionWithX(20, 5);
        host.handleMouseScrollWithDeltaY(1.5f);
        host.handleMouseScrollWithDeltaY(-0.5f);
        host.handleGamepadStateConnected(true, 0, 0, 0, 0, 0, 0, 1, 7);
        EXPECT_FALSE(host.tick(0.016f));
        gate.set_value();
        caller.join();
    }
    drain(host);
    host.performSync([&] {
        EXPECT_FLOAT_EQ(input.getMouseDelta().x, 4.5f);
        EXPECT_FLOAT_EQ(input.getMouseDelta().y, 1.0f);
        EXPECT_FLOAT_EQ(input.getMousePosition().x, 20.0f);
        EXPECT_FLOAT_EQ(input.getMousePosition().y, 5.0f);
        EXPECT_FLOAT_EQ(input.getMouseScrollDelta(), 1.0f);
        EXPECT_TRUE(input.isGamepadConnected());
        EXPECT_EQ(input.getGamepadGlyphStyle(), GamepadGlyphStyle::Nintendo);
    });
    // The frame has ended: the next tick is accepted.
    EXPECT_TRUE(host.tick(0.016f));
    drain(host);
}

TEST(AppleEngineHostInputTest, KeysTextAndButtonsGoToTheEngineAsTheirOwnBlocks)
{
    AppleEngineHost host(&Engine::getInstance());
    InputManager& input = InputManager::getInstance();
    host.performSync([&] { input.clear(); });
    host.handleKeyDown(13); // W
    host.handleKeyDown(127); // not in the table
    host.handleMouseButton(1, true);
    host.handleMouseButton(3, true); // ignored by the engine
    host.handleTextInput("");
    drain(host);
    host.performSync([&] {
        EXPECT_TRUE(input.isKeyPressed(KeyCode::W));
        EXPECT_TRUE(input.isMouseButtonPressed(MouseButton::Right));
    });
    host.handleKeyUp(13);
    drain(host);
    host.performSync([&] { EXPECT_FALSE(input.isKeyPressed(KeyCode::W)); });
}

class AppleEngineHostEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quietly([&] { started = host.initialize(); });
        if (!started)
            GTEST_SKIP() << "the engine cannot start here";
    }
    void TearDown() override
    {
        quietly([&] { host.shutdown(); });
    }

    /// Plays the scene in a 64 x 48 game view with a layer of its own.
    std::shared_ptr<RenderSurfaceLayer> playInTheGameView()
    {
        auto gameLayer = std::make_shared<RenderSurfaceLayer>();
        host.setGameMetalLayer(gameLayer);
        host.resizeGameWithWidth(64, 48);
        host.setViewMode(1);
        quietly([&] {
            host.enterPlayMode();
            drain(host);
        });
        return gameLayer;
    }
    void leaveTheGameView(RenderSurfaceLayer& gameLayer)
    {
        quietly([&] {
            host.exitPlayMode();
            host.setViewMode(0);
            drain(host);
        });
        host.clearGameMetalLayer(&gameLayer);
    }

    AppleEngineHost& host = AppleEngineHost::shared();
    bool started = false;
};

TEST_F(AppleEngineHostEngineTest, InitializeTwiceAnswersTrueTwiceAndStartsOnce)
{
    testing::internal::CaptureStdout();
    EXPECT_TRUE(host.initialize());
    const std::string second = testing::internal::GetCapturedStdout();
    EXPECT_EQ(second, "Engine already initialized!\n");
    host.performSync([] {
        EXPECT_TRUE(SceneManager::getInstance().isEditorMode());
        ASSERT_NE(Engine::getInstance().getRenderer(), nullptr);
        EXPECT_TRUE(Engine::getInstance().getRenderer()->isAuthoringMode());
    });
}

TEST(AppleEngineHostLifecycleTest, ShutdownBeforeAnyStartPrintsNothing)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    AppleEngineHost::shared().shutdown();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(AppleEngineHostEngineTest, AKeyDownSentBeforeAFrameReachesTheEngineFirst)
{
    InputManager& input = InputManager::getInstance();
    host.performSync([&] { input.clear(); });
    {
        QueueBlocker blocker(host);
        host.handleKeyDown(13); // W, before the frame
        ASSERT_TRUE(host.tick(1.0f / 60.0f));
        host.handleKeyDown(0); // A, after it
    }
    drain(host);
    host.performSync([&] {
        // The frame's end turned W's press into a held key; A arrived after it and is still a fresh press.
        EXPECT_TRUE(input.isKeyPressed(KeyCode::W));
        EXPECT_FALSE(input.isKeyDown(KeyCode::W));
        EXPECT_TRUE(input.isKeyDown(KeyCode::A));
    });
}

TEST_F(AppleEngineHostEngineTest, AKeyTappedWhileAFrameRunsGoesDownInTheNextFrame)
{
    InputManager& input = InputManager::getInstance();
    host.performSync([&] { input.clear(); });
    {
        // A slow frame: Escape goes down and up while it runs, both queued behind it.
        QueueBlocker blocker(host);
        ASSERT_TRUE(host.tick(1.0f / 60.0f));
        host.handleKeyDown(53);
        host.handleKeyUp(53);
    }
    drain(host);
    host.performSync([&] {
        EXPECT_TRUE(input.isPauseDown());
        EXPECT_FALSE(input.isKeyPressed(KeyCode::Escape));
    });
    ASSERT_TRUE(host.tick(1.0f / 60.0f));
    drain(host);
    host.performSync([&] { EXPECT_FALSE(input.isPauseDown()); });
}

TEST_F(AppleEngineHostEngineTest, SwitchingTheViewDiscardsTheLeftViewsTargets)
{
    using Pool = Renderer::RenderTargetPool;
    Renderer* renderer = Engine::getInstance().getRenderer();
    auto sceneLayer = std::make_shared<RenderSurfaceLayer>();
    auto gameLayer = std::make_shared<RenderSurfaceLayer>();
    auto hasTargets = [&](Pool pool) {
        return host.performSyncBool(
            [&] { return renderer->renderTargets().record(pool).depthTexture != nullptr; });
    };
    auto generation = [&] {
        return host.performSyncInt([&] { return int32_t(renderer->staticLighting().generation()); });
    };
    auto frame = [&] {
        ASSERT_TRUE(host.tick(1.0f / 60.0f));
        drain(host);
    };
    host.setViewMode(0);
    host.setSceneMetalLayer(sceneLayer);
    host.resizeSceneWithWidth(64, 48);
    host.setGameMetalLayer(gameLayer);
    host.resizeGameWithWidth(64, 48);
    quietly(frame);
    ASSERT_TRUE(hasTargets(Pool::Scene));

    struct Row {
        int32_t mode;
        int32_t expectedMode;
        bool sceneKept;
        bool invalidates;
    };
    // 5 from the scene view stays there; the current mode again discards nothing.
    for (const Row& row : {Row {5, 0, true, false}, Row {0, 0, true, false}, Row {1, 1, false, false}}) {
        SCOPED_TRACE(row.mode);
        const int32_t before = generation();
        host.setViewMode(row.mode);
        EXPECT_EQ(host.performSyncInt([] { return int32_t(SceneManager::getInstance().getViewMode()); }),
            row.expectedMode);
        EXPECT_EQ(hasTargets(Pool::Scene), row.sceneKept);
        EXPECT_EQ(generation() != before, row.invalidates);
    }

    quietly(frame);
    ASSERT_TRUE(hasTargets(Pool::Game));
    const int32_t before = generation();
    host.setViewMode(0);
    EXPECT_FALSE(hasTargets(Pool::Game));
    EXPECT_NE(generation(), before);

    host.clearSceneMetalLayer(sceneLayer.get());
    host.clearGameMetalLayer(sceneLayer.get()); // not the game layer: it stays
    EXPECT_TRUE(host.performSyncBool([] { return Engine::getInstance().getGameSurface().layer != nullptr; }));
    host.clearGameMetalLayer(gameLayer.get());
    EXPECT_FALSE(host.performSyncBool([] { return Engine::getInstance().getGameSurface().layer != nullptr; }));
}

// A frame updates, then renders what the update made: in play the game view records the time it drew,
// which must be the time its own update reached, not the one of the frame before.
TEST_F(AppleEngineHostEngineTest, AFrameRendersWhatItsOwnUpdateMade)
{
    Renderer* renderer = Engine::getInstance().getRenderer();
    const std::shared_ptr<RenderSurfaceLayer> gameLayer = playInTheGameView();
    ASSERT_TRUE(host.performSyncBool([] { return SceneManager::getInstance().isPlaying(); }));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        float before = 0.0f;
        host.performSync([&] { before = Time::s_UnscaledTime; });
        quietly([&] {
            ASSERT_TRUE(host.tick(1.0f / 60.0f));
            drain(host);
        });
        host.performSync([&] {
            EXPECT_GT(Time::s_UnscaledTime, before) << "the update moved time on";
            EXPECT_TRUE(renderer->frameDriver().viewTemporalState().previousFrameValid) << "the game view drew";
            EXPECT_EQ(renderer->frameDriver().viewTemporalState().previousCameraTime, Time::s_UnscaledTime);
        });
    }
    leaveTheGameView(*gameLayer);
}

// A GPU that falls behind (here it holds one frame until the test lets it go) holds no later frame back
// before its render: the next frame draws at once, and the one after it, with every drawable on the GPU or on
// screen, gives the frame up at the presentation layer's wait instead of waiting for the earlier frames.
TEST_F(AppleEngineHostEngineTest, AGPUBehindTheEngineHoldsNoFrameBackAndAFrameWithoutADrawableIsGivenUp)
{
    Renderer* renderer = Engine::getInstance().getRenderer();
    GPU::Device* device = renderer->getDevice();
    ASSERT_NE(device, nullptr);
    const std::shared_ptr<RenderSurfaceLayer> gameLayer = playInTheGameView();
    auto waitForTheGPU = [&] {
        host.performSync([&] {
            for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot)
                if (GPU::CommandBuffer* inFlight = renderer->frameDriver().getInFlightCommandBuffer(slot))
                    inFlight->waitUntilCompleted();
        });
    };
    // The first frames make the drawables' textures: the held frame comes after them.
    quietly([&] {
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(host.tick(1.0f / 60.0f));
            drain(host);
        }
        waitForTheGPU();
    });

    GpuGate gate;
    device->setFaultInjector(gate.injector());
    auto submitted = [&] {
        return host.performSyncInt([&] { return int32_t(renderer->frameDriver().getSubmittedFrameCount()); });
    };
    std::string errors;
    bool heldFrameStillOnTheGPU = false, laterFrameDrew = false, laterFrameGivenUp = false;
    {
        LogCapture capture;
        const int32_t before = submitted();
        // The held frame, then one more: two drawables on the GPU, the third on screen.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(host.tick(1.0f / 60.0f));
            drain(host);
        }
        laterFrameDrew = submitted() == before + 2;
        ASSERT_TRUE(host.tick(1.0f / 60.0f));
        // Waited for on another thread: a frame that waited for the held one would stall here until the gate
        // opens.
        auto thirdFrame = std::async(std::launch::async, [&] { drain(host); });
        const bool ended = thirdFrame.wait_for(HangGuard) == std::future_status::ready;
        if (ended)
            host.performSync([&] {
                const GPU::CommandBuffer* held = renderer->frameDriver().getInFlightCommandBuffer(
                    uint32_t(before) % Renderer::kFrameSlots);
                heldFrameStillOnTheGPU = held && held->status() != GPU::CommandBufferStatus::Completed;
            });
        gate.open();
        thirdFrame.wait();
        EXPECT_TRUE(ended) << "the frame after the held one's successor waited for the GPU";
        laterFrameGivenUp = submitted() == before + 2;
        waitForTheGPU();
        errors = capture.errors();
    }
    device->setFaultInjector({});
    EXPECT_TRUE(gate.held());
    EXPECT_TRUE(laterFrameDrew) << "the frame after the held one was submitted without waiting for it";
    EXPECT_TRUE(heldFrameStillOnTheGPU) << "the frames went on while the held one was still on the GPU";
    EXPECT_TRUE(laterFrameGivenUp) << "a frame without a drawable submits nothing";
    EXPECT_NE(errors.find("[GPU] No drawable became free within one second"), std::string::npos) << errors;
    // Once the GPU catches up, the next frame draws again.
    const uint64_t presented = gameLayer->presentationLayer()->presentationCount();
    quietly([&] {
        ASSERT_TRUE(host.tick(1.0f / 60.0f));
        drain(host);
        waitForTheGPU();
    });
    EXPECT_EQ(gameLayer->presentationLayer()->presentationCount(), presented + 1);
    leaveTheGameView(*gameLayer);
}

TEST_F(AppleEngineHostEngineTest, PresentationRateZeroRemovesThePacing)
{
    Renderer* renderer = Engine::getInstance().getRenderer();
    host.setGamePresentationFrameRate(30);
    EXPECT_NEAR(host.performSyncFloat([&] { return float(renderer->getGamePresentationFrameInterval()); }),
        1.0f / 30.0f, 1e-6f);
    host.setGamePresentationFrameRate(0);
    EXPECT_EQ(host.performSyncFloat([&] { return float(renderer->getGamePresentationFrameInterval()); }), 0.0f);
}

// A runtime scene load runs inside the runtime UI's texture preload: begun from the runtime settings file before
// the scene file is read (so the scene's own quality, applied as it loads, gives way to the preload) and ended
// after it (so the next apply takes the scene's tier again). Only direct runtime play brackets the load.
TEST_F(AppleEngineHostEngineTest, ARuntimeSceneLoadRunsInsideTheTexturePreload)
{
    Renderer* renderer = Engine::getInstance().getRenderer();
    TempFolder data;
    ScopedEnv dataHome("XDG_DATA_HOME", data.path().c_str());
    const std::string level = data / "Level.sscene";
    host.performSync([&] {
        const auto project = ProjectManager::getInstance().getCurrentProject();
        writeFile(runtimeSettingsPath(project ? project->name : std::string()).string(), R"({"quality": {"textureQuality": 3}})");
        Scene* scene = SceneManager::getInstance().getActiveScene();
        ASSERT_NE(scene, nullptr);
        scene->getSettings().quality.overrideProject = true;
        scene->getSettings().quality.textureQuality = 0;
        bool saved = false;
        quietly([&] { saved = scene->serialize(level); });
        ASSERT_TRUE(saved);
    });
    struct Load {
        const char* direct; // SOLVARIN_DIRECT_RUNTIME_PLAY, null for unset
        bool preloadLine;
        int tier; // the quality in effect after the load, with the authoring caps (3 gives 1)
    };
    for (const Load& load : {Load {"1", true, 1}, Load {nullptr, false, 0}}) {
        SCOPED_TRACE(load.direct ? "direct runtime play" : "editor load");
        ScopedEnv direct("SOLVARIN_DIRECT_RUNTIME_PLAY", load.direct);
        testing::internal::CaptureStdout();
        const bool loaded = host.loadSceneAtPath(level);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(loaded);
        EXPECT_EQ(out.find("[TextureQuality] preload tier=3\n") != std::string::npos, load.preloadLine) << out;
        host.performSync([&] {
            EXPECT_EQ(renderer->quality().settings().textureQuality, load.tier);
            EXPECT_EQ(renderer->quality().getTextureQualityPreloadTier(), -1) << "the load ended the preload";
        });
    }
}

// A file whose third record throws: the answer and the reader's reason as for any failed read, and the half-read
// scene replaced by a new, empty, active one with no file, told as replaced (so no save names a file).
TEST_F(AppleEngineHostEngineTest, ALoadThatThrowsLeavesANewEmptySceneAndRecordsNoPath)
{
    TempFolder data;
    const std::string good = data / "Good.sscene";
    const std::string broken = data / "Broken.sscene";
    writeFile(good, R"({"entities": [{"uuid": "10", "name": "Old"}]})");
    writeFile(broken, R"({"entities": [{"uuid": "1", "name": "First"}, {"uuid": "2", "name": "Second"},
        {"uuid": "3", "name": "Body", "components": {"PhysicsCollider": {"surfaceId": true}}}]})");
    std::string reason;
    bool cleared = true;
    bool loaded = false;
    quietly([&] { loaded = host.loadSceneAtPath(good, &reason, &cleared); });
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(cleared);

    testing::internal::CaptureStdout();
    loaded = host.loadSceneAtPath(broken, &reason, &cleared);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(reason, "type must be number, but is boolean");
    EXPECT_TRUE(cleared) << "the open scene was replaced";
    EXPECT_NE(out.find("Scene deserialization failed: " + broken + "\n"), std::string::npos) << out;
    host.performSync([&] {
        Scene* scene = SceneManager::getInstance().getActiveScene();
        ASSERT_NE(scene, nullptr);
        EXPECT_TRUE(scene->getEntities().empty());
        EXPECT_TRUE(scene->isActive());
        EXPECT_EQ(scene->getIterationDepth(), 0);
        EXPECT_EQ(scene->getName(), "Untitled");
        EXPECT_EQ(scene->getFilePath(), "") << "neither the file that threw nor the one replaced is named";
    });
}
