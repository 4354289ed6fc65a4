/*
 * Exercises the runtime UI against small projects written to a temporary folder and a no-op GPU
 * device, so documents, settings and sounds are looked up on a real file system. The system
 * reaches the project, renderer and audio through static source callbacks; a fixture or test
 * installs them and has to clear them again, because they capture objects that die with the test.
 * Most checks start the UI, act on it, then look directly into its implementation object or at the
 * exact text it printed. Derived fixtures add a recording implementation for teardown order and a
 * renderer for texture preloads during scene loads.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Assets/Project.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Memory/GpuMemorySnapshot.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Modules/Services/Interactions/ModuleWorldDevices.h"
#include "Modules/Services/Views/CinematicPresentation.h"
#include "Scene/Scene.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISettingsFile.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace Solvarin;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

class RuntimeUISystemTest : public ::testing::Test {
protected:
    // Nothing is started here. Tests first adjust `project` or the sources and then call
    // `initialize`, which is when the document path is read.
    void SetUp() override
    {
        project = std::make_shared<Project>();
        project->projectFilePath = dir / "Game.sproj";
        writeFile(dir / "UI/Menu.rml",
            "<rml><body><div id=\"runtime-pause\" class=\"screen\"><button id=\"pause-resume\">RESUME</button>"
            "</div><div id=\"runtime-main-menu\"><button id=\"menu-quit\">QUIT</button></div>"
            "<div id=\"hud\" data-project-ui=\"\"><span id=\"ammo\"/></div></body></rml>");
        writeFile(dir / "UI/tr.json", R"({"RESUME": "DEVAM ET"})");
        writeFile(dir / "UI/Other.rml", "<rml><body><p id=\"pause-resume\">Other</p></body></rml>");
        writeFile(dir / "UI/Broken.rml", "<rml><body><p></body></rml>");
        // The lambda reads `project` at call time, so a test may change its settings or put a new
        // object in the member and the UI sees it without the source being set again.
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
    }
    // The source captures `this`, and it is static, so leaving it set would let a later test call
    // into a destroyed fixture.
    void TearDown() override { RuntimeUISystem::setProjectSource(nullptr); }

    /// Runs `initialize` and returns what it wrote on standard output and standard error.
    std::pair<std::string, std::string> start(bool expected = true)
    {
        // Googletest allows one active capture per stream, so a test must not call this while it
        // has a capture of its own running.
        CaptureStdout();
        CaptureStderr();
        EXPECT_EQ(ui.initialize(device.get()), expected);
        std::string out = GetCapturedStdout();
        return {out, GetCapturedStderr()};
    }

    TempFolder dir;
    std::shared_ptr<Project> project;
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    // Declared last so that it is destroyed first, while the device, project and folder it was
    // started with still exist.
    RuntimeUISystem ui {std::make_unique<RuntimeUISystem::Impl>()};
};

TEST_F(RuntimeUISystemTest, LoadsTheProjectDocumentOnceAndRestartsForAnother)
{
    // The `.` component is deliberate: the path comparison below goes component by component, so
    // it holds only if the loader has normalized `UI/./Menu.rml` to `UI/Menu.rml`.
    project->settings.runtimePresentation.uiDocument = "UI/./Menu.rml";
    const auto [out, err] = start();
    EXPECT_EQ(out, "[RuntimeUI] RmlUi initialized\n");
    EXPECT_EQ(err, "");
    RuntimeUISystem::Impl* impl = ui.getImplementation();
    ASSERT_NE(impl->document, nullptr);
    EXPECT_EQ(impl->documentPath, dir.path() / "UI/Menu.rml");
    ASSERT_NE(impl->element("pause-resume"), nullptr);
    EXPECT_EQ(impl->element("pause-settings"), nullptr);
    // The document has two buttons, but only `menu-quit` sits inside `runtime-main-menu`; the
    // pause button is not a menu item.
    EXPECT_EQ(impl->menuItems.size(), 1u);
    // Two matches the `hud` element marked with `data-project-ui` plus the `ammo` span nested in
    // it, which carries no mark itself.
    EXPECT_EQ(impl->projectElements.size(), 2u);
    // The table comes from `UI/tr.json`, which lies beside the document; no setting in this test
    // names it.
    EXPECT_EQ(impl->translations.translations.at("RESUME"), "DEVAM ET");

    // The same document again: nothing is reloaded and the screen state stays.
    impl->currentScreen = 4;
    // Empty output shows that the second call took the early path: a real load would have printed
    // the initialized line again. Screen 4, set just before, also has to survive for the modal
    // check below to hold.
    EXPECT_EQ(start(), (std::pair<std::string, std::string> {"", ""}));
    EXPECT_EQ(ui.getImplementation(), impl);
    EXPECT_TRUE(ui.isModalOpen());

    // Another document starts over from a fresh implementation.
    project->settings.runtimePresentation.uiDocument = "UI/Other.rml";
    const auto [out2, err2] = start();
    EXPECT_EQ(out2, "[RuntimeUI] RmlUi initialized\n");
    EXPECT_EQ(err2, "");
    // The implementation is fetched from the system again, because `impl` was taken before the
    // restart and must not be relied on after it.
    EXPECT_EQ(ui.getImplementation()->currentScreen, 0);
    EXPECT_FALSE(ui.isModalOpen());
    ASSERT_NE(ui.getImplementation()->element("pause-resume"), nullptr);
    // Both documents use the id `pause-resume`, on a button in the first and a paragraph in the
    // second, so the tag tells which document the lookup went to.
    EXPECT_EQ(ui.getImplementation()->element("pause-resume")->tag(), "p");
}

TEST_F(RuntimeUISystemTest, BadDocumentsLoadNothing)
{
    // An empty `error` means the path is turned down silently: wrong extension case, a `..`
    // component even when it resolves inside the project, an absolute path, or no path. A path
    // that is acceptable but missing or malformed gets one line on standard error.
    struct Case {
        const char* document;
        std::string error;
    } cases[] = {
        {"UI/Menu.RML", ""},
        {"UI/../UI/Menu.rml", ""},
        {"/tmp/Menu.rml", ""},
        {"", ""},
        {"UI/Missing.rml", "[RuntimeUI] Could not load project document: " + (dir / "UI/Missing.rml") + "\n"},
        {"UI/Broken.rml", "[RuntimeUI] Could not load project document: " + (dir / "UI/Broken.rml") + "\n"},
    };
    for (const auto& c : cases) {
        project->settings.runtimePresentation.uiDocument = c.document;
        // Gives each case a full start instead of a repeat call on a running UI. In the first
        // round it runs before any `initialize`, so shutting down an unstarted system has to be
        // harmless.
        ui.shutdown();
        const auto [out, err] = start();
        EXPECT_EQ(out, "") << c.document;
        EXPECT_EQ(err, c.error) << c.document;
        // A bad document is not a failed start: the system counts as initialized and simply has no
        // document.
        EXPECT_TRUE(ui.isInitialized()) << c.document;
        EXPECT_EQ(ui.getImplementation()->document, nullptr) << c.document;
    }
}

TEST_F(RuntimeUISystemTest, NoDeviceOrNoProject)
{
    // One capture spans both `initialize` calls, so neither the refused start nor the start
    // without a project may print the initialized line.
    CaptureStdout();
    EXPECT_FALSE(ui.initialize(nullptr));
    EXPECT_FALSE(ui.isInitialized());
    RuntimeUISystem::setProjectSource(nullptr);
    // Only the device is required. With no project source the UI still starts, just without
    // anything to show.
    EXPECT_TRUE(ui.initialize(device.get()));
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_FALSE(ui.isModalOpen());
    ui.shutdown();
    // The second call checks that shutting down an already stopped system does nothing.
    ui.shutdown();
    EXPECT_FALSE(ui.isInitialized());
}

TEST_F(RuntimeUISystemTest, MemoryReportListsTheWhiteTextureOnceStarted)
{
    GpuMemorySnapshot before(device.get());
    ui.collectGpuMemory(before);
    // Collecting before the start must be allowed and add nothing, since the white texture is
    // created by `initialize`.
    EXPECT_EQ(before.resourceCount(), 0u);
    start();
    GpuMemorySnapshot snapshot(device.get());
    ui.collectGpuMemory(snapshot);
    const auto report = snapshot.finish();
    ASSERT_EQ(report["resources"].size(), 1u);
    EXPECT_EQ(report["resources"][0]["name"], "UI white");
    EXPECT_EQ(report["resources"][0]["category"], "runtime_ui/textures");
    // The white texture is listed as a resource but not counted among the live textures, so the
    // two numbers differ by design: one resource, zero live.
    EXPECT_EQ(report["runtime_ui"]["live_textures"], 0);
}

TEST_F(RuntimeUISystemTest, ReleasingTheSceneClosesAndHidesEveryScreen)
{
    project->settings.runtimePresentation.uiDocument = "UI/Menu.rml";
    start();
    RuntimeUISystem::Impl* impl = ui.getImplementation();
    Element* pause = impl->element("runtime-pause");
    Element* resume = impl->element("pause-resume");
    ASSERT_TRUE(pause && resume);
    // The class is put on a screen and on an element nested in it, so clearing only the top-level
    // screens would leave the button visible and fail. `selected` is added to show that other
    // classes are left alone.
    pause->setClass("visible", true);
    resume->setClass("visible", true);
    resume->setClass("selected", true);
    impl->currentScreen = 4;
    ui.releaseSceneReferences();
    EXPECT_FALSE(pause->hasClass("visible"));
    EXPECT_FALSE(resume->hasClass("visible"));
    EXPECT_TRUE(resume->hasClass("selected"));
    EXPECT_FALSE(ui.isModalOpen());
    EXPECT_TRUE(ui.isInitialized());
}

/// Records the teardown's steps (calling each through) and, for the first, whether the modules could still
/// reach the screens; stands in for the texture loader of a new game's wait.
struct TeardownRecordingImpl : RuntimeUISystem::Impl {
    // Names are recorded before the base method runs, so a step called from inside another one
    // appears right after its caller. The expected order depends on this.
    std::vector<std::string> steps;
    // Written on each `dropPendingWorldDevice`, so it describes the latest teardown. It starts as
    // false, so it means something only once the recorded steps show that this step ran.
    bool modulesBoundAtFirstStep = false;
    // One switch answers both texture queries below, so the queue and the in-flight state always
    // agree: both busy or both idle.
    bool texturesQueued = false;
    int newGames = 0;
    void record(const char* step) { steps.emplace_back(step); }

    void dropPendingWorldDevice() override
    {
        // Sampled before the base call, so that nothing the step does itself can affect the
        // answer.
        modulesBoundAtFirstStep = ModuleWorldDevices::bound() != nullptr;
        record("dropPendingWorldDevice"), Impl::dropPendingWorldDevice();
    }
    void endFrontendPresentation() override { record("endFrontendPresentation"), Impl::endFrontendPresentation(); }
    void endPreview() override { record("endPreview"), Impl::endPreview(); }
    void releaseItemUseCamera() override { record("releaseItemUseCamera"), Impl::releaseItemUseCamera(); }
    void releaseMachineFocus() override { record("releaseMachineFocus"), Impl::releaseMachineFocus(); }
    void forgetPianoPerformance() override { record("forgetPianoPerformance"), Impl::forgetPianoPerformance(); }
    void forgetQuickUse() override { record("forgetQuickUse"), Impl::forgetQuickUse(); }
    void forgetPickupInspection() override { record("forgetPickupInspection"), Impl::forgetPickupInspection(); }
    void forgetSafeCode() override { record("forgetSafeCode"), Impl::forgetSafeCode(); }
    void closeWorldDevice() override { record("closeWorldDevice"), Impl::closeWorldDevice(); }
    void clearInventoryBindings() override { record("clearInventoryBindings"), Impl::clearInventoryBindings(); }
    void releaseRecoveryScene() override { record("releaseRecoveryScene"), Impl::releaseRecoveryScene(); }
    void forgetRecoveryService() override { record("forgetRecoveryService"), Impl::forgetRecoveryService(); }
    void dropPendingRestart() override { record("dropPendingRestart"), Impl::dropPendingRestart(); }
    void forgetProjectHUD() override { record("forgetProjectHUD"), Impl::forgetProjectHUD(); }
    void forgetFrontendSession() override { record("forgetFrontendSession"), Impl::forgetFrontendSession(); }

    size_t queuedTextureReloads() const override { return texturesQueued ? 1 : 0; }
    bool texturesInFlight() const override { return texturesQueued; }
    void finishNewGameFromFrontend() override { ++newGames, Impl::finishNewGameFromFrontend(); }
    // Left empty so that activating a menu item does not go looking for a sound.
    void playClick(float) override {}
};

// Uses its own system, `recorded`, because the inherited `ui` holds a plain implementation that
// records nothing. The inherited one is never started here.
class RuntimeUITeardownTest : public RuntimeUISystemTest {
protected:
    void SetUp() override
    {
        // Must come first: it creates `project` and installs the source that `recorded.initialize`
        // reads.
        RuntimeUISystemTest::SetUp();
        writeFile(dir / "UI/Teardown.rml",
            "<rml><body><div id=\"runtime-main-menu\"><button id=\"menu-continue\">CONTINUE</button>"
            "<button id=\"menu-new-game\">NEW GAME</button></div></body></rml>");
        project->settings.runtimePresentation.uiDocument = "UI/Teardown.rml";
        CaptureStdout();
        EXPECT_TRUE(recorded.initialize(device.get()));
        GetCapturedStdout();
        // The cast is valid because `recorded` was built around this type and this is its first
        // start. Loading a different document later could replace the implementation and leave the
        // pointer stale.
        impl = static_cast<TeardownRecordingImpl*>(recorded.getImplementation());
    }
    void TearDown() override
    {
        // Runs while the project source is still installed. Tests that have already shut the
        // system down rely on a repeated shutdown being harmless.
        recorded.shutdown();
        // A new game starts from black.
        CinematicPresentation::getInstance().reset();
        RuntimeUISystemTest::TearDown();
    }

    // These guards stand before `recorded`, so they are in force when it is constructed and are
    // undone only after it is destroyed.
    ScopedUnsetEnv switches {"SOLVARIN_RUNTIME_FRONTEND", "SOLVARIN_RUNTIME_FRONTEND_FRAME_READY",
        "SOLVARIN_RUNTIME_CURSOR_FREE"};
    ScopedEnv dataHome {"XDG_DATA_HOME", dir.path().c_str()};
    RuntimeUISystem recorded {std::make_unique<TeardownRecordingImpl>()};
    TeardownRecordingImpl* impl = nullptr;
};

using TeardownSteps = std::vector<std::string>;

// Cameras go back and the focus entity goes before the screens that used them close; the device is told of
// its close before the bindings and services it might call back through are dropped.
const TeardownSteps kTeardownSteps {"dropPendingWorldDevice", "endFrontendPresentation", "endPreview",
    "releaseItemUseCamera", "releaseMachineFocus", "forgetPianoPerformance", "forgetQuickUse",
    "forgetPickupInspection", "forgetSafeCode", "closeWorldDevice", "releaseMachineFocus", "clearInventoryBindings",
    "endPreview", "releaseRecoveryScene", "forgetRecoveryService", "dropPendingRestart", "forgetProjectHUD",
    "forgetFrontendSession"};

TEST_F(RuntimeUITeardownTest, EveryTeardownRunsTheScreensStepsInOrder)
{
    const auto withoutDevice = [] {
        TeardownSteps steps = kTeardownSteps;
        // Removes indices 9 and 10, `closeWorldDevice` and the `releaseMachineFocus` that follows
        // from it. The earlier `releaseMachineFocus` at index 4 stays, so 18 steps become 16.
        steps.erase(steps.begin() + 9, steps.begin() + 11);
        return steps;
    }();
    // A keypad's device (kind 1) is open: it closes in its own step.
    const auto openKeypad = [&] {
        impl->openDevice = {1, 2};
        impl->openDeviceInfo.kind = 1;
        impl->currentScreen = static_cast<int32_t>(RuntimeScreen::SafeCode);
        impl->steps.clear();
    };
    openKeypad();
    impl->shutdownUI();
    EXPECT_EQ(impl->steps, kTeardownSteps);
    EXPECT_FALSE(impl->worldDeviceOpen());

    impl->steps.clear();
    // The first teardown closed the keypad and it was not reopened, so the device steps must be
    // absent this time.
    recorded.releaseSceneReferences();
    EXPECT_EQ(impl->steps, withoutDevice);

    // `prepareForSceneLoad` ends the front end's presentation and closes no screen.
    openKeypad();
    CaptureStdout();
    recorded.prepareForSceneLoad(device.get());
    GetCapturedStdout();
    EXPECT_EQ(impl->steps, TeardownSteps {"endFrontendPresentation"});

    // `shutdown` takes the screens from the modules first.
    ASSERT_EQ(ModuleWorldDevices::bound(), &recorded);
    // Only the log is cleared. The keypad opened before the scene load is still open, which is why
    // the shutdown below is expected to run the full list, device steps included.
    impl->steps.clear();
    recorded.shutdown();
    // Reading through `impl` after the shutdown relies on the system keeping its implementation
    // object until it is destroyed.
    EXPECT_EQ(impl->steps, kTeardownSteps);
    EXPECT_FALSE(impl->modulesBoundAtFirstStep);
    EXPECT_EQ(ModuleWorldDevices::bound(), nullptr);
}

TEST_F(RuntimeUITeardownTest, ANewGameWaitingOnTexturesEndsWithTheSceneItWaitedIn)
{
    Element* newGame = impl->element("runtime-main-menu")->child(1);
    ASSERT_EQ(newGame->innerMarkup(), "NEW GAME");
    Scene scene {"Front End"};
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i)
            recorded.update(&scene);
    };
    impl->currentScreen = static_cast<int32_t>(RuntimeScreen::MainMenu);
    recorded.passFrontEndEntry();
    // Has to be set before the item is activated, otherwise there is nothing to wait for and the
    // game could start straight away.
    impl->texturesQueued = true;
    // Items count from zero in document order, so 1 is NEW GAME, the same element as `child(1)`
    // above.
    impl->activateMainMenuItem(1);
    ASSERT_TRUE(impl->pendingNewGame);
    ASSERT_NE(newGame->innerMarkup().find("PREPARING TEXTURES..."), std::string::npos);
    frames(2);
    ASSERT_EQ(impl->newGames, 0) << "still waiting";

    // Releasing mid-wait must undo the whole request: the button label, the pending flag and the
    // queued session action.
    recorded.releaseSceneReferences();
    EXPECT_EQ(newGame->innerMarkup(), "NEW GAME");
    EXPECT_FALSE(impl->pendingNewGame);
    EXPECT_TRUE(impl->pendingSessionAction.empty());
    impl->texturesQueued = false;
    // Three frames with idle textures are enough to finish a wait, as the second half of the test
    // shows, so a count of zero here means the request is really gone.
    frames(3);
    EXPECT_EQ(impl->newGames, 0) << "no game starts by itself";

    // Without the release the wait ends in the new game, once.
    impl->currentScreen = static_cast<int32_t>(RuntimeScreen::MainMenu);
    recorded.passFrontEndEntry();
    impl->texturesQueued = true;
    impl->activateMainMenuItem(1);
    impl->texturesQueued = false;
    frames(3);
    // The counter was never reset, so 1 covers both halves: nothing from the cancelled wait, and a
    // single start although three frames ran after the textures were ready.
    EXPECT_EQ(impl->newGames, 1);
    EXPECT_EQ(newGame->innerMarkup(), "NEW GAME");
}

/// A UI whose engine renderer (made without a device: its quality state only) and runtime settings folder
/// are the test's own.
class RuntimeUISceneLoadTest : public RuntimeUISystemTest {
protected:
    void SetUp() override
    {
        RuntimeUISystemTest::SetUp();
        project->name = "Load Test";
        RuntimeUISystem::setRendererSource([this] { return &renderer; });
    }
    void TearDown() override
    {
        // `renderer` belongs to this derived class and is destroyed before the inherited `ui`, so
        // the source must stop handing out its address here.
        RuntimeUISystem::setRendererSource(nullptr);
        RuntimeUISystemTest::TearDown();
    }

    /// The runtime settings file of the open project holds `text` (none for null).
    void settingsFile(const char* text)
    {
        const std::filesystem::path path = runtimeSettingsPath(project->name);
        // Checked before the remove and write below, so a wrong path ends the helper before it
        // touches a file outside the temporary folder. It also pins the space in `Load Test`
        // becoming an underscore.
        ASSERT_EQ(path, data.path() / "Solvarin Engine/RuntimeSettings/Load_Test.json");
        // Removing a file that does not exist is not an error, so the first case needs no special
        // treatment.
        std::filesystem::remove(path);
        if (text)
            writeFile(path.string(), text);
    }

    /// `prepareForSceneLoad` with what it wrote on standard output and standard error.
    std::tuple<bool, std::string, std::string> prepare()
    {
        CaptureStdout();
        CaptureStderr();
        const bool preloaded = ui.prepareForSceneLoad(device.get());
        std::string out = GetCapturedStdout();
        return {preloaded, out, GetCapturedStderr()};
    }

    TempFolder data;
    ScopedEnv dataHome {"XDG_DATA_HOME", data.path().c_str()};
    Renderer renderer;
};

TEST_F(RuntimeUISceneLoadTest, SettingsFileDecidesThePreloadTier)
{
    // Every refusal names the file.
    const std::string ignored = "[TextureQuality] ignored invalid preload settings: "
        + (data.path() / "Solvarin Engine/RuntimeSettings/Load_Test.json").string() + ": ";
    struct Case {
        const char* what;
        const char* file; // null: none
        bool preloaded;
        int tier; // the renderer's preload tier afterwards, -1 for none
        std::string out, err;
    };
    // Numbers end up in the range 0 to 3: 7 gives 3, -4 gives 0, and 1.9 is cut to 1. The huge
    // value is the largest unsigned 64-bit integer, which would turn negative or wrap if narrowed
    // before clamping. A tier of the wrong type is reported, while a missing file or a wrong outer
    // structure is passed over silently.
    const Case cases[] = {
        {"a tier above the range is clamped", R"({"quality": {"textureQuality": 7}})", true, 3,
            "[TextureQuality] preload tier=3\n", ""},
        {"an absent tier is 2", R"({"quality": {"shadowQuality": 1}, "version": 5})", true, 2,
            "[TextureQuality] preload tier=2\n", ""},
        {"a negative tier is 0", R"({"quality": {"textureQuality": -4}})", true, 0, "[TextureQuality] preload tier=0\n", ""},
        {"a fraction is cut", R"({"quality": {"textureQuality": 1.9}})", true, 1, "[TextureQuality] preload tier=1\n", ""},
        {"a huge number is clamped", R"({"quality": {"textureQuality": 18446744073709551615}})", true, 3,
            "[TextureQuality] preload tier=3\n", ""},
        {"a text tier is refused aloud", R"({"quality": {"textureQuality": "high"}})", false, -1, "",
            ignored + "\"quality\".\"textureQuality\" must be a number, not string\n"},
        {"a boolean tier too (it would convert)", R"({"quality": {"textureQuality": true}})", false, -1, "",
            ignored + "\"quality\".\"textureQuality\" must be a number, not boolean\n"},
        {"\"quality\" a number is no preload, silently", R"({"quality": 3})", false, -1, "", ""},
        {"a root that is no object likewise", "[1, 2]", false, -1, "", ""},
        {"no file likewise", nullptr, false, -1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a tier left by the previous case would still be set, and the cases
        // expecting -1 would fail.
        renderer.quality().endTextureQualityPreload();
        settingsFile(c.file);
        const auto [preloaded, out, err] = prepare();
        EXPECT_EQ(preloaded, c.preloaded);
        EXPECT_EQ(renderer.quality().getTextureQualityPreloadTier(), c.tier);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }

    // Broken JSON (comments are not JSON) is refused aloud with the parser's reason.
    renderer.quality().endTextureQualityPreload();
    settingsFile("// settings\n{\"quality\": {\"textureQuality\": 1}}");
    const auto [preloaded, out, err] = prepare();
    EXPECT_FALSE(preloaded);
    EXPECT_EQ(out, "");
    // A search limited to position 0 is a prefix test. The rest of the message is the parser's own
    // wording and is not pinned down.
    EXPECT_EQ(err.rfind(ignored + "parse error at line 1, column 1", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(renderer.quality().getTextureQualityPreloadTier(), -1);
}

TEST_F(RuntimeUISceneLoadTest, PreparingStartsTheUIAndFinishingHandsTheTierBackToTheScene)
{
    settingsFile(R"({"quality": {"textureQuality": 3}})");
    // The settings file is valid, so the missing device alone causes the refusal, and no preload
    // may be left running behind it.
    EXPECT_FALSE(ui.prepareForSceneLoad(nullptr)) << "no device: the UI cannot start";
    EXPECT_FALSE(ui.isInitialized());
    EXPECT_EQ(renderer.quality().getTextureQualityPreloadTier(), -1);

    // A UI not started yet starts with the load.
    EXPECT_TRUE(std::get<0>(prepare()));
    EXPECT_TRUE(ui.isInitialized());
    SceneQualitySettings scene;
    scene.textureQuality = 1;
    renderer.quality().apply(scene);
    EXPECT_EQ(renderer.quality().settings().textureQuality, 3) << "the preload wins while the scene loads";
    ui.finishSceneLoad();
    EXPECT_EQ(renderer.quality().getTextureQualityPreloadTier(), -1);
    // The scene's settings are applied a second time, since the earlier `apply` was overridden by
    // the preload and left the quality at 3.
    renderer.quality().apply(scene);
    EXPECT_EQ(renderer.quality().settings().textureQuality, 1) << "the scene decides again";

    // A UI without its implementation ends nothing.
    renderer.quality().beginTextureQualityPreload(2);
    RuntimeUISystem empty(nullptr);
    empty.finishSceneLoad();
    EXPECT_EQ(renderer.quality().getTextureQualityPreloadTier(), 2);
}

TEST(RuntimeUISettingsPath, DataHomeAndGameName)
{
    struct Case {
        const char* xdg;
        const char* home;
        const char* project;
        const char* path;
    };
    // An empty `XDG_DATA_HOME` counts as unset and falls back to `HOME`; with neither, the path is
    // empty. Letters, digits, `-` and `_` are kept and each other byte becomes `_`: in the third
    // case the space, the two bytes of one UTF-8 letter and the `!` give four underscores.
    const Case cases[] = {
        {"/data", "/home/u", "My Game", "/data/Solvarin Engine/RuntimeSettings/My_Game.json"},
        {"", "/home/u", "a-b_C9", "/home/u/.local/share/Solvarin Engine/RuntimeSettings/a-b_C9.json"},
        {nullptr, "/home/u", "Oyun \xc4\x9e!", "/home/u/.local/share/Solvarin Engine/RuntimeSettings/Oyun____.json"},
        {nullptr, "/home/u", "", "/home/u/.local/share/Solvarin Engine/RuntimeSettings/solvarin_game.json"},
        {"", "", "Game", ""},
        {nullptr, nullptr, "Game", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(runtimeSettingsPath(c.project).string(), c.path);
    }
}

TEST_F(RuntimeUISystemTest, PlayingAClickObtainsTheAudioFacadeOnlyForAClickFileThatExists)
{
    // Four bytes are enough, because only the existence of the file matters here and nothing
    // decodes it.
    writeFile(dir / "Assets/Audio/click.wav", "RIFF");
    int obtained = 0;
    // The lambda captures a local by reference, so it has to be replaced before the test returns,
    // which the last block does. Returning null lets the requests be counted without an audio
    // engine.
    RuntimeUISystem::setAudioSource([&]() -> AudioSystem* {
        ++obtained;
        return nullptr;
    });
    struct Case {
        std::string file;
        int obtains;
    };
    // Same rule as for documents: only a relative path without `..` is accepted, here below the
    // assets folder. The third and fourth entries point at the existing file and are still
    // refused.
    const Case cases[] = {
        {"Audio/click.wav", 1},
        {"Audio/missing.wav", 0},
        {"../Assets/Audio/click.wav", 0},
        {(dir.path() / "Assets/Audio/click.wav").string(), 0}, // absolute, though the file is there
        {"", 0},
    };
    // `initialize` is never called in this test; clicks work on the implementation alone.
    RuntimeUISystem::Impl& impl = *ui.getImplementation();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new project object: the cues bind again on the next click.
        project = std::make_shared<Project>();
        project->settings.runtimePresentation.click = {c.file, 0.5f};
        for (const float volume : {1.0f, 0.0f, -3.0f, 1000.0f}) {
            // Reset for each volume, so the expected 1 means the facade is requested on every
            // click, even a muted, negative or oversized one, and that a null result is not
            // remembered.
            obtained = 0;
            impl.playClick(volume);
            EXPECT_EQ(obtained, c.obtains) << volume;
        }
        EXPECT_EQ(impl.hasAudioCue(impl.clickCue()), c.obtains == 1);
    }
    // Without a facade to obtain (no engine), a click that exists plays nothing and fails nothing.
    RuntimeUISystem::setAudioSource(nullptr);
    project = std::make_shared<Project>();
    project->settings.runtimePresentation.click = {"Audio/click.wav", 1.0f};
    obtained = 0;
    impl.playClick(1.0f);
    EXPECT_EQ(obtained, 0);
    // Whether a cue exists depends on the project and its file, not on there being audio to play
    // it.
    EXPECT_TRUE(impl.hasAudioCue(impl.clickCue()));
}

} // namespace
