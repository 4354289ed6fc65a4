/*
 * Drives the quick-use drawer from opening to closing, with a lock and an inventory that are test
 * doubles. The fixture starts the UI, puts a camera, an actor and a lock into the scene, and opens
 * the drawer through the implementation. The UI then asks the lock's callbacks what fits and what
 * a use answers. Those callbacks are plain functions, so they reach the current test's lock
 * through a global pointer that setup and teardown keep valid. While the drawer is open the
 * scene's main camera is moved as well, so several tests check that every way of leaving puts it
 * back.
 */
#include "RuntimeUIProjectFixture.h"

#include "Assets/Project.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/Services/Interactions/WorldDeviceState.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Support/FakeInventoryModule.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <cstring>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

using namespace Solvarin;
using namespace SolvarinTest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The prompt starts out visible so that a test can see the drawer hide it.
constexpr const char* kQuickUseDocument = R"(<rml><body id="root">
<div id="prompt" class="visible"></div>
<div id="quick-use"><div id="quick-use-drawer"><div id="quick-use-grid"></div><span id="quick-use-name"></span>
<span id="quick-use-status"></span><button id="quick-use-confirm"></button></div></div>
</body></rml>)";

// The lock: what it wants, what a use answers, and the uses it saw.
struct QuickUseLock {
    std::string required = "key.1";
    uint32_t offered = 1;
    uint32_t outcome = 0;
    std::vector<std::string> used;
};
// Points at the fixture's lock between SetUp and TearDown. The item-use callbacks read it without
// a check, so they may run only in that time.
QuickUseLock* g_quickUseLock = nullptr;

// Offers the use with one message for each outcome. The misfit hint carries markup on purpose, to
// show that the drawer escapes it. An offered value of 0 makes the lock answer while offering
// nothing.
int quickUseDescribe(void*, const SVInteractionContext*, SVItemUseInfo* out)
{
    out->flags = g_quickUseLock->offered;
    std::strcpy(out->requiredItemId, g_quickUseLock->required.c_str());
    std::strcpy(out->fitHint, "That fits.");
    std::strcpy(out->misfitHint, "<b>Wrong</b>");
    std::strcpy(out->emptyMessage, "Nothing to try.");
    std::strcpy(out->failureMessage, "It will not turn.");
    return 1;
}
// Records the id before answering, so a refused use is counted too. The return value is 1 either
// way; the kind tells the outcomes apart.
int quickUseExecute(void*, const SVInteractionContext*, const char* id, SVInteractionResult* out)
{
    g_quickUseLock->used.push_back(id);
    out->kind = g_quickUseLock->outcome;
    return 1;
}
int quickUseInteractionInfo(void*, const SVInteractionContext*, SVInteractionInfo* out)
{
    out->flags = 3;
    return 1;
}
int quickUseInteractionRun(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    out->kind = 4;
    return 1;
}

// A component type with both an interaction and an item use. The interaction slots hold a generic
// function pointer, hence the casts; the item-use slots are typed and take the functions as they
// are.
std::shared_ptr<const GameComponentType> quickUseLockType()
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "Test.Lock";
    type->name = "Lock";
    useIntegerInstances(*type);
    type->interaction.describe = reinterpret_cast<SVModuleFn>(&quickUseInteractionInfo);
    type->interaction.execute = reinterpret_cast<SVModuleFn>(&quickUseInteractionRun);
    type->itemUse.describe = &quickUseDescribe;
    type->itemUse.execute = &quickUseExecute;
    return type;
}

// Compared as bytes, a capital A (65) comes before a small a (97), so Ab is first although a
// reader would expect a. A shorter key goes before a longer one that starts with it.
TEST(RuntimeUIQuickUseOrder, KeysSortByteWiseWithPrefixesFirst)
{
    std::vector<std::pair<std::string, std::string>> keyed {{"b", "1"}, {"Ab", "2"}, {"a", "3"}, {"ab", "4"}};
    RuntimeUISystem::Impl::sortQuickUseEntries(keyed);
    std::vector<std::string> keys;
    for (const auto& [key, id] : keyed)
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> {"Ab", "a", "ab", "b"}));
}

