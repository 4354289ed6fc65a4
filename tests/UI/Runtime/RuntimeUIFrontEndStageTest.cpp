#include "UI/Runtime/RuntimeUISystem.h"

#include "Assets/Project.h"
#include "Core/EnvironmentSwitches.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Components/Cameras/Camera.h"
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

#include <fstream>
#include <string>

using namespace Solvarin;

namespace {

struct FrontEndStageImpl : RuntimeUISystem::Impl {
    void playClick(float) override {}
};

size_t frontEndStageCount(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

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
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
        player = scene.createEntity("Player");
        player->getTransform()->setLocalPosition({0, 1, 4});
        gameplay = scene.createEntity("Gameplay Camera");
        gameplay->getTransform()->setParent(player->getTransform(), false);
        gameplay->getTransform()->setLocalPosition({0, 0.6f, 0});
        gameplay->addComponent<Camera>()->setFieldOfView(1.1f);
        menu = scene.createEntity("Menu Camera");
        menu->getTransform()->setLocalPosition({2.5f, 1.6f, 3.5f});
        menu->getTransform()->lookAt({0, 0.4f, 0});
        menu->addComponent<Camera>()->setFieldOfView(0.5f);
        SceneManager::getInstance().setActiveScene(&scene);
        auto& keys = project->settings.runtimePresentation;
        keys.gameplayCamera = gameplay->getUUIDString();
        keys.menuCamera = menu->getUUIDString();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ui.initialize(device.get()));
        testing::internal::GetCapturedStdout();
        impl = static_cast<FrontEndStageImpl*>(ui.getImplementation());
        EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_FRONTEND", std::string("1"));
    }
    void TearDown() override
    {
        ui.shutdown();
        SceneManager::getInstance().setActiveScene(nullptr);
        RuntimeUISystem::setProjectSource(nullptr);
    }
    std::string frames(int count)
    {
        testing::internal::CaptureStdout();
        for (int i = 0; i < count; ++i)
            impl->frame(&scene, input, 1.0f / 60.0f, true), input.update();
        return testing::internal::GetCapturedStdout();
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
};

// The main menu moves the gameplay camera to the menu camera's pose and field of view, says so once, and the end
// of the presentation puts back its local pose and field of view.
TEST_F(RuntimeUIFrontEndStageTest, TheMenuPoseIsTakenOnceAndPutBackAtTheEnd)
{
    const std::string out = frames(3);
    ASSERT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::MainMenu));
    EXPECT_TRUE(impl->frontendPresentationActive);
    EXPECT_EQ(frontEndStageCount(out, "[RuntimeUI] Front-end presentation active\n"), 1u) << out;
    const Math::Vector3 at = gameplay->getTransform()->getPosition();
    const Math::Vector3 wanted = menu->getTransform()->getPosition();
    EXPECT_NEAR(at.x, wanted.x, 1e-4f);
    EXPECT_NEAR(at.y, wanted.y, 1e-4f);
    EXPECT_NEAR(at.z, wanted.z, 1e-4f);
    const Math::Quaternion turned = gameplay->getTransform()->getRotation();
    const Math::Quaternion menuTurn = menu->getTransform()->getRotation();
    EXPECT_NEAR(std::abs(turned.x * menuTurn.x + turned.y * menuTurn.y + turned.z * menuTurn.z
                    + turned.w * menuTurn.w),
        1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(gameplay->getComponent<Camera>()->getFieldOfView(), 0.5f);

    impl->endFrontendPresentation();
    EXPECT_FALSE(impl->frontendPresentationActive);
    const Math::Vector3 back = gameplay->getTransform()->getLocalPosition();
    EXPECT_NEAR(back.x, 0.0f, 1e-5f);
    EXPECT_NEAR(back.y, 0.6f, 1e-5f);
    EXPECT_NEAR(back.z, 0.0f, 1e-5f);
    EXPECT_NEAR(gameplay->getTransform()->getLocalRotation().w, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(gameplay->getComponent<Camera>()->getFieldOfView(), 1.1f);
}

// A gameplay-camera key naming an entity without a `Camera` leaves the presentation inactive and silent.
TEST_F(RuntimeUIFrontEndStageTest, ACameraLessGameplayCameraLeavesThePresentationInactive)
{
    project->settings.runtimePresentation.gameplayCamera = player->getUUIDString();
    const std::string out = frames(2);
    ASSERT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::MainMenu));
    EXPECT_FALSE(impl->frontendPresentationActive);
    EXPECT_EQ(out.find("Front-end presentation"), std::string::npos) << out;
    EXPECT_NEAR(gameplay->getTransform()->getLocalPosition().y, 0.6f, 1e-5f);
}

} // namespace
