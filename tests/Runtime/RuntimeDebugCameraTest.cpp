/*
 * Drives the in-game free camera through the engine's own key handlers and updates, then checks
 * its log lines, the scene's camera and the player controllers it switches. The engine starts once
 * for the whole suite, while each test gets a fresh scene holding a game camera, an enabled
 * first-person controller and a disabled third-person one. A test first sends keys through
 * press(), which runs two frames and returns the camera's log lines, so results are compared as
 * exact text. Beyond edit mode, the camera needs play() to have run first.
 */
#include "Core/Log.h"
#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Cameras/CameraController.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"
#include "Support/Quietly.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin;

namespace {

// Host key codes of F4, "[", "]", Z and X.
constexpr unsigned short kF4 = 118, kLeftBracket = 33, kRightBracket = 30, kZ = 6, kX = 7;
// No key the hosts send.
constexpr unsigned short kNone = 0xffff;
// Ends in a newline because press() returns whole lines, which are compared with this text
// exactly.
constexpr const char* kEnabled = "[CinematicCamera] Enabled (F4 exit, WASD move, E/Q vertical, Shift boost, "
                                 "Ctrl precision, [/] speed, Z/X FOV)\n";

class RuntimeDebugCameraTest : public ::testing::Test {
protected:
    // The engine is a singleton shared by every test of the suite, so whatever a test changes in
    // it has to be undone in TearDown.
    static void SetUpTestSuite() { quietly([] { Engine::getInstance().initialize(nullptr, true); }); }
    static void TearDownTestSuite() { quietly([] { Engine::getInstance().shutdown(); }); }

    void SetUp() override
    {
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", "");
        quietly([&] {
            SceneManager::getInstance().destroyAllScenes();
            scene = SceneManager::getInstance().createScene("Level");
            SceneManager::getInstance().setActiveScene(scene);
        });
        Entity* eye = scene->createEntityWithState("Game Camera", true);
        gameCamera = eye->addComponent<Camera>();
        // 60 degrees in radians, the value from which the field of view steps are counted.
        gameCamera->setFieldOfView(60.0f * 3.14159265f / 180.0f);
        gameCamera->setClearColor({0.2f, 0.3f, 0.4f, 1.0f});
        eye->getTransform()->setPosition({1.0f, 2.0f, 3.0f});
        // A 45 degree turn about Y: sin(22.5°) is 0.38268343 and cos(22.5°) is 0.92387953.
        eye->getTransform()->setRotation(Math::Quaternion(0.0f, 0.38268343f, 0.0f, 0.92387953f));
        hero = scene->createEntityWithState("Hero", true);
        hero->addComponent<FirstPersonController>();
        follower = scene->createEntityWithState("Follower", true);
        // Off from the start, so the tests can tell restoring the earlier state from simply
        // enabling every controller.
        follower->addComponent<ThirdPersonController>()->setEnabled(false);
        InputManager::getInstance().clear();
    }

    void TearDown() override
    {
        quietly([] {
            if (SceneManager::getInstance().isPlaying())
                SceneManager::getInstance().exitPlayMode();
            // This zero-length frame runs after play mode ends but before the scenes go, so the
            // engine's update still finds them alive.
            Engine::getInstance().update(0.0f);
            SceneManager::getInstance().destroyAllScenes();
        });
        SetSwitch("SOLVARIN_DIRECT_RUNTIME_PLAY", nullptr);
        InputManager::getInstance().clear();
    }

    // Enters play mode and runs one frame whose log is dropped, so a later press() returns just
    // what its own two frames print.
    void play()
    {
        quietly([] { SceneManager::getInstance().enterPlayMode(); });
        ASSERT_TRUE(SceneManager::getInstance().isPlaying());
        frame();
    }

    /// One frame with `key` pressed, then one with it released; what the camera printed.
    std::string press(unsigned short key)
    {
        // The capture spans both frames. Press and release reach separate updates, so the same key
        // can be pressed again right away, as the speed test does.
        LogCapture capture(true);
        Engine& engine = Engine::getInstance();
        engine.handleKeyDown(key);
        engine.update(1.0f / 60.0f);
        engine.handleKeyUp(key);
        engine.update(1.0f / 60.0f);
        return onlyCamera(capture.info());
    }

    static void frame()
    {
        LogCapture capture(true);
        Engine::getInstance().update(1.0f / 60.0f);
    }

    // Keeps the lines that begin with the camera's tag and drops other engine output:
    // "x\n[CinematicCamera] Disabled\n" gives the second line alone.
    static std::string onlyCamera(const std::string& text)
    {
        std::string out;
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at + 1);
            if (line.rfind("[CinematicCamera]", 0) == 0)
                out += line;
            // With no newline left, the position jumps to the end of the text; npos + 1 would wrap
            // to 0 and start the scan over without end.
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return out;
    }

    // Searches the test's own scene, not the active one, so it still finds the camera after
    // another scene has become active. Null when there is none.
    Entity* freeCamera() const { return scene->findEntityByName("Runtime Cinematic Free Camera"); }

    Scene* scene = nullptr;
    Camera* gameCamera = nullptr;
    Entity* hero = nullptr;
    Entity* follower = nullptr;
};