class RuntimeUIQuickUseTest : public RuntimeUIProjectFixture {
protected:
    RuntimeUIQuickUseTest()
        : RuntimeUIProjectFixture("QuickUse")
    {
    }
    // The lock pointer is set before anything can call the lock. The main camera is static, so the
    // old one is kept for TearDown. This camera stands at z 5 and looks at a lock used at the
    // origin, which are the distances the glide tests count with.
    void SetUp() override
    {
        g_quickUseLock = &lock;
        WorldDeviceState::reset();
        startUI("QuickUse.rml", kQuickUseDocument);
        Entity* cameraEntity = scene.createEntity("Main");
        cameraEntity->getTransform()->setPosition({0.0f, 0.0f, 5.0f});
        previousMain = Camera::s_MainCamera;
        Camera::s_MainCamera = cameraEntity->addComponent<Camera>();
        camera = cameraEntity;
        Entity* actorEntity = scene.createEntity("Actor");
        attachGameComponent(actorEntity, makeInventoryType(inventory));
        actor = handleFor(actorEntity);
        GameComponent* target = attachGameComponent(scene.createEntity("Lock"), quickUseLockType());
        // The UI is given the target as an entity handle and a component instance id, not as a
        // pointer, so it has to look the component up again.
        lockHandle = {handleFor(target->getEntity()), target->getInstanceId()};
        lockComponent = target;
    }
    void TearDown() override
    {
        Camera::s_MainCamera = previousMain;
        stopUI();
        WorldDeviceState::reset();
        g_quickUseLock = nullptr;
    }
    // Fills an inventory of four slots from the front and leaves the rest empty. The list may hold
    // four items at most, since the slots are written by index.
    void stock(std::vector<std::pair<std::string, int>> items)
    {
        inventory.slots.assign(4, {});
        for (size_t i = 0; i < items.size(); ++i)
            inventory.slots[i] = {items[i].first, items[i].second};
    }
    // Opens the drawer for the actor on the lock, with the hit point at the origin. The call may
    // be refused, so callers check the screen afterwards.
    void open()
    {
        const float hit[3] = {0.0f, 0.0f, 0.0f};
        impl->showQuickUse(lockHandle.entity, lockHandle.component, actor, hit);
    }

    FakeInventory inventory;
    QuickUseLock lock;
    Camera* previousMain = nullptr;
    Entity* camera = nullptr;
    uint64_t actor = 0;
    SVComponentHandle lockHandle {};
    GameComponent* lockComponent = nullptr;
};

