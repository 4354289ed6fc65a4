/*
 * Runs the real runtime UI frame by frame on a no-op device and checks how the front-end
 * presentation borrows the scene behind the main menu and gives it back. The fixture builds a
 * scene with a gameplay camera and a menu camera, names both by UUID in the project settings, and
 * drives frames by hand with a fixed time step. Tests then read the scene objects and the stage's
 * own clock and flags. Ending the presentation must restore what was changed, and some tests rely
 * on that to stage a second time with the same scene.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Assets/Project.h"
#include "Core/EnvironmentSwitches.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Materials/Material.h"
#include "Scene/Components/Audio/AudioSource.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Support/RuntimeUITestFolders.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

using namespace Solvarin;

namespace {

// Replaces the click sound with nothing, so that driving the UI plays no click. It also gives the
// tests the implementation type through which they reach the frame call and the stage's state.
struct FrontEndStageImpl : RuntimeUISystem::Impl {
    void playClick(float) override {}
};

size_t frontEndStageCount(const std::string& text, const std::string& line)
{
    size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

// Members are destroyed in reverse order, so the scene goes before the UI system that works on it.
// TearDown therefore shuts the UI down first, while the scene, input and device still exist.
class RuntimeUIFrontEndStageTest : public ::testing::Test, public RuntimeUITestFolders {
protected:
    void SetUp() override
    {
        project = std::make_shared<Project>();
        project->projectFilePath = dir / "Game.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/R.rml";
        std::filesystem::create_directories(dir.path() / "UI");
        std::ofstream(dir / "UI/R.rml") << R"(<rml><body id="root"><div id="runtime-main-menu"></div></body></rml>)";
        std::ofstream(dir / "UI/tr.json") << "{}";
        // The callback captures the fixture, so it must be removed in TearDown before the fixture
        // dies.
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
        player = scene.createEntity("Player");
        player->getTransform()->setLocalPosition({0, 1, 4});
        gameplay = scene.createEntity("Gameplay Camera");
        // The gameplay camera hangs under the player, so its local position (0, 0.6, 0) differs
        // from its world position near (0, 1.6, 4). This lets the tests tell whether the local
        // pose is really put back after a world pose was applied.
        gameplay->getTransform()->setParent(player->getTransform(), false);
        gameplay->getTransform()->setLocalPosition({0, 0.6f, 0});
        gameplay->addComponent<Camera>()->setFieldOfView(1.1f);
        menu = scene.createEntity("Menu Camera");
        menu->getTransform()->setLocalPosition({2.5f, 1.6f, 3.5f});
        menu->getTransform()->lookAt({0, 0.4f, 0});
        // The field of view differs from the gameplay camera's 1.1, so taking it over and
        // restoring it can both be seen.
        menu->addComponent<Camera>()->setFieldOfView(0.5f);
        SceneManager::getInstance().setActiveScene(&scene);
        auto& keys = project->settings.runtimePresentation;
        keys.gameplayCamera = gameplay->getUUIDString();
        keys.menuCamera = menu->getUUIDString();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ui.initialize(device.get()));
        testing::internal::GetCapturedStdout();
        // The cast holds because the UI system below is constructed with a FrontEndStageImpl.
        impl = static_cast<FrontEndStageImpl*>(ui.getImplementation());
        EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_FRONTEND", std::string("1"));
    }
    void TearDown() override
    {
        ui.shutdown();
        // The active scene is a member of this fixture, so the manager must let go of it before it
        // is destroyed.
        SceneManager::getInstance().setActiveScene(nullptr);
        RuntimeUISystem::setProjectSource(nullptr);
    }
    // Runs a fixed number of frames and returns what they printed. The input is updated after each
    // frame, as in runStage, and the capture must not be nested inside another stdout capture.
    std::string frames(int count, float dt = 1.0f / 60.0f)
    {
        testing::internal::CaptureStdout();
        for (int i = 0; i < count; ++i)
            impl->frame(&scene, input, dt, true), input.update();
        return testing::internal::GetCapturedStdout();
    }
    /// The flame with an emissive material, the rain source and a hidden player body, named by the keys.
    void stageExtras()
    {
        flame = scene.createEntity("Flame");
        flame->getTransform()->setLocalPosition({0, 0.3f, 0});
        flameMaterial = std::make_shared<Material>("Flame");
        flameMaterial->emission = {0.2f, 0.2f, 0.2f};
        // The starting strength and colour are unlike the staged values, so both staging and
        // restoring show up in the checks.
        flameMaterial->emissionStrength = 30.0f;
        flame->addComponent<MeshRenderer>()->setMaterial(flameMaterial);
        rain = scene.createEntity("Rain");
        rain->getTransform()->setLocalPosition({0, 3, 0});
        rainSource = rain->addComponent<AudioSource>();
        rainSource->filePath = "Audio/rain.wav";
        rainSource->setVolume(0.9f);
        // Zero is below the pitch of 0.01 that the second voice is expected to get, which tests
        // the lower limit.
        rainSource->setPitch(0.0f);
        body = scene.createEntity("Body");
        // The mesh sits on a child while the key names the player itself, so hiding has to reach
        // down the hierarchy.
        body->getTransform()->setParent(player->getTransform(), false);
        body->addComponent<MeshRenderer>();
        auto& keys = project->settings.runtimePresentation;
        keys.flame = flame->getUUIDString();
        keys.rainAudio = rain->getUUIDString();
        keys.hiddenPlayer = player->getUUIDString();
    }
    /// Runs frames of `dt` until the stage's clock passes `until` (at most `limit` frames), calling `each`.
    template<typename Each> void runStage(float until, float dt, int limit, Each each)
    {
        testing::internal::CaptureStdout();
        // The clock is read before each frame, so the last call to `each` sees a time at or past
        // `until`. The frame limit ends the loop if the clock stands still. At 0.05 s a frame, 40
        // s needs about 800 frames, which leaves room under a limit of 1000.
        for (int i = 0; i < limit && impl->frontendStage.clock < until; ++i) {
            impl->frame(&scene, input, dt, true);
            input.update();
            each();
        }
        testing::internal::GetCapturedStdout();
        // A failed ASSERT here returns from this helper only; the calling test carries on with its
        // own checks.
        ASSERT_GE(impl->frontendStage.clock, until) << "the stage clock did not reach " << until;
    }

    std::shared_ptr<Project> project;
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    RuntimeUISystem ui {std::make_unique<FrontEndStageImpl>()};
    FrontEndStageImpl* impl = nullptr;
    InputManager input;
    Scene scene {"Staged"};
    Entity* player = nullptr;
    Entity* gameplay = nullptr;
    Entity* menu = nullptr;
    // These stay null unless a test calls stageExtras, and so do the rain source and the flame
    // material.
    Entity* flame = nullptr;
    Entity* rain = nullptr;
    Entity* body = nullptr;
    AudioSource* rainSource = nullptr;
    // Shared with the flame's mesh renderer, so the tests can watch the stage's edits to the
    // material through this pointer.
    std::shared_ptr<Material> flameMaterial;
};

// The main menu moves the gameplay camera to the menu camera's pose and field of view, says so once, and the end
// of the presentation puts back its local pose and field of view.
TEST_F(RuntimeUIFrontEndStageTest, TheMenuPoseIsTakenOnceAndPutBackAtTheEnd)
{
    // The first frame takes the pose exactly; the sway starts from the next one.
    std::string out = frames(1);
    ASSERT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::MainMenu));
    EXPECT_TRUE(impl->frontendPresentationActive);
    const Math::Vector3 at = gameplay->getTransform()->getPosition();
    const Math::Vector3 wanted = menu->getTransform()->getPosition();
    EXPECT_NEAR(at.x, wanted.x, 1e-4f);
    EXPECT_NEAR(at.y, wanted.y, 1e-4f);
    EXPECT_NEAR(at.z, wanted.z, 1e-4f);
    const Math::Quaternion turned = gameplay->getTransform()->getRotation();
    const Math::Quaternion menuTurn = menu->getTransform()->getRotation();
    // A quaternion and its negative describe the same rotation, so the absolute dot product is
    // compared: 1 means equal orientation whatever the sign.
    EXPECT_NEAR(std::abs(turned.x * menuTurn.x + turned.y * menuTurn.y + turned.z * menuTurn.z
                    + turned.w * menuTurn.w),
        1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(gameplay->getComponent<Camera>()->getFieldOfView(), 0.5f);
    out += frames(2);
    // Three frames have run by now, and the message may appear in just one of them.
    EXPECT_EQ(frontEndStageCount(out, "[RuntimeUI] Front-end presentation active\n"), 1u) << out;

    impl->endFrontendPresentation();
    EXPECT_FALSE(impl->frontendPresentationActive);
    const Math::Vector3 back = gameplay->getTransform()->getLocalPosition();
    // The local pose is checked, since that is what keeps the camera attached correctly to a
    // player who moves later.
    EXPECT_NEAR(back.x, 0.0f, 1e-5f);
    EXPECT_NEAR(back.y, 0.6f, 1e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1e-5f);
    EXPECT_NEAR(gameplay->getTransform()->getLocalRotation().w, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(gameplay->getComponent<Camera>()->getFieldOfView(), 1.1f);
}

// A gameplay-camera key naming an entity without a `Camera` leaves the presentation inactive and silent.
TEST_F(RuntimeUIFrontEndStageTest, ACameraLessGameplayCameraLeavesThePresentationInactive)
{
    // Changed after initialize, yet still in effect, because the stage looks the key up when the
    // first frame runs. The player entity has no Camera component.
    project->settings.runtimePresentation.gameplayCamera = player->getUUIDString();
    const std::string out = frames(2);
    ASSERT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::MainMenu));
    EXPECT_FALSE(impl->frontendPresentationActive);
    EXPECT_EQ(out.find("Front-end presentation"), std::string::npos) << out;
    EXPECT_NEAR(gameplay->getTransform()->getLocalPosition().y, 0.6f, 1e-5f);
}

// The flame's material glows and a candle light flickers inside its band; the rain is turned down with a
// silent second voice; the player's body is hidden. The end puts each back and destroys the created entities.
TEST_F(RuntimeUIFrontEndStageTest, FlameRainAndPlayerAreStagedAndPutBack)
{
    stageExtras();
    frames(1);
    ASSERT_TRUE(impl->frontendPresentationActive);
    // The checks up to the flicker run cover the state after a single frame, before any crossfade
    // has begun.
    EXPECT_FLOAT_EQ(flameMaterial->emissionStrength, 38.4f);
    EXPECT_FLOAT_EQ(flameMaterial->emission.y, 0.43f);
    EXPECT_TRUE(flameMaterial->appearanceFlag);
    EXPECT_FLOAT_EQ(rainSource->volume, 0.58f);
    // The renderer belongs to the child entity, not to the player named in the settings.
    EXPECT_FALSE(body->getComponent<MeshRenderer>()->isVisibleInCamera());
    Entity* candle = scene.findEntityByName("Frontend Candle Practical");
    Entity* voice = scene.findEntityByName("Frontend Rain Seam Crossfade");
    ASSERT_TRUE(candle && voice);
    const Math::Vector3 lit = candle->getTransform()->getPosition();
    // The candle light hangs 0.42 above the flame, which stands at a height of 0.3.
    EXPECT_NEAR(lit.y, 0.72f, 1e-5f);
    const Light* light = candle->getComponent<Light>();
    ASSERT_TRUE(light);
    EXPECT_EQ(light->type, Light::Type::Point);
    EXPECT_FLOAT_EQ(light->range, 4.2f);
    EXPECT_FALSE(light->castsShadows);
    const auto* second = voice->getComponent<AudioSource>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->filePath, "Audio/rain.wav");
    EXPECT_TRUE(second->looping);
    // The second voice starts silent with the same file, ready to fade in when the first nears the
    // end of its loop.
    EXPECT_FLOAT_EQ(second->volume, 0.0f);
    EXPECT_FLOAT_EQ(second->pitch, 0.01f);

    // Starting values outside the possible band, so the first frame replaces both.
    float lowest = 1e9f, highest = 0.0f;
    runStage(40.0f, 0.05f, 1000, [&] {
        lowest = std::min(lowest, light->intensity);
        highest = std::max(highest, light->intensity);
    });
    // The intensity must stay within 138 * 0.84 = 115.92 and 138 * 1.17 = 161.46, with a small
    // allowance for rounding. The two checks that follow demand dips below 130 and peaks above
    // 145, so a constant light would fail.
    EXPECT_GE(lowest, 138.0f * 0.84f - 1e-3f);
    EXPECT_LE(highest, 138.0f * 1.17f + 1e-3f);
    EXPECT_LT(lowest, 130.0f);
    EXPECT_GT(highest, 145.0f);

    // This destroys the candle and the second voice, so `light` and `second` must not be read from
    // here on. The lookups by name below confirm that the entities are gone.
    impl->endFrontendPresentation();
    EXPECT_FLOAT_EQ(flameMaterial->emissionStrength, 30.0f);
    EXPECT_FLOAT_EQ(flameMaterial->emission.y, 0.2f);
    EXPECT_FALSE(flameMaterial->appearanceFlag);
    EXPECT_FLOAT_EQ(rainSource->volume, 0.9f);
    EXPECT_TRUE(body->getComponent<MeshRenderer>()->isVisibleInCamera());
    EXPECT_EQ(scene.findEntityByName("Frontend Candle Practical"), nullptr);
    EXPECT_EQ(scene.findEntityByName("Frontend Rain Seam Crossfade"), nullptr);
}

// The rain's crossfade starts 25 s into each loop and lasts 4.25 s, after which the voices swap roles.
TEST_F(RuntimeUIFrontEndStageTest, RainVoicesSwapEveryCrossfade)
{
    stageExtras();
    frames(1);
    const auto* voice = scene.findEntityByName("Frontend Rain Seam Crossfade")->getComponent<AudioSource>();
    float swaps[2] = {0, 0};
    int swapCount = 0;
    bool current = impl->frontendStage.rainIsCurrent;
    float fadeStart = 0.0f;
    runStage(60.0f, 0.05f, 1300, [&] {
        // Zero means that no crossfade has been seen yet, so later fades do not overwrite the
        // first start time.
        if (fadeStart == 0.0f && impl->frontendStage.crossfading)
            fadeStart = impl->frontendStage.clock;
        // A swap is noticed as a change of the flag since the last frame. The count guard also
        // keeps the index inside the two-element array.
        if (impl->frontendStage.rainIsCurrent != current && swapCount < 2) {
            current = impl->frontendStage.rainIsCurrent;
            swaps[swapCount++] = impl->frontendStage.clock;
            if (swapCount == 1) {
                // At the moment of the swap the fade is complete: the original source is silent
                // and the second voice has its full staged volume.
                EXPECT_FLOAT_EQ(rainSource->volume, 0.0f);
                EXPECT_FLOAT_EQ(voice->volume, 0.58f);
            }
        }
    });
    ASSERT_EQ(swapCount, 2);
    // Times are sampled once per 0.05 s frame, so an event may be seen up to one frame late; 0.051
    // allows that plus rounding.
    EXPECT_NEAR(fadeStart, 25.0f, 0.051f);
    EXPECT_NEAR(swaps[0], 29.25f, 0.051f);
    // The next loop is counted from the swap, not from the start of the fade, so the second swap
    // falls near 58.5 s, inside the 60 s run. By then the original source is the audible one
    // again.
    EXPECT_NEAR(swaps[1] - swaps[0], 29.25f, 0.051f);
    EXPECT_FLOAT_EQ(rainSource->volume, 0.58f);
    EXPECT_FLOAT_EQ(voice->volume, 0.0f);
}

// The theme is due 0.65 s in without rain and 1.5 s in with it; a missing theme file is reported once.
TEST_F(RuntimeUIFrontEndStageTest, TheThemeWaitsForTheRain)
{
    struct Case {
        bool withRain;
        float due;
    };
    // The case without rain must come first, because the rain entity stays in the scene once
    // stageExtras has created it.
    for (const Case& c : {Case {false, 0.65f}, Case {true, 1.5f}}) {
        SCOPED_TRACE(c.withRain ? "with rain" : "without rain");
        if (c.withRain)
            stageExtras();
        project->settings.runtimePresentation.menuMusic = "Audio/missing-theme.wav";
        testing::internal::CaptureStderr();
        frames(1);
        float before = 0.0f, at = 0.0f;
        // `before` keeps the last time at which the flag was still off and `at` the first time it
        // was on, so the due time must lie between two neighbouring frames. The flag turns on in
        // the case without rain as well.
        runStage(2.5f, 1.0f / 60.0f, 400, [&] {
            if (at == 0.0f && impl->frontendStage.rainEstablished)
                at = impl->frontendStage.clock;
            else if (at == 0.0f)
                before = impl->frontendStage.clock;
        });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_LT(before, c.due);
        EXPECT_GE(at, c.due);
        EXPECT_EQ(frontEndStageCount(err, "[RuntimeUI] Main-menu theme missing: \""), 1u) << err;
        // The end of the message is checked apart from its beginning, so the test does not depend
        // on the folder printed in front of the file name.
        EXPECT_NE(err.find("missing-theme.wav\"\n"), std::string::npos) << err;
        // Ending the presentation lets the next case start over. The clock has to begin again from
        // zero, or runStage would return at once and `at` would stay 0.
        impl->endFrontendPresentation();
    }
}

// A menu camera with a `Camera` sways the moved camera about its pose by a few centimetres; one without a
// `Camera` only gives the pose.
TEST_F(RuntimeUIFrontEndStageTest, OnlyAMenuCameraWithACameraSways)
{
    for (const bool withCamera : {true, false}) {
        SCOPED_TRACE(withCamera ? "camera" : "no camera");
        // Removing the component is permanent for this scene, so the swaying case runs first. The
        // entity and its pose remain, and that is enough to keep the presentation active, unlike a
        // gameplay camera without a Camera.
        if (!withCamera)
            menu->removeComponent(menu->getComponent<Camera>());
        frames(1);
        ASSERT_TRUE(impl->frontendPresentationActive);
        const Math::Vector3 base = menu->getTransform()->getPosition();
        float farthest = 0.0f;
        runStage(20.0f, 0.05f, 500, [&] {
            const Math::Vector3 at = gameplay->getTransform()->getPosition();
            // Keeps the largest straight-line distance from the menu camera's position over 20 s,
            // long enough for the sway to move well away from its centre.
            farthest = std::max(farthest, std::sqrt((at.x - base.x) * (at.x - base.x)
                + (at.y - base.y) * (at.y - base.y) + (at.z - base.z) * (at.z - base.z)));
        });
        if (withCamera) {
            // The lower bound proves that there is movement; the upper one keeps it to a few
            // centimetres. Without a Camera, the distance may differ from zero by rounding alone.
            EXPECT_GT(farthest, 0.03f);
            EXPECT_LT(farthest, 0.077f);
        } else {
            EXPECT_LT(farthest, 1e-4f);
        }
        impl->endFrontendPresentation();
    }
}

} // namespace