TEST_F(RuntimeDebugCameraTest, F4TogglesAFreeCameraAtTheGamePose)
{
    // Outside play mode the key neither prints anything nor creates the entity.
    EXPECT_EQ(press(kF4), "") << "edit mode";
    EXPECT_EQ(freeCamera(), nullptr);

    play();
    EXPECT_EQ(press(kF4), kEnabled);
    Entity* free = freeCamera();
    ASSERT_NE(free, nullptr);
    EXPECT_TRUE(free->isTransient());
    EXPECT_TRUE(Engine::getInstance().isRuntimeDebugCameraActive());
    auto* camera = free->getComponent<Camera>();
    EXPECT_EQ(SceneManager::getInstance().getGameCamera(), camera);
    // Lens, clear colour and pose are taken over from the game camera, so the view does not jump
    // when the free camera starts.
    EXPECT_FLOAT_EQ(camera->getFieldOfView(), gameCamera->getFieldOfView());
    EXPECT_EQ(camera->getClearColor().y, 0.3f);
    const Math::Vector3 at = free->getTransform()->getPosition();
    EXPECT_NEAR(at.x, 1.0f, 1e-5f);
    EXPECT_NEAR(at.z, 3.0f, 1e-5f);
    EXPECT_NEAR(free->getTransform()->getRotation().y, 0.38268343f, 1e-5f);
    auto* controller = free->getComponent<CameraController>();
    EXPECT_EQ(controller->moveSpeed, 5.0f);
    EXPECT_FALSE(controller->lookRequiresRightMouse);
    EXPECT_TRUE(controller->smoothMotion);
    // The controller that was on is switched off while the free camera runs, and the second F4
    // below turns it on again.
    EXPECT_FALSE(hero->getComponent<FirstPersonController>()->isEnabled());
    EXPECT_FALSE(SceneSerializer::SerializeScene(scene, true).find("Runtime Cinematic Free Camera")
        != std::string::npos);

    // The follower was off before: it stays off.
    EXPECT_EQ(press(kF4), "[CinematicCamera] Disabled\n");
    EXPECT_EQ(freeCamera(), nullptr);
    EXPECT_TRUE(hero->getComponent<FirstPersonController>()->isEnabled());
    EXPECT_FALSE(follower->getComponent<ThirdPersonController>()->isEnabled());
    // With the override gone, the game camera lookup falls back to the scene's own camera.
    EXPECT_EQ(SceneManager::getInstance().getRuntimeCameraOverride(), nullptr);
    EXPECT_EQ(SceneManager::getInstance().getGameCamera(), gameCamera);
}

TEST_F(RuntimeDebugCameraTest, SpeedAndFieldOfViewStepsStopAtTheirLimits)
{
    play();
    press(kF4);
    std::string faster;
    // Each step doubles the speed: 5 becomes 10, 20, then 40. The fourth press stays at the limit
    // of 40 but still prints its line.
    for (int i = 0; i < 4; ++i)
        faster += press(kRightBracket);
    EXPECT_EQ(faster,
        "[CinematicCamera] Speed 10 m/s\n[CinematicCamera] Speed 20 m/s\n"
        "[CinematicCamera] Speed 40 m/s\n[CinematicCamera] Speed 40 m/s\n");
    // Set back to 5 by hand so the halving starts from a known value. After 0.3125 the next half
    // would be 0.15625, which is raised to the lower limit of 0.25.
    freeCamera()->getComponent<CameraController>()->moveSpeed = 5.0f;
    std::string slower;
    for (int i = 0; i < 6; ++i)
        slower += press(kLeftBracket);
    EXPECT_EQ(slower,
        "[CinematicCamera] Speed 2.5 m/s\n[CinematicCamera] Speed 1.25 m/s\n[CinematicCamera] Speed 0.625 m/s\n"
        "[CinematicCamera] Speed 0.3125 m/s\n[CinematicCamera] Speed 0.25 m/s\n[CinematicCamera] Speed 0.25 m/s\n");

    EXPECT_EQ(press(kZ), "[CinematicCamera] FOV 55\n");
    EXPECT_EQ(press(kX), "[CinematicCamera] FOV 60\n");
    // Steps are 5 degrees, so eight presses go from 60 to 100, and the ninth below shows the upper
    // limit holding.
    for (int i = 0; i < 8; ++i)
        press(kX);
    EXPECT_EQ(press(kX), "[CinematicCamera] FOV 100\n");
    Camera* camera = freeCamera()->getComponent<Camera>();
    // 22 - 5 would be 17, so the step has to stop at the lower limit of 20.
    camera->setFieldOfView(22.0f * 3.14159265f / 180.0f);
    EXPECT_EQ(press(kZ), "[CinematicCamera] FOV 20\n");
}

TEST_F(RuntimeDebugCameraTest, SceneChangesDropItQuietlyAndAMissingCameraEndsIt)
{
    play();
    press(kF4);
    ASSERT_TRUE(Engine::getInstance().isRuntimeDebugCameraActive());
    // Another scene becomes the running one: the state goes without a word or a restore.
    Scene* other = nullptr;
    quietly([&] { other = SceneManager::getInstance().createScene("Other"); });
    SceneManager::getInstance().setActiveScene(other);
    // An unused key is enough here: the point is the two frames, in which the engine notices the
    // scene change.
    EXPECT_EQ(press(kNone), "");
    EXPECT_FALSE(Engine::getInstance().isRuntimeDebugCameraActive());
    EXPECT_NE(freeCamera(), nullptr);
    EXPECT_FALSE(hero->getComponent<FirstPersonController>()->isEnabled());

    // Deleting the free camera from outside ends it with a full restore.
    SceneManager::getInstance().setActiveScene(scene);
    // The quiet drop left both the camera entity and the disabled controller behind. They are put
    // right by hand, so the next F4 starts with a single free camera and an enabled hero.
    scene->destroyEntity(freeCamera());
    hero->getComponent<FirstPersonController>()->setEnabled(true);
    EXPECT_EQ(press(kF4), kEnabled);
    scene->destroyEntity(freeCamera());
    EXPECT_EQ(press(kNone), "[CinematicCamera] Disabled\n");
    EXPECT_TRUE(hero->getComponent<FirstPersonController>()->isEnabled());
}

} // namespace