TEST_F(RuntimeUIQuickUseTest, OpensOnThePageOfTheFirstFittingItemAndUsesIt)
{
    // Stocked out of order: the drawer sorts the entries to a, b, key.1, so the fitting item has
    // index 2 although it lies in the second slot.
    stock({{"b", 2}, {"key.1", 1}, {"a", 1}});
    open();
    ASSERT_EQ(screen(), RuntimeScreen::QuickUse);
    EXPECT_TRUE(impl->element("quick-use")->hasClass("visible"));
    EXPECT_FALSE(impl->element("prompt")->hasClass("visible"));
    EXPECT_EQ(impl->quickUseEntries, (std::vector<std::string> {"a", "b", "key.1"}));
    // The first entry that fits is selected.
    EXPECT_EQ(impl->quickUseSelection, 2);
    EXPECT_EQ(text("quick-use-name"), "key.1");
    EXPECT_EQ(text("quick-use-status"), "That fits.");
    // Icons as the inventory draws them: the generic glyph, and the key glyph for a key.
    EXPECT_NE(text("quick-use-grid").find("id=\"quick-item-slot-1\" class=\"quick-item-slot\"><div "
                                          "class=\"quick-slot-icon\"><div class=\"slot-icon-generic\"/></div>"
                                          "<div class=\"quick-slot-count\">x2</div></div>"),
        std::string::npos);
    EXPECT_NE(text("quick-use-grid").find("class=\"quick-item-slot selected\"><div class=\"quick-slot-icon\"><div "
                                          "class=\"slot-icon-ring\"/>"),
        std::string::npos);

    // The page of four holding the selection: slots 4 to 7, the last two empty.
    const std::vector<std::string> kept = impl->quickUseEntries;
    // The grid shows the page that holds the selection. With six entries and index 4 that is the
    // second page, which starts at 4 / 4 * 4 = 4: entries 4 and 5 are drawn, and two empty slots
    // fill the row.
    impl->quickUseEntries = {"a", "b", "key.1", "d", "e", "f"};
    impl->quickUseSelection = 4;
    impl->refreshQuickUseGrid(false);
    const std::string grid = text("quick-use-grid");
    EXPECT_EQ(grid.find("quick-item-slot-3"), std::string::npos);
    EXPECT_NE(grid.find("id=\"quick-item-slot-4\" class=\"quick-item-slot selected\""), std::string::npos);
    EXPECT_NE(grid.find("id=\"quick-item-slot-5\" class=\"quick-item-slot\""), std::string::npos);
    const size_t firstEmpty = grid.find("empty-slot");
    ASSERT_NE(firstEmpty, std::string::npos);
    EXPECT_GT(firstEmpty, grid.find("quick-item-slot-5"));
    EXPECT_NE(grid.find("empty-slot", firstEmpty + 1), std::string::npos);
    // The real entries go back before selecting, because the selection is clamped to this list.
    impl->quickUseEntries = kept;

    // An index out of range goes to the nearest end: -3 becomes 0 and 99 becomes 2, the last of
    // three. Index 0 is an item that does not fit, so its status is the misfit hint, with the
    // brackets escaped.
    impl->selectQuickUseItem(-3);
    EXPECT_EQ(impl->quickUseSelection, 0);
    EXPECT_EQ(text("quick-use-status"), "&lt;b&gt;Wrong&lt;/b&gt;");
    impl->selectQuickUseItem(99);
    EXPECT_EQ(impl->quickUseSelection, 2);

    // A refused use keeps the drawer open and shows the failure message, so the player can try
    // again; the accepted one after it closes the drawer. The lock has seen both.
    lock.outcome = 1;
    impl->confirmQuickUseItem();
    EXPECT_EQ(screen(), RuntimeScreen::QuickUse);
    EXPECT_EQ(text("quick-use-status"), "It will not turn.");
    lock.outcome = 0;
    impl->confirmQuickUseItem();
    EXPECT_EQ(lock.used, (std::vector<std::string> {"key.1", "key.1"}));
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_FALSE(impl->element("quick-use")->hasClass("visible"));
}

