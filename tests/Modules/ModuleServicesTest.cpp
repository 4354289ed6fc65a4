#include "Scene/InputManager.h"

#include "Core/Log.h"
#include "Modules/ModuleHost.h"
#include "Modules/ModuleSaves.h"
#include "Modules/ModuleScenes.h"
#include "Modules/ModuleUI.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <gtest/gtest.h>
#include <optional>

#include <thread>

using namespace Solvarin;

TEST(ModuleUITest, ModalDocumentsCountPerOwnerAndOnlyWhenVisible)
{
    ModuleUI::clear();
    EXPECT_FALSE(ModuleUI::hasModal(0));
    const uint64_t hud = ModuleUI::openDocument(7, false);
    EXPECT_FALSE(ModuleUI::hasModal(0));
    const uint64_t menu = ModuleUI::openDocument(9, true);
    EXPECT_TRUE(ModuleUI::hasModal(0));
    EXPECT_TRUE(ModuleUI::hasModal(9));
    EXPECT_FALSE(ModuleUI::hasModal(7));
    ModuleUI::setRootVisible(menu, false);
    EXPECT_FALSE(ModuleUI::hasModal(0));
    ModuleUI::closeDocument(menu);
    EXPECT_EQ(ModuleUI::focusedDocument(), hud);
    ModuleUI::clear();
}

TEST(ModuleUITest, InputReachesTheFocusedDocumentFromTheOwnerThreadOnly)
{
    ModuleUI::clear();
    ModuleHost::ExecutionScope scope;
    ModuleUI::keyInput(KeyCode::W, true); // no focused document
    ModuleUI::openDocument(1, true);
    ModuleUI::keyInput(KeyCode::Right, true);
    ModuleUI::keyInput(KeyCode::Invalid, true);
    ModuleUI::textInput("hi");
    ModuleUI::textInput(nullptr);
    std::thread([] {
        // A recycled thread id may match an owner registered by another test.
        if (ModuleHost::onOwnerThread())
            return;
        ModuleUI::keyInput(KeyCode::A, true);
        ModuleUI::textInput("x");
    }).join();
    const auto keys = ModuleUI::takeKeyEvents();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, static_cast<uint32_t>(KeyCode::Right));
    EXPECT_EQ(ModuleUI::takeText(), "hi");
    ModuleUI::clear();
}

TEST(ModuleSavesTest, ShutdownFailsPendingJobsAndRefusesNewOnes)
{
    ModuleSaves::start();
    std::vector<std::string> results;
    auto record = [&](bool ok, const std::string& error) { results.push_back(ok ? "ok" : error); };
    ASSERT_TRUE(ModuleSaves::submit(record));
    ModuleSaves::process();
    ASSERT_TRUE(ModuleSaves::submit(record));
    ModuleSaves::shutdown();
    EXPECT_FALSE(ModuleSaves::submit(record));
    ModuleSaves::process();
    EXPECT_EQ(results, (std::vector<std::string> {"ok", "Save service stopped"}));
    ModuleSaves::start();
}

TEST(ModuleSavesTest, FinishedJobsAreDeliveredWhenTheNextFrameBegins)
{
    ModuleSaves::start();
    int delivered = 0;
    ASSERT_TRUE(ModuleSaves::submit([&](bool ok, const std::string&) { delivered += ok ? 1 : 100; }));
    SceneManager::getInstance().beginFrame();
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(ModuleSaves::pendingCount(), 0u);
}

TEST(ModuleScenesTest, AFailedLoadLeavesTheActiveSceneInPlace)
{
    auto& manager = SceneManager::getInstance();
    std::optional<Solvarin::LogCapture> capture(std::in_place);
    Scene* level = manager.createScene("Level");
    ModuleScenes::requestLoad(std::string(SOLVARIN_FIXTURES_DIR) + "/scene/type_error.sscene");
    ModuleScenes::process();
    const std::string err = capture->errors();
    EXPECT_NE(err.find("[ModuleScenes] Scene load failed: "), std::string::npos) << err;
    EXPECT_EQ(manager.getActiveScene(), level);
    EXPECT_EQ(manager.getScenes().size(), 1u);
    EXPECT_EQ(ModuleScenes::pendingCount(), 0u);
    manager.destroyAllScenes();
    capture.reset();
}
