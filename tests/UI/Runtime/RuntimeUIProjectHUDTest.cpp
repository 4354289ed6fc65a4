/*
 * Runs the project's HUD interface against a real runtime UI on a no-op device, with a small
 * document written to a temporary folder. Setup opens a project whose document has a project-owned
 * area. The tests then go through a write scope's operation table, as a project would, or call the
 * UI's implementation directly. The operations resolve ids through the implementation's table of
 * project elements, so the checks read the same elements back to see what was written. The prompt
 * tests compare the placed element with the pure placement function, which is then tested alone
 * with plain numbers.
 */
#include "UI/Runtime/ProjectUIWriteScope.h"

#include "Assets/Project.h"
#include "Core/Time.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeUISystemImpl.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace Solvarin;

namespace {

// The three markers differ on purpose. hud-box has the class, a four-character data-x and a child
// element; hud-plain has the class but no data-x; hud-second has data-x with an empty value. A
// query for the class and the attribute must therefore find two, and setText must refuse hud-box
// because of its span.
constexpr const char* kHudDocument = R"(<rml><body id="root"><div id="prompt"></div>
<div data-project-ui="1"><div id="hud-objective">Find the key</div>
<div id="hud-box" class="marker" data-x="abcd"><span id="hud-inner">x</span></div>
<div id="hud-plain" class="marker"></div><div id="hud-second" class="marker" data-x=""></div></div>
</body></rml>)";

class RuntimeUIProjectHUDTest : public ::testing::Test {
protected:
    // The files and the project source must be in place before initialize, which loads the
    // document and registers the ids inside the project area. The start-up line goes to the
    // captured output, so it does not clutter the test log.
    void SetUp() override
    {
        project = std::make_shared<Project>();
        project->projectFilePath = dir / "Game.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/Hud.rml";
        std::filesystem::create_directories(dir.path() / "UI");
        std::ofstream(dir / "UI/Hud.rml") << kHudDocument;
        std::ofstream(dir / "UI/tr.json") << "{}";
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
        testing::internal::CaptureStdout();
        ASSERT_TRUE(ui.initialize(device.get()));
        testing::internal::GetCapturedStdout();
        impl = ui.getImplementation();
        ASSERT_EQ(impl->projectElements.count("hud-objective"), 1u);
        // A registered id of 128 characters: only its length refuses it.
        impl->projectElements[std::string(128, 'a')] = impl->projectElements["hud-objective"];
    }
    // The sources are static and outlive the test. The project source captures this fixture and
    // the gameplay sources may capture a test's locals, so both are cleared here, after the UI
    // that reads them is shut down.
    void TearDown() override
    {
        ui.shutdown();
        RuntimeUISystem::setProjectSource(nullptr);
        RuntimeUISystem::setGameplaySources({});
    }

    TempFolder dir;
    // Points the user data folder into the temporary one for the length of the test. It is
    // declared after dir because its initialiser reads dir's path.
    ScopedEnv settingsHome {"XDG_DATA_HOME", dir.path().c_str()};
    std::shared_ptr<Project> project;
    // Declared before the UI, so it is destroyed after it; the UI is initialised with a bare
    // pointer to this device.
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    RuntimeUISystem ui {std::make_unique<RuntimeUISystem::Impl>()};
    RuntimeUISystem::Impl* impl = nullptr;
};

