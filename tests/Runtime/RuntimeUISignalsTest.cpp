// The three signals the runtime UI gives the player window: the front end's first frame, the pointer it needs
// free, and their removal when a scene load starts or the UI shuts down.
#include "Core/EnvironmentSwitches.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Support/Quietly.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Solvarin;

namespace {

constexpr const char* kFrontend = "SOLVARIN_RUNTIME_FRONTEND";
constexpr const char* kFrameReady = "SOLVARIN_RUNTIME_FRONTEND_FRAME_READY";
constexpr const char* kCursorFree = "SOLVARIN_RUNTIME_CURSOR_FREE";

bool present(const char* name)
{
    return EnvironmentSwitches::valueOf(name).has_value();
}

class RuntimeUISignalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = EnvironmentSwitches::current();
        for (const char* name : {kFrontend, kFrameReady, kCursorFree})
            EnvironmentSwitches::setValue(name, std::nullopt);
        quietly([] { SceneManager::getInstance().destroyAllScenes(); });
        device = GPU::Device::createNoopDevice();
        target = device->newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 4, 4, false));
        queue = device->newCommandQueue();
        ASSERT_TRUE(ui.initialize(device.get()));
    }

    void TearDown() override
    {
        ui.shutdown();
        quietly([] { SceneManager::getInstance().destroyAllScenes(); });
        EnvironmentSwitches::set(m_saved);
    }

    void activateScene()
    {
        quietly([] {
            SceneManager& manager = SceneManager::getInstance();
            manager.setActiveScene(manager.createScene("Level"));
        });
    }

    void draw()
    {
        GPU::Ref<GPU::CommandBuffer> buffer = queue->commandBuffer();
        ui.render(buffer.get(), target.get(), 4, 4);
        buffer->commit();
        buffer->waitUntilCompleted();
    }

    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::CommandQueue> queue;
    GPU::Ref<GPU::Texture> target;
    RuntimeUISystem ui {std::make_unique<RuntimeUISystem::Implementation>()};

private:
    EnvironmentSwitches m_saved;
};

TEST_F(RuntimeUISignalsTest, FirstFrameOverAnActiveSceneEndsThePendingFrontEnd)
{
    EnvironmentSwitches::setValue(kFrontend, std::string("1"));
    draw();
    EXPECT_TRUE(present(kFrontend)) << "no scene is active yet";
    EXPECT_FALSE(present(kFrameReady));

    activateScene();
    draw();
    EXPECT_FALSE(present(kFrontend));
    EXPECT_EQ(EnvironmentSwitches::valueOf(kFrameReady), "1");

    // Without a pending front end a frame signals nothing; a scene load takes the signal back (with no
    // runtime settings file there is no texture preload, so the preparation answers false).
    TempFolder noSettings;
    ScopedEnv dataHome("XDG_DATA_HOME", noSettings.path().c_str());
    EXPECT_FALSE(ui.prepareForSceneLoad(device.get()));
    draw();
    EXPECT_FALSE(present(kFrameReady));
}

// Inside the entered front end, each frame drawn with its presentation running and a front-end screen up
// signals a front-end frame; a scene unload takes the entered front end back.
TEST_F(RuntimeUISignalsTest, FramesOfTheEnteredFrontEndSignalOnItsScreens)
{
    RuntimeUISystem::Implementation& state = *ui.getImplementation();
    const struct {
        bool entered, presenting;
        RuntimeScreen screen;
        bool ready;
    } rows[] = {{true, true, RuntimeScreen::MainMenu, true}, {true, true, RuntimeScreen::LoadGame, true},
        {true, true, RuntimeScreen::Settings, true}, {true, true, RuntimeScreen::Pause, false},
        {false, true, RuntimeScreen::MainMenu, false}, {true, false, RuntimeScreen::MainMenu, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.entered << row.presenting << int(row.screen));
        EnvironmentSwitches::setValue(kFrameReady, std::nullopt);
        state.frontendEntered = row.entered;
        state.frontendPresentationActive = row.presenting;
        state.currentScreen = int32_t(row.screen);
        draw();
        EXPECT_EQ(present(kFrameReady), row.ready);
    }
    state.frontendEntered = state.frontendPresentationActive = true;
    state.currentScreen = int32_t(RuntimeScreen::MainMenu);
    draw();
    ASSERT_TRUE(present(kFrameReady));
    // Releasing the scene takes the signal back and forgets the entered front end.
    ui.releaseSceneReferences();
    EXPECT_FALSE(present(kFrameReady));
    state.currentScreen = int32_t(RuntimeScreen::MainMenu);
    draw();
    EXPECT_FALSE(present(kFrameReady));
}

