/*
 * Drives the module UI's documents, focus and input queues without drawing anything. The UI state
 * is global, so each test clears it before and after. Input is queued only for a focused document
 * and from the owner thread, and taking the events reads the queue back.
 */
#include "Scene/InputManager.h"

#include "Modules/ModuleHost.h"
#include "Modules/ModuleUI.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Solvarin;

TEST(ModuleUITest, ModalDocumentsCountPerOwnerAndOnlyWhenVisible)
{
    ModuleUI::clear();
    EXPECT_FALSE(ModuleUI::hasModal(0));
    const uint64_t hud = ModuleUI::openDocument(7, false);
    EXPECT_FALSE(ModuleUI::hasModal(0));
    // Owner 0 asks about all owners, so the menu of owner 9 shows up there but not for owner 7.
    const uint64_t menu = ModuleUI::openDocument(9, true);
    EXPECT_TRUE(ModuleUI::hasModal(0));
    EXPECT_TRUE(ModuleUI::hasModal(9));
    EXPECT_FALSE(ModuleUI::hasModal(7));
    ModuleUI::setRootVisible(menu, false);
    EXPECT_FALSE(ModuleUI::hasModal(0));
    ModuleUI::closeDocument(menu);
    // Closing the menu hands the focus to the document that is still open.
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
    // Only Right is left: W came before any document was open, Invalid is no key, and A came from
    // another thread.
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, static_cast<uint32_t>(KeyCode::Right));
    EXPECT_EQ(ModuleUI::takeText(), "hi");
    ModuleUI::clear();
}