// The static table from operations() has no context. operationsFor fills it with the scope, which
// each call must hand back as its first argument, so the table is usable only while that scope
// lives.
TEST_F(RuntimeUIProjectHUDTest, OperationsValidateTheirArgumentsAndSkipUnchangedText)
{
    ProjectUIWriteScope scope(*impl, true);
    const SVProjectUIOperations ops = ProjectUIWriteScope::operationsFor(scope);
    EXPECT_EQ(ProjectUIWriteScope::operations().context, nullptr);
    EXPECT_EQ(ops.context, &scope);
    Element* objective = impl->projectElements["hud-objective"];
    const std::string longId(128, 'a');

    // The same text: no write (the text node stays the same node).
    const Element* before = objective->child(0);
    EXPECT_EQ(ops.setText(ops.context, "hud-objective", "Find the key"), 1);
    EXPECT_EQ(objective->child(0), before);
    // Angle brackets in the text stay characters: the content reads back as written and no element
    // is made from it.
    EXPECT_EQ(ops.setText(ops.context, "hud-objective", "Open <the> door"), 1);
    EXPECT_EQ(objective->textContent(), "Open <the> door");
    // An element with a child element is refused and unchanged.
    EXPECT_EQ(ops.setText(ops.context, "hud-box", "y"), 0);
    EXPECT_EQ(impl->projectElements["hud-box"]->textContent(), "x");

    struct Case {
        const char* name;
        int32_t result, expected;
    };
    // Four characters and a terminator need five bytes, so a capacity of 4 must fail and 5 must
    // succeed. The larger buffer leaves room to see that the result is terminated.
    char buffer[8] = {};
    SVRuntimeUIElement found[1];
    // The calls run while the array is being initialised, in the order written, since a braced
    // list is evaluated left to right. The checks after the loop rely on that: the class, the
    // buffer and the found element are what the successful calls left behind.
    const Case cases[] = {
        {"setText null text", ops.setText(ops.context, "hud-objective", nullptr), 0},
        {"setText unknown id", ops.setText(ops.context, "hud-none", "x"), 0},
        {"setText 128-character id", ops.setText(ops.context, longId.c_str(), "x"), 0},
        {"setClass enabled 2", ops.setClass(ops.context, "hud-objective", "lit", 2), 0},
        {"setClass empty class", ops.setClass(ops.context, "hud-objective", "", 1), 0},
        {"setClass 128-character id", ops.setClass(ops.context, longId.c_str(), "lit", 1), 0},
        {"setClass on", ops.setClass(ops.context, "hud-objective", "lit", 1), 1},
        {"setProperty null value", ops.setProperty(ops.context, "hud-objective", "opacity", nullptr), 0},
        {"setProperty", ops.setProperty(ops.context, "hud-objective", "opacity", "0.5"), 1},
        {"getAttribute capacity equal to the length", ops.getAttribute(ops.context, "hud-box", "data-x", buffer, 4),
            0},
        {"getAttribute null buffer", ops.getAttribute(ops.context, "hud-box", "data-x", nullptr, 8), 0},
        {"getAttribute missing", ops.getAttribute(ops.context, "hud-box", "data-y", buffer, 8), 0},
        {"getAttribute one more", ops.getAttribute(ops.context, "hud-box", "data-x", buffer, 5), 1},
        {"queryElements count 0, null out", static_cast<int32_t>(ops.queryElements(ops.context, "marker", "data-x",
                                                nullptr, 0)),
            2},
        {"queryElements null out with a count", static_cast<int32_t>(ops.queryElements(ops.context, "marker",
                                                    "data-x", nullptr, 1)),
            0},
        {"queryElements more than the count", static_cast<int32_t>(ops.queryElements(ops.context, "marker",
                                                  "data-x", found, 1)),
            2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_TRUE(objective->hasClass("lit"));
    // One slot was given for two matches: the first in document order is stored, while the
    // returned 2 tells the caller how many there are.
    EXPECT_STREQ(found[0].id, "hud-box");
    EXPECT_STREQ(found[0].value, "abcd");
}

TEST_F(RuntimeUIProjectHUDTest, NotificationsAreTakenOnlyWithGameplayInputAndQuestListMatchesExactly)
{
    // Counts how often the source is asked. Taking a notification consumes it, so a refused call
    // must not even reach the source.
    int taken = 0;
    RuntimeUISystem::GameplaySources sources;
    sources.consumeQuestNotification = [&taken](std::string& heading, std::string& text) {
        ++taken;
        heading = "NEW OBJECTIVE";
        text = "Cellar";
        return true;
    };
    RuntimeUISystem::setGameplaySources(sources);
    impl->hud.quest.list = {"Pier", "Cellar"};
    SVRuntimeUIHint hint {};
    {
        // With false as its second argument the scope gives no notifications: the call answers 0
        // and the source is left untouched, so the same notification is still there for the scope
        // made with true below.
        ProjectUIWriteScope mapPage(*impl, false);
        const SVProjectUIOperations ops = ProjectUIWriteScope::operationsFor(mapPage);
        EXPECT_EQ(ops.consumeNotification(ops.context, &hint), 0);
        EXPECT_EQ(taken, 0);
    }
    ProjectUIWriteScope scope(*impl, true);
    const SVProjectUIOperations ops = ProjectUIWriteScope::operationsFor(scope);
    // A null output is refused as well, and the call after it still gets its notification.
    EXPECT_EQ(ops.consumeNotification(ops.context, nullptr), 0);
    ASSERT_EQ(ops.consumeNotification(ops.context, &hint), 1);
    EXPECT_STREQ(hint.heading, "NEW OBJECTIVE");
    EXPECT_STREQ(hint.text, "Cellar");
    EXPECT_EQ(hint.reserved0, 0u);
    EXPECT_EQ(ops.questListContains(ops.context, "Cellar"), 1);
    // The list holds Cellar with a capital, so the lower-case spelling must not match.
    EXPECT_EQ(ops.questListContains(ops.context, "cellar"), 0);
    EXPECT_EQ(ops.questListContains(ops.context, nullptr), 0);
}

// The HUD's clock is the UI's own, from its initialisation: the game's time, which play mode restarts, is not
// it; a UI that is shut down has none.
TEST_F(RuntimeUIProjectHUDTest, TheUIClockCountsFromInitialisationNotTheGamesTime)
{
    // The game's time is static, so the old value is put back before the checks. At 5000 seconds,
    // a clock that read it would break the upper bound of 60.
    const float gameTime = Time::s_UnscaledTime;
    Time::s_UnscaledTime = 5000.0f;
    const double first = impl->uiElapsedTime();
    const double second = impl->uiElapsedTime();
    Time::s_UnscaledTime = gameTime;
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 60.0);
    EXPECT_GE(second, first);
    // TearDown shuts the UI down again after this, so a second shutdown has to be harmless.
    ui.shutdown();
    EXPECT_EQ(impl->uiElapsedTime(), 0.0);
}

// A focus or cinematic camera that took the view is the one the prompt's point is seen from.
TEST_F(RuntimeUIProjectHUDTest, ThePromptIsPlacedFromTheMainCamera)
{
    Scene scene {"Prompt"};
    // Undone before the scene goes, whatever fails.
    struct Restore {
        // Keeps the main camera from before the test. The object is declared after the scene and
        // so is destroyed first, also when a failed ASSERT returns early; otherwise the scene
        // manager would be left pointing at a dead scene.
        Camera* main = Camera::s_MainCamera;
        ~Restore()
        {
            SceneManager::getInstance().setActiveScene(nullptr);
            Camera::s_MainCamera = main;
        }
    } restore;
    // Two cameras that disagree: the scene's game camera stays at the origin while the main camera
    // stands 3 units to the side. The same point then lands at different places on the screen.
    Camera* preferred = scene.createEntity("Preferred")->addComponent<Camera>();
    Entity* side = scene.createEntity("Side");
    side->getTransform()->setPosition({3.0f, 0.0f, 0.0f});
    Camera* main = side->addComponent<Camera>();
    SceneManager::getInstance().setActiveScene(&scene);
    ASSERT_EQ(SceneManager::getInstance().getGameCamera(), preferred);
    Camera::s_MainCamera = main;
    impl->contextSize.update(1280, 720);
    const Math::Vector3 point = Math::Vector3::Forward * 5.0f;
    // Computes the expected place for a given camera, from its view-projection matrix and the same
    // size and pixel ratio the UI uses.
    const auto placement = [&](const Camera& camera) {
        const Math::Vector4 clip = camera.getViewProjectionMatrix() * Math::Vector4 {point.x, point.y, point.z, 1.0f};
        const float values[4] = {clip.x, clip.y, clip.z, clip.w};
        return RuntimeUISystem::Impl::promptPlacement(
            values, impl->contextSize.width, impl->contextSize.height, impl->contextSize.pixelRatio, false);
    };
    const auto fromMain = placement(*main), fromPreferred = placement(*preferred);
    ASSERT_TRUE(fromMain && fromPreferred);
    // Without a difference between the two, the final check would pass whichever camera the UI had
    // used.
    ASSERT_NE(fromMain->first, fromPreferred->first);
    const float world[3] = {point.x, point.y, point.z};
    impl->positionPrompt(world, false);
    Element* prompt = impl->element("prompt");
    ASSERT_TRUE(prompt->property("left") && prompt->property("top"));
    // The styles hold the number as std::to_string prints it, so the expected text is built the
    // same way.
    EXPECT_EQ(*prompt->property("left"), std::to_string(fromMain->first) + "px");
    EXPECT_EQ(*prompt->property("top"), std::to_string(fromMain->second) + "px");
}

// The place is 28 right of and 32 above the projected point, times the scale: the centre 640, 360
// gives 668, 328. It is then kept inside a margin of 16, with a width of 64, or 360 with text. For
// x 5 and w 1 the point is at 3840, which clamps to 1280 - 64 - 16 = 1200. Scale 2 doubles the
// size, the margin and the offset alike, hence a top of 360 - 64 = 296.
TEST(RuntimeUIPromptPlacement, ClampsIntoTheViewAndKeepsItsPlaceBehindTheCamera)
{
    struct Case {
        const char* name;
        float clip[4];
        float scale;
        bool text;
        int left, top;
    };
    // 1280 x 720.
    const Case cases[] = {
        {"centre", {0.0f, 0.0f, 0.5f, 1.0f}, 1.0f, false, 668, 328},
        {"beyond the right edge", {5.0f, 0.0f, 0.5f, 1.0f}, 1.0f, false, 1280 - 64 - 16, 328},
        {"beyond the right edge with text", {5.0f, 0.0f, 0.5f, 1.0f}, 1.0f, true, 1280 - 360 - 16, 328},
        {"beyond the right edge at scale 2", {5.0f, 0.0f, 0.5f, 1.0f}, 2.0f, true, 1280 - 720 - 32, 296},
        {"beyond the top left", {-5.0f, 5.0f, 0.5f, 1.0f}, 1.0f, true, 16, 16},
        {"below the bottom", {0.0f, -5.0f, 0.5f, 1.0f}, 1.0f, false, 668, 720 - 76},
        {"w scales", {0.0f, 0.0f, 0.5f, 2.0f}, 1.0f, false, 668, 328},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto placed = RuntimeUISystem::Impl::promptPlacement(c.clip, 1280, 720, c.scale, c.text);
        ASSERT_TRUE(placed);
        EXPECT_EQ(placed->first, c.left);
        EXPECT_EQ(placed->second, c.top);
    }
    // A tiny view never places it below the margin.
    const float centre[4] = {0.0f, 0.0f, 0.5f, 1.0f};
    // Here the upper limit falls below the lower one: 40 - 360 - 16 is -336. The lower margin has
    // to win, which gives 16 on both axes.
    const auto tiny = RuntimeUISystem::Impl::promptPlacement(centre, 40, 40, 1.0f, true);
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny->first, 16);
    EXPECT_EQ(tiny->second, 16);
    // At w 0 and behind the camera there is no place.
    for (const float w : {0.0f, -1.0f, -0.0001f}) {
        // Dividing by a w of 0 has no result, and a negative w would mirror a point behind the
        // camera into the view. The smallest case shows that the limit is zero itself and not some
        // tolerance.
        const float clip[4] = {0.2f, 0.1f, 0.5f, w};
        EXPECT_FALSE(RuntimeUISystem::Impl::promptPlacement(clip, 1280, 720, 1.0f, false)) << w;
    }
}

} // namespace