TEST_F(RuntimeUISignalsTest, FramesWithoutATargetOrBeforeInitialisationSignalNothing)
{
    activateScene();
    EnvironmentSwitches::setValue(kFrontend, std::string("1"));
    ui.render(nullptr, nullptr, 4, 4);
    EXPECT_FALSE(present(kFrameReady));
    // A target without a command buffer encodes no UI pass, so it is no frame either.
    ui.render(nullptr, target.get(), 4, 4);
    EXPECT_FALSE(present(kFrameReady));
    EXPECT_TRUE(present(kFrontend));
    ui.shutdown();
    draw();
    EXPECT_TRUE(present(kFrontend));
    EXPECT_FALSE(present(kFrameReady));
}

TEST_F(RuntimeUISignalsTest, TheCursorIsFreeExactlyWhileAScreenIsOpen)
{
    activateScene();
    Scene* scene = SceneManager::getInstance().getActiveScene();
    ui.update(scene);
    EXPECT_FALSE(present(kCursorFree));
    ui.getImplementation()->currentScreen = 2;
    ui.update(scene);
    EXPECT_EQ(EnvironmentSwitches::valueOf(kCursorFree), "1");
    ui.getImplementation()->currentScreen = 0;
    ui.update(scene);
    EXPECT_FALSE(present(kCursorFree));
}

// Without a scene an open screen is closed, unless it is a front-end screen while the front end is pending.
TEST_F(RuntimeUISignalsTest, WithoutASceneOnlyThePendingFrontEndKeepsItsScreen)
{
    RuntimeUISystem::Implementation& state = *ui.getImplementation();
    for (const auto screen : {RuntimeScreen::MainMenu, RuntimeScreen::LoadGame, RuntimeScreen::Settings}) {
        EnvironmentSwitches::setValue(kFrontend, std::string("1"));
        state.currentScreen = int32_t(screen);
        ui.update(nullptr);
        EXPECT_EQ(state.currentScreen, int32_t(screen));
        EXPECT_EQ(EnvironmentSwitches::valueOf(kCursorFree), "1");
        EnvironmentSwitches::setValue(kFrontend, std::nullopt);
        ui.update(nullptr);
        EXPECT_EQ(state.currentScreen, 0);
        EXPECT_FALSE(present(kCursorFree));
    }
    EnvironmentSwitches::setValue(kFrontend, std::string("1"));
    state.currentScreen = int32_t(RuntimeScreen::Pause);
    ui.update(nullptr);
    EXPECT_EQ(state.currentScreen, 0);
}

TEST_F(RuntimeUISignalsTest, ShutdownTakesBothSignalsBack)
{
    activateScene();
    EnvironmentSwitches::setValue(kFrontend, std::string("1"));
    draw();
    ui.getImplementation()->currentScreen = 1;
    ui.update(SceneManager::getInstance().getActiveScene());
    ASSERT_TRUE(present(kFrameReady) && present(kCursorFree));
    ui.shutdown();
    EXPECT_FALSE(present(kFrameReady));
    EXPECT_FALSE(present(kCursorFree));
}

} // namespace