TEST_F(RuntimeUIQuickUseTest, ItemIconsFitTheQuickUseBox)
{
    // A PNG header of 216 x 68: halved into the 108 x 68 box at (5, 3), centred down by 17.
    const std::filesystem::path icon = dir / "Assets/Icons/wide.png";
    std::filesystem::create_directories(icon.parent_path());
    const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0,
        216, 0, 0, 0, 68, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    std::ofstream(icon, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    // The icon's path is relative to the Assets folder that the project source names, while the
    // image in the grid gets the full path.
    inventory.records["a"].id = "a";
    inventory.records["a"].iconPath = "Icons/wide.png";
    stock({{"a", 1}});
    open();
    ASSERT_EQ(screen(), RuntimeScreen::QuickUse);
    // The smaller of the two ratios decides the scale: 108 / 216 is 0.5 and 68 / 68 is 1, so the
    // image becomes 108 x 34. The 34 left over is split evenly, which puts the top at 3 + 17 = 20.
    EXPECT_NE(text("quick-use-grid").find("<div class=\"quick-slot-icon\"><img class=\"quick-slot-image\" src=\""
                  + icon.lexically_normal().string()
                  + "\" width=\"108\" height=\"34\" style=\"left: 5dp; top: 20dp; width: 108dp; height: 34dp;\"/></div>"),
        std::string::npos)
        << text("quick-use-grid");
}

TEST_F(RuntimeUIQuickUseTest, AnEmptyInventoryShowsTheEmptyMessageAndNoOfferOpensNothing)
{
    stock({});
    open();
    ASSERT_EQ(screen(), RuntimeScreen::QuickUse);
    // -1 stands for no selection. The drawer still opens to show its message, but confirming is
    // disabled.
    EXPECT_EQ(impl->quickUseSelection, -1);
    EXPECT_EQ(text("quick-use-name"), "");
    EXPECT_EQ(text("quick-use-status"), "Nothing to try.");
    EXPECT_TRUE(impl->element("quick-use-confirm")->hasClass("disabled"));
    // Closed first, so that the None below shows that the second opening was refused.
    impl->closeQuickUse(false);
    lock.offered = 0;
    open();
    EXPECT_EQ(screen(), RuntimeScreen::None);
}

TEST_F(RuntimeUIQuickUseTest, TheCameraGlidesWithTheDrawerAndReturnsOnClose)
{
    stock({{"key.1", 1}});
    open();
    ASSERT_EQ(screen(), RuntimeScreen::QuickUse);
    EXPECT_EQ(*impl->element("quick-use-drawer")->property("right"), "-24%");
    // Six frames of 0.05 make 0.3 seconds, by which time the glide has to be over. updateDoorFocus
    // reads this frame time and moves the drawer and the camera together.
    impl->frameDt = 0.05f;
    for (int i = 0; i < 6; ++i)
        impl->updateDoorFocus();
    EXPECT_EQ(*impl->element("quick-use-drawer")->property("right"), "4.500000%");
    // 1.3 m from the hit point toward the camera.
    EXPECT_NEAR(camera->getTransform()->getPosition().z, 1.3f, 1e-4f);
    // Closing puts the camera back at once, with no further frames needed.
    impl->closeQuickUse(false);
    EXPECT_NEAR(camera->getTransform()->getPosition().z, 5.0f, 1e-5f);
}

TEST_F(RuntimeUIQuickUseTest, ReleasingTheSceneMidGlidePutsTheCameraBack)
{
    stock({{"key.1", 1}});
    open();
    ASSERT_EQ(screen(), RuntimeScreen::QuickUse);
    impl->frameDt = 0.05f;
    for (int i = 0; i < 3; ++i)
        impl->updateDoorFocus();
    // Makes sure the glide is under way; otherwise the return to 5 would prove nothing.
    ASSERT_LT(camera->getTransform()->getPosition().z, 4.0f);
    ui.releaseSceneReferences();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_NEAR(camera->getTransform()->getPosition().z, 5.0f, 1e-5f);
    EXPECT_TRUE(WorldDeviceState::quickUse().empty());
    EXPECT_TRUE(impl->quickUseEntries.empty());
    // 0 means that no camera is recorded. The update below depends on it: a handle left behind
    // would let the glide move the camera again.
    EXPECT_EQ(impl->quickUseCameraEntity, 0u);
    // Nothing glides it afterwards.
    impl->updateDoorFocus();
    EXPECT_NEAR(camera->getTransform()->getPosition().z, 5.0f, 1e-5f);

    // A camera that is gone by the release is not touched (its entity is no longer the one recorded).
    open();
    ASSERT_EQ(screen(), RuntimeScreen::QuickUse);
    // One frame moves the camera off its start, so the last check can tell a camera left where it
    // was from one put back to 5.
    impl->updateDoorFocus();
    camera->removeComponent(camera->getComponent<Camera>());
    Camera::s_MainCamera = nullptr;
    ui.releaseSceneReferences();
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_LT(camera->getTransform()->getPosition().z, 5.0f);
}

// The whole saved pose comes back, rotation included, for a camera under a moved and turned parent: after a
// close at the end of the glide and after a scene release halfway through it.
TEST_F(RuntimeUIQuickUseTest, TheCamerasWholePoseComesBackAfterACloseAndAReleaseMidGlide)
{
    Entity* rig = scene.createEntity("Rig");
    rig->getTransform()->setPosition({1.0f, 2.0f, -0.5f});
    rig->getTransform()->setRotation(Math::Quaternion::FromAxisAngle({0.0f, 1.0f, 0.0f}, 0.5f));
    Transform* eye = camera->getTransform();
    // Both local values are set right after this, so the pose does not depend on how the parent is
    // attached. The turned parent makes the local and the world pose differ, and mixing them up
    // would show.
    eye->setParent(rig->getTransform(), false);
    eye->setLocalPosition({0.4f, 0.3f, 5.0f});
    eye->setLocalRotation(Math::Quaternion::FromEulerAngles({0.2f, -0.3f, 0.1f}));
    const Math::Vector3 position = eye->getPosition();
    const Math::Quaternion rotation = eye->getRotation();
    // The absolute dot product of two unit quaternions is the cosine of half the angle between
    // them, so 1 means the same orientation. The sign is dropped because q and -q are the same
    // rotation. A value below 0.999 means a turn of more than about 5 degrees.
    const auto turnedFromStart = [&] {
        const Math::Quaternion now = eye->getRotation();
        return std::fabs(now.x * rotation.x + now.y * rotation.y + now.z * rotation.z + now.w * rotation.w);
    };
    struct Case {
        const char* name;
        int frames;
        std::function<void()> leave;
    };
    // Both cases run on the same camera, so the second one starts from the pose the first one
    // restored.
    const Case cases[] = {
        {"closed after the glide", 6, [&] { impl->closeQuickUse(false); }},
        {"scene released mid-glide", 3, [&] { ui.releaseSceneReferences(); }},
    };
    stock({{"key.1", 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        ASSERT_EQ(screen(), RuntimeScreen::QuickUse);
        impl->frameDt = 0.05f;
        for (int i = 0; i < c.frames; ++i)
            impl->updateDoorFocus();
        ASSERT_LT(turnedFromStart(), 0.999f) << "the glide turns the camera";
        ASSERT_GT((eye->getPosition() - position).length(), 0.5f);
        c.leave();
        EXPECT_EQ(screen(), RuntimeScreen::None);
        const Math::Vector3 back = eye->getPosition();
        EXPECT_NEAR(back.x, position.x, 1e-4f);
        EXPECT_NEAR(back.y, position.y, 1e-4f);
        EXPECT_NEAR(back.z, position.z, 1e-4f);
        EXPECT_NEAR(turnedFromStart(), 1.0f, 1e-5f);
        // The pose has to come back without detaching the camera from its rig.
        EXPECT_EQ(eye->getParent(), rig->getTransform());
    }
}

TEST_F(RuntimeUIQuickUseTest, ATargetTheHostReleasesClosesTheDrawerOnTheNextFrame)
{
    stock({{"key.1", 1}});
    open();
    ASSERT_EQ(screen(), RuntimeScreen::QuickUse);
    // A disabled component no longer counts as a target. The per-frame check notices this and
    // closes the drawer; nothing is sent to the UI when the component changes.
    lockComponent->setEnabled(false);
    impl->checkQuickUse(&scene);
    EXPECT_EQ(screen(), RuntimeScreen::None);
    lockComponent->setEnabled(true);
    open();
    ASSERT_EQ(screen(), RuntimeScreen::QuickUse);
    // Reports whether a drawer was closed for this target, so the second call, with nothing open,
    // answers false.
    EXPECT_TRUE(ui.closeProjectItemUse(lockHandle));
    EXPECT_EQ(screen(), RuntimeScreen::None);
    EXPECT_FALSE(ui.closeProjectItemUse(lockHandle));
}

} // namespace
