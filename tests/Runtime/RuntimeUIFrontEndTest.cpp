/*
 * Runs the front-end menus on a no-op GPU device over a temporary project and checks how they
 * treat new games, save slots, loads and deletes. The fixture writes a small menu document and a
 * startup scene, starts the UI system on them and enters the front end, with texture, click and
 * settings hooks replaced by counters. Loads and restarts work in two steps: a menu call queues
 * them, and a later call with the current scene carries them out. Menu entries act once the title
 * prompt is answered and the reveal clock has run far enough, so most tests call acknowledge()
 * first.
 */
#include "Support/RuntimeUITestFolders.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include "Assets/Project.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Time.h"
#include "Modules/Services/Views/CinematicPresentation.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/GPU/Device.h"
#include "Runtime/SaveGameSlots.h"
#include "Runtime/SaveGameSystem.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <regex>
#include <string>
#include <vector>

using namespace Solvarin;
namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The tests look elements up by these ids, and markup() uses the result without a null check, so a
// renamed id stops the test run instead of failing one expectation. The button texts matter too:
// "NEW GAME" must come back after the texture wait.
constexpr const char* kFrontEndDocument = R"(<rml><body id="root">
<div id="runtime-main-menu"><div id="menu-shell"><button id="menu-continue">CONTINUE</button>
<button id="menu-new-game">NEW GAME</button><button id="menu-load-game">LOAD GAME</button>
<button id="menu-settings">SETTINGS</button><button id="menu-quit">QUIT</button></div>
<div id="menu-entry"><span id="menu-entry-prompt"></span></div></div>
<div id="runtime-settings"></div><div id="runtime-pause"></div><div id="pause-return-confirm"></div>
<div id="radio-save"><div id="radio-save-title"></div><div id="radio-save-subtitle"></div>
<div id="radio-save-location-label"></div><div id="radio-save-station"></div>
<div id="radio-save-slot-0"></div><div id="radio-save-slot-1"></div><div id="radio-save-slot-2"></div>
<div id="radio-save-status"></div><div id="radio-save-delete"></div><div id="radio-save-controls"></div></div>
</body></rml>)";

// Binary mode keeps the bytes as given, which the cut and altered save files depend on. The stream
// is a temporary, so the file is closed and complete when the function returns.
void frontEndTestWrite(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Stands in for the parts of the UI that need textures, sound or a settings screen, so a test can
// set the pending work and count the calls.
struct FrontEndImpl : RuntimeUISystem::Impl {
    int clicks = 0;
    int settingsOpened = 0;
    // The pending texture work, set by the test. While it is above zero, both the queue and the
    // in-flight queries report work, and a new game has to wait.
    size_t reloads = 0;
    int pumped = 0;
    size_t queuedTextureReloads() const override { return reloads; }
    bool texturesInFlight() const override { return reloads > 0; }
    void pumpTextureReloads(uint32_t budget) override
    {
        ++pumped;
        // The count is unsigned, so it takes off at most what is left: 2 with a budget of 4 goes
        // to 0 instead of wrapping.
        reloads -= std::min<size_t>(reloads, budget);
    }
    void playClick(float) override { ++clicks; }
    void openFrontendSettings() override { ++settingsOpened; }
};

class RuntimeUIFrontEndTest : public ::testing::Test, public RuntimeUITestFolders {
protected:
    void SetUp() override
    {
        project = std::make_shared<Project>();
        project->rootPath = dir.path();
        project->projectFilePath = dir / "Game.sproj";
        project->settings.runtimePresentation.uiDocument = "UI/Front.rml";
        project->settings.startupScene = "Scenes/Start.sscene";
        frontEndTestWrite(dir / "UI/Front.rml", kFrontEndDocument);
        frontEndTestWrite(dir / "UI/tr.json", "{}");
        Scene start {"Start"};
        // "Lamp" marks this scene: finding it later proves that the startup file was really
        // loaded, since the scene behind the menu has no such entity.
        start.createEntity("Lamp");
        fs::create_directories(dir / "Scenes");
        ASSERT_TRUE(SceneSerializer::SaveScene(&start, dir / "Scenes/Start.sscene"));
        // The lambda holds the fixture's pointer, so TearDown has to remove it before the fixture
        // is gone.
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
        RuntimeUISystem::setSaveSlots(saveGameSlotsForUI());
        // Every capture must be ended by its matching Get call, because gtest allows one capture
        // of a stream at a time.
        CaptureStdout();
        EXPECT_TRUE(ui.initialize(device.get()));
        GetCapturedStdout();
        // The cast holds because `ui` is built from a FrontEndImpl below. The pointer does not own
        // it.
        impl = static_cast<FrontEndImpl*>(ui.getImplementation());
        current = SceneManager::getInstance().createScene("Current");
        SceneManager::getInstance().setActiveScene(current);
        // Set before the front end is entered. Starting or loading a game clears it again, which
        // the tests check.
        EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_FRONTEND", std::string("1"));
        impl->enterFrontend();
    }
    // The UI shuts down while its project source, save slots and scenes still exist. The static
    // hooks follow, since they may refer to the fixture or to a test's locals.
    void TearDown() override
    {
        ui.shutdown();
        RuntimeUISystem::setProjectSource(nullptr);
        RuntimeUISystem::setSaveSlots({});
        RuntimeUISystem::setQuitHandler(nullptr);
        SceneManager::getInstance().destroyAllScenes();
        CinematicPresentation::getInstance().reset();
    }

    /// Answers the title prompt and lets the reveal run for `seconds`.
    void acknowledge(float seconds = 0.82f)
    {
        impl->acknowledgeFrontendEntry();
        // Sets the clock directly instead of running frames. The default of 0.82 is the first
        // value at which menu entries act.
        impl->frontendEntryClock = seconds;
    }
    // Writes a save straight through the save system, so the menu does not hear of it. Saving the
    // same slot twice leaves the earlier file as its backup, which some tests need and others
    // avoid by saving once.
    void save(int slot, const std::string& location, double playTime, Scene* scene = nullptr)
    {
        SaveSlotMetadata written;
        std::string error;
        // A save of the startup scene's own entities, under another name.
        Scene named {"Harbour"};
        CaptureStdout();
        ASSERT_TRUE(SceneSerializer::LoadScene(&named, dir / "Scenes/Start.sscene"));
        GetCapturedStdout();
        // Named again after the load, so the save carries "Harbour" whatever name the load put
        // there.
        named.setName("Harbour");
        ASSERT_TRUE(SaveGameSystem::getInstance().saveSlot(slot, scene ? scene : &named, location, playTime, written,
            error))
            << error;
    }
    Element* el(const std::string& id) const { return impl->document->elementById(id); }
    std::string markup(const std::string& id) const { return el(id)->innerMarkup(); }

    // Declared first, so it is constructed before the device and the UI and destroyed after them.
    ModuleHost::ExecutionScope scope;
    std::shared_ptr<Project> project;
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    // Declared after the device, whose raw pointer it is given, so it is destroyed before the
    // device.
    RuntimeUISystem ui {std::make_unique<FrontEndImpl>()};
    FrontEndImpl* impl = nullptr;
    Scene* current = nullptr;
};

// Checks which entry ends up selected for a requested one, and that the selected class follows it.
TEST_F(RuntimeUIFrontEndTest, SelectionSkipsUnavailableEntriesInTheDirectionOfTravelAndWraps)
{
    acknowledge();
    // Entries: 0 continue, 1 new game, 2 load, 3 settings, 4 quit; without a save 0 and 2 are unavailable.
    EXPECT_TRUE(el("menu-continue")->hasClass("unavailable"));
    EXPECT_TRUE(el("menu-load-game")->hasClass("unavailable"));
    EXPECT_FALSE(el("menu-new-game")->hasClass("unavailable"));
    EXPECT_EQ(impl->mainMenuSelection, 1);
    struct Case {
        // `to` is the requested entry and may lie past the end. The direction from `from` decides
        // how an unavailable entry is skipped: 4 to 5 wraps to 0, which is unavailable, and goes
        // on to 1.
        int from, to, expected;
    };
    const Case cases[] = {
        {1, 2, 3}, // down over load game
        {3, 2, 1}, // up over load game
        {1, 0, 4}, // up over continue wraps to quit
        {4, 5, 1}, // down past quit wraps and skips continue
        {3, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        impl->mainMenuSelection = c.from;
        impl->selectMainMenuItem(c.to);
        EXPECT_EQ(impl->mainMenuSelection, c.expected);
        // Looks at every button, so a class left behind on the previous entry fails as well.
        for (size_t i = 0; i < impl->menuItems.size(); ++i)
            EXPECT_EQ(impl->menuItems[i].button->hasClass("selected"), static_cast<int>(i) == c.expected);
    }
    // Unavailable entries do nothing when activated.
    impl->activateMainMenuItem(2);
    EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::MainMenu));
    EXPECT_EQ(impl->pendingLoadSlot, -1);

    // With a save both come back, and the title's acknowledgement selects continue.
    save(0, "Pier", 5.0);
    // The availability shown is not read live: the new save counts after this refresh.
    impl->refreshMainMenuSaveState();
    EXPECT_FALSE(el("menu-continue")->hasClass("unavailable"));
    // Taken back so the title can be answered a second time, now with a save present.
    impl->frontendEntryAcknowledged = false;
    impl->acknowledgeFrontendEntry();
    EXPECT_EQ(impl->mainMenuSelection, 0);
    EXPECT_TRUE(el("menu-continue")->hasClass("selected"));

    // A document without menu entries: a step selects nothing (and divides by no count).
    impl->menuItems.clear();
    impl->selectMainMenuItem(3);
    EXPECT_EQ(impl->mainMenuSelection, 0);
}

TEST_F(RuntimeUIFrontEndTest, EntriesActOnlyFromTheRevealDelayAndQuitGoesThroughTheHook)
{
    acknowledge(0.5f);
    impl->activateMainMenuItem(3);
    EXPECT_EQ(impl->settingsOpened, 0);
    // Just under the delay and then exactly on it: 0.819 is still refused, while 0.82 is accepted.
    impl->frontendEntryClock = 0.819f;
    impl->activateMainMenuItem(3);
    EXPECT_EQ(impl->settingsOpened, 0);
    impl->frontendEntryClock = 0.82f;
    impl->activateMainMenuItem(3);
    EXPECT_EQ(impl->settingsOpened, 1);

    // Without a hook quitting does nothing; with one the hook is called once.
    impl->activateMainMenuItem(4);
    EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::MainMenu));
    int quits = 0;
    // The hook keeps a reference to the local counter, and TearDown removes it.
    RuntimeUISystem::setQuitHandler([&quits] { ++quits; });
    impl->activateMainMenuItem(4);
    EXPECT_EQ(quits, 1);
}

TEST_F(RuntimeUIFrontEndTest, NewGameOnTheFirstVisitPlaysTheSceneBehindTheMenuFromBlack)
{
    acknowledge();
    impl->activateMainMenuItem(1);
    // Screen 0 means that no menu is open and the game runs.
    EXPECT_EQ(impl->currentScreen, 0);
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_FRONTEND").has_value());
    EXPECT_FALSE(el("runtime-main-menu")->hasClass("visible"));
    EXPECT_TRUE(impl->playTimeCounting);
    // On the first visit the scene already behind the menu is the game, so nothing is loaded and
    // no restart is queued, as the false result below confirms.
    EXPECT_EQ(SceneManager::getInstance().getActiveScene(), current);
    const CinematicPresentation& cinematic = CinematicPresentation::getInstance();
    EXPECT_TRUE(cinematic.active);
    EXPECT_EQ(cinematic.fade, 1.0f);
    EXPECT_FALSE(impl->performPendingRestart(current));

    // After a return from a game the startup scene is loaded into "New Game".
    impl->frontendAfterGame = true;
    impl->finishNewGameFromFrontend();
    // Finishing the menu just queues the restart; the next call replaces the scene.
    ASSERT_TRUE(impl->pendingRestart);
    ASSERT_TRUE(impl->performPendingRestart(current));
    // Fetched anew, because the restart makes another scene the active one.
    Scene* fresh = SceneManager::getInstance().getActiveScene();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getName(), "New Game");
    EXPECT_NE(fresh->findEntityByName("Lamp"), nullptr);
}

TEST_F(RuntimeUIFrontEndTest, NewGameWaitsForQueuedTextureReloadsAndStartsOnceForTwoPresses)
{
    acknowledge();
    impl->reloads = 6;
    InputManager input;
    impl->activateMainMenuItem(1);
    // The press is remembered but the game does not start yet, and the button shows the wait.
    ASSERT_TRUE(impl->pendingNewGame);
    EXPECT_EQ(el("menu-new-game")->textContent(), "PREPARING TEXTURES...");
    // Compared before and after, this number shows whether the presentation was started again.
    const uint64_t revision = CinematicPresentation::getInstance().revision;
    // A second press while it waits starts nothing more.
    impl->activateMainMenuItem(1);
    EXPECT_EQ(CinematicPresentation::getInstance().revision, revision);
    // Four reloads a frame: the first frame leaves two, the second none and the game starts.
    impl->updateSceneWork(current, 1.0f / 60.0f);
    // 6 - 4 leaves 2, so the menu has to stay for another frame.
    EXPECT_EQ(impl->reloads, 2u);
    EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::MainMenu));
    impl->updateSceneWork(current, 1.0f / 60.0f);
    EXPECT_EQ(impl->reloads, 0u);
    EXPECT_FALSE(impl->pendingNewGame);
    EXPECT_EQ(impl->currentScreen, 0);
    EXPECT_EQ(markup("menu-new-game"), "NEW GAME");
    // One step for the two presses: the game's start touched the presentation a single time.
    EXPECT_EQ(CinematicPresentation::getInstance().revision, revision + 1);
    // In gameplay the reloads are not pumped.
    impl->reloads = 4;
    impl->updateSceneWork(current, 1.0f / 60.0f);
    EXPECT_EQ(impl->reloads, 4u);
}

TEST_F(RuntimeUIFrontEndTest, LoadGameListShowsTheSlotsAndLoadsFromTheBackupWhenTheFileIsDamaged)
{
    save(1, "Pier", 3725.9);
    // The second save moves the first into the backup, so damaging the slot file still leaves
    // something to load.
    save(1, "Pier", 3725.9);
    // The file damaged: the card says the metadata came from the backup.
    frontEndTestWrite(SaveGameSystem::getInstance().slotPath(1), "QRSAVE1");
    impl->refreshMainMenuSaveState();
    acknowledge();
    impl->activateMainMenuItem(2);
    ASSERT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::LoadGame));
    EXPECT_TRUE(el("radio-save")->hasClass("visible"));
    EXPECT_FALSE(el("runtime-main-menu")->hasClass("visible"));
    EXPECT_EQ(markup("radio-save-title"), "LOAD GAME");
    // The list opens on the slot that holds a save, not on the first one.
    EXPECT_EQ(impl->radioSaveSelection, 1);
    EXPECT_TRUE(el("radio-save-slot-0")->hasClass("empty"));
    EXPECT_FALSE(el("radio-save-slot-1")->hasClass("empty"));
    EXPECT_TRUE(el("radio-save-slot-1")->hasClass("selected"));
    const std::string card = markup("radio-save-slot-1");
    // 3725.9 s is 1 hour (3600), 2 minutes (120) and 5.9 s; the fraction is dropped, giving
    // 01:02:05.
    EXPECT_NE(card.find("01:02:05  /  BACKUP</span>"), std::string::npos) << card;
    // Position 0 means the card begins with this markup. Slot numbers are shown counting from one,
    // so index 1 reads "02".
    EXPECT_EQ(card.find("<span class=\"radio-save-slot-index\">02</span><span class=\"radio-save-slot-label\">SAVE "
                        "SLOT</span><span class=\"radio-save-slot-name\">Pier</span>"),
        0u)
        << card;
    EXPECT_EQ(markup("radio-save-status"), "SLOT 02  /  Pier  /  01:02:05");

    // An empty slot only says so.
    impl->selectRadioSaveSlot(-1);
    EXPECT_EQ(impl->radioSaveSelection, 2);
    impl->queueLoadSlot(2);
    // An empty slot is refused already when queued, so no load is left waiting.
    EXPECT_EQ(impl->pendingLoadSlot, -1);
    EXPECT_TRUE(el("radio-save-status")->hasClass("unavailable"));
    EXPECT_EQ(markup("radio-save-status"), "THIS SLOT IS EMPTY");

    impl->queueLoadSlot(1);
    ASSERT_EQ(impl->pendingLoadSlot, 1);
    ASSERT_TRUE(impl->performPendingLoad(current)) << markup("radio-save-status");
    Scene* loaded = SceneManager::getInstance().getActiveScene();
    ASSERT_NE(loaded, current);
    EXPECT_EQ(loaded->getName(), "Harbour");
    EXPECT_NE(loaded->findEntityByName("Lamp"), nullptr);
    EXPECT_EQ(impl->currentScreen, 0);
    EXPECT_FALSE(el("radio-save")->hasClass("visible"));
    // The loaded play time keeps its fraction, although the card shows whole seconds.
    EXPECT_DOUBLE_EQ(impl->playTime, 3725.9);
    EXPECT_TRUE(impl->playTimeCounting);
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_FRONTEND").has_value());
}

// Before the answer the prompt pulses between 0.58 and full opacity; after it the reveal clock steps by the
// frame's time, at most 0.05 s a frame, and not at all for a time that is negative or not a number.
TEST_F(RuntimeUIFrontEndTest, ThePromptPulsesAndTheRevealClockStepsAtMostAFrame)
{
    // The unscaled time is a static shared with all other code, so it is kept here and put back
    // after the pulse checks.
    const float saved = Time::s_UnscaledTime;
    const float pi = std::numbers::pi_v<float>;
    for (const auto& [phase, opacity] : {std::pair {1.5f * pi, "0.580000"}, std::pair {0.5f * pi, "1.000000"}}) {
        // Dividing by 1.85 undoes the pulse's rate, so the sine stands at its lowest for 1.5 pi
        // and at its highest for 0.5 pi.
        Time::s_UnscaledTime = phase / 1.85f;
        impl->updateFrontendTitle(0.0f);
        ASSERT_TRUE(el("menu-entry-prompt")->property("opacity"));
        EXPECT_EQ(*el("menu-entry-prompt")->property("opacity"), opacity);
    }
    Time::s_UnscaledTime = saved;

    impl->acknowledgeFrontendEntry();
    impl->frontendEntryClock = 0.0f;
    // Pairs of the frame time and the expected advance of the clock.
    const float steps[][2] = {
        {0.02f, 0.02f}, {0.2f, 0.05f}, {-1.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& [dt, step] : steps) {
        SCOPED_TRACE(dt);
        // The clock runs on through the cases, so each one measures its own difference. A clock
        // turned into not-a-number would fail here too.
        const float before = impl->frontendEntryClock;
        impl->updateFrontendTitle(dt);
        EXPECT_FLOAT_EQ(impl->frontendEntryClock - before, step);
    }
}

// LOAD GAME opens only over a save; without one the main menu stays.
TEST_F(RuntimeUIFrontEndTest, LoadGameOpensOnlyOverASave)
{
    acknowledge();
    impl->showLoadGame();
    EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::MainMenu));
    EXPECT_FALSE(el("radio-save")->hasClass("visible"));
    save(0, "Pier", 1.0);
    // No refresh is called in between: opening the list sees the new save by itself.
    impl->showLoadGame();
    EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::LoadGame));
    EXPECT_TRUE(el("radio-save")->hasClass("visible"));
}

// Each of the three slots loads, the last one (index 2) included; the slot past them is refused below.
TEST_F(RuntimeUIFrontEndTest, APendingLoadAcceptsEachOfTheThreeSlots)
{
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot);
        // A different play time for each slot shows that the requested slot was loaded and not a
        // neighbour.
        save(slot, "Pier", 10.0 + slot);
        // Read again in every round, since each load puts a new scene in place of the last.
        Scene* before = SceneManager::getInstance().getActiveScene();
        impl->queueLoadSlot(slot);
        ASSERT_EQ(impl->pendingLoadSlot, slot);
        CaptureStdout();
        const bool loaded = impl->performPendingLoad(before);
        GetCapturedStdout();
        ASSERT_TRUE(loaded) << markup("radio-save-status");
        EXPECT_NE(SceneManager::getInstance().getActiveScene(), before);
        EXPECT_EQ(SceneManager::getInstance().getActiveScene()->getName(), "Harbour");
        EXPECT_DOUBLE_EQ(impl->playTime, 10.0 + slot);
    }
}

// Covers the three ways a load can fail: the save does not read, no base scene is set, or the base
// scene does not load.
TEST_F(RuntimeUIFrontEndTest, FailedLoadsNameTheirReasonAndKeepTheCurrentScene)
{
    // Saved once, so there is no backup that could rescue the damaged files below.
    save(0, "Pier", 1.0);
    const fs::path file = SaveGameSystem::getInstance().slotPath(0);
    std::string good;
    {
        // The inner block closes the file before the cases overwrite it.
        std::ifstream in(file, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    struct Case {
        const char* name;
        std::string slotFile;
        bool withStartupScene;
        int slot;
        const char* status;
        // Whether the save system prints its own error line. It does when the save itself cannot
        // be read, but not when just the base scene is lacking.
        bool saveGameLine;
    };
    std::string wrongMagic = good;
    wrongMagic[0] = 'X';
    const Case cases[] = {
        {"truncated", good.substr(0, 20), true, 0, "SAVE DATA COULD NOT BE LOADED", true},
        {"wrong magic", wrongMagic, true, 0, "SAVE DATA COULD NOT BE LOADED", true},
        {"slot past the list", good, true, 3, "SAVE DATA COULD NOT BE LOADED", true},
        {"no base scene", good, false, 0, "BASE SCENE COULD NOT BE FOUND", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frontEndTestWrite(file, c.slotFile);
        project->settings.startupScene = c.withStartupScene ? "Scenes/Start.sscene" : "";
        // Set directly, past the check in queueLoadSlot, so that slot 3 reaches the load itself.
        impl->pendingLoadSlot = c.slot;
        CaptureStderr();
        EXPECT_FALSE(impl->performPendingLoad(current));
        const std::string errors = GetCapturedStderr();
        EXPECT_EQ(errors.rfind("[SaveGame] ", 0) == 0, c.saveGameLine) << errors;
        EXPECT_EQ(markup("radio-save-status"), c.status);
        EXPECT_TRUE(el("radio-save-status")->hasClass("unavailable"));
        EXPECT_EQ(SceneManager::getInstance().getActiveScene(), current);
        EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::MainMenu));
        // A failed load is cleared too, so it is not tried again on the next frame.
        EXPECT_EQ(impl->pendingLoadSlot, -1);
    }
    // A base scene that does not load: the save reads, the restore fails, the half-built scene goes.
    frontEndTestWrite(file, good);
    // Unlike the empty setting above, a path is given here, so the load gets past the base scene
    // check and fails while restoring.
    project->settings.startupScene = "Scenes/Missing.sscene";
    impl->pendingLoadSlot = 0;
    CaptureStderr();
    CaptureStdout();
    EXPECT_FALSE(impl->performPendingLoad(current));
    GetCapturedStdout();
    GetCapturedStderr();
    EXPECT_EQ(markup("radio-save-status"), "SAVE DATA COULD NOT BE RESTORED");
    EXPECT_EQ(SceneManager::getInstance().getActiveScene(), current);
    // "Harbour" is the name held in the save, so a scene left over from the failed restore would
    // be found under it.
    EXPECT_EQ(SceneManager::getInstance().getSceneByName("Harbour"), nullptr);
}

TEST_F(RuntimeUIFrontEndTest, DeleteArmsFirstThenRemovesTheSlotFiles)
{
    save(0, "Pier", 1.0);
    // The second save creates the backup, and its play time of 2 s is the one the card must show.
    save(0, "Pier", 2.0);
    const SaveGameSystem& saves = SaveGameSystem::getInstance();
    ASSERT_TRUE(fs::exists(saves.backupPath(0)));
    impl->refreshMainMenuSaveState();
    acknowledge();
    impl->showLoadGame();
    ASSERT_EQ(impl->radioSaveSelection, 0);
    // The card shows the save's UTC date and minute, then its play time.
    EXPECT_TRUE(std::regex_search(markup("radio-save-slot-0"), std::regex(">\\d{4}-\\d\\d-\\d\\d  \\d\\d:\\d\\d UTC  /  00:00:02<")))
        << markup("radio-save-slot-0");
    EXPECT_FALSE(el("radio-save-delete")->hasClass("armed"));
    impl->deleteRadioSaveSlot();
    EXPECT_TRUE(impl->radioSaveDeleteArmed);
    EXPECT_TRUE(el("radio-save-delete")->hasClass("armed"));
    EXPECT_EQ(markup("radio-save-status"), "DELETE SLOT 01?  /  PRESS DELETE AGAIN TO CONFIRM");
    EXPECT_TRUE(fs::exists(saves.slotPath(0)));
    // Another slot in between disarms.
    impl->selectRadioSaveSlot(1);
    impl->selectRadioSaveSlot(0);
    EXPECT_FALSE(impl->radioSaveDeleteArmed);
    EXPECT_FALSE(el("radio-save-delete")->hasClass("armed"));
    // The earlier arming was lost with the change of slot, so two calls are needed again: one
    // arms, the next deletes.
    impl->deleteRadioSaveSlot();
    impl->deleteRadioSaveSlot();
    EXPECT_FALSE(fs::exists(saves.slotPath(0)));
    // The backup must go as well, or the slot could still be loaded from it.
    EXPECT_FALSE(fs::exists(saves.backupPath(0)));
    EXPECT_EQ(markup("radio-save-status"), "SAVE DELETED  /  SLOT 01");
    EXPECT_TRUE(el("radio-save-delete")->hasClass("disabled"));
    EXPECT_TRUE(el("radio-save-slot-0")->hasClass("empty"));
    // Deleting updates the main menu by itself; no refresh is called here.
    EXPECT_TRUE(el("menu-continue")->hasClass("unavailable"));
    // On an empty slot delete only says so.
    impl->deleteRadioSaveSlot();
    EXPECT_EQ(markup("radio-save-status"), "THIS SLOT IS EMPTY");

    std::string error;
    EXPECT_FALSE(RuntimeUISystem::Impl::deleteSaveSlotFiles(0, error));
    EXPECT_EQ(error, "Save slot is empty");
    // The nearest indices outside the valid range of 0 to 2.
    for (const int slot : {-1, 3}) {
        EXPECT_FALSE(RuntimeUISystem::Impl::deleteSaveSlotFiles(slot, error));
        EXPECT_EQ(error, "Invalid save slot") << slot;
    }
}

// A slot file cut short is no empty slot: load game shows it as damaged with one line naming it, and continue
// takes the newest slot that reads.
TEST_F(RuntimeUIFrontEndTest, ATruncatedSlotIsShownDamagedAndContinueTakesTheNewestReadableSlot)
{
    const SaveGameSystem& saves = SaveGameSystem::getInstance();
    save(0, "Pier", 10.0);
    save(2, "Dock", 20.0);
    // Slot 2 was saved last, so continue would take it as long as it reads.
    ASSERT_EQ(saves.latestSlot(), 2);
    std::string newest;
    {
        std::ifstream in(saves.slotPath(2), std::ios::binary);
        newest.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Half of the bytes cannot be read as a save, and with a single save there is no backup to
    // fall back on.
    frontEndTestWrite(saves.slotPath(2), newest.substr(0, newest.size() / 2));
    CaptureStderr();
    impl->refreshMainMenuSaveState();
    impl->refreshMainMenuSaveState();
    EXPECT_EQ(GetCapturedStderr(),
        "[SaveGame] Cannot read " + saves.slotPath(2).string() + ": Unsupported or damaged save file\n")
        << "one line, however often the menu refreshes";
    EXPECT_FALSE(el("menu-continue")->hasClass("unavailable"));
    EXPECT_FALSE(el("menu-load-game")->hasClass("unavailable"));
    acknowledge();
    impl->activateMainMenuItem(0);
    // The newest slot is damaged, so continue goes back to the older slot 0.
    EXPECT_EQ(impl->pendingLoadSlot, 0);
    // Drops the queued load, which is not carried out here, so the steps below start with nothing
    // pending.
    impl->pendingLoadSlot = -1;

    // With no slot that reads, continue is greyed but load game still lists the damaged one.
    fs::remove(saves.slotPath(0));
    CaptureStderr();
    impl->refreshMainMenuSaveState();
    // Still silent: the damaged slot was reported by the first refresh, and the removed one counts
    // as empty, which is no error.
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_TRUE(el("menu-continue")->hasClass("unavailable"));
    EXPECT_FALSE(el("menu-load-game")->hasClass("unavailable"));
    impl->activateMainMenuItem(2);
    ASSERT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::LoadGame));
    // The damaged slot is the only one with a file left, so the list opens on it.
    EXPECT_EQ(impl->radioSaveSelection, 2);
    EXPECT_TRUE(el("radio-save-slot-0")->hasClass("empty"));
    EXPECT_FALSE(el("radio-save-slot-0")->hasClass("damaged"));
    EXPECT_TRUE(el("radio-save-slot-2")->hasClass("damaged"));
    EXPECT_FALSE(el("radio-save-slot-2")->hasClass("empty"));
    EXPECT_NE(markup("radio-save-slot-2")
                  .find("<span class=\"radio-save-slot-name\">DAMAGED</span><span "
                        "class=\"radio-save-slot-meta\">SAVE DATA COULD NOT BE LOADED</span>"),
        std::string::npos)
        << markup("radio-save-slot-2");
    EXPECT_EQ(markup("radio-save-status"), "SLOT 03  /  SAVE DATA COULD NOT BE LOADED");
    // Delete stays available, since a damaged slot still has a file to remove.
    EXPECT_FALSE(el("radio-save-delete")->hasClass("disabled"));
    impl->queueLoadSlot(2);
    // Unlike an empty slot, a damaged one can be queued; the failure shows when the load is
    // carried out.
    ASSERT_EQ(impl->pendingLoadSlot, 2);
    CaptureStderr();
    EXPECT_FALSE(impl->performPendingLoad(current));
    // The load's line names the file, as the menu's did.
    EXPECT_EQ(GetCapturedStderr(),
        "[SaveGame] Cannot read " + saves.slotPath(2).string() + ": Unsupported or damaged save file\n");
    EXPECT_EQ(markup("radio-save-status"), "SAVE DATA COULD NOT BE LOADED");
    EXPECT_EQ(SceneManager::getInstance().getActiveScene(), current);

    // Its files can be deleted like a readable slot's.
    impl->deleteRadioSaveSlot();
    impl->deleteRadioSaveSlot();
    EXPECT_FALSE(fs::exists(saves.slotPath(2)));
    EXPECT_TRUE(el("radio-save-slot-2")->hasClass("empty"));
    // With the last file gone there is nothing left to list, so load game is greyed as well.
    EXPECT_TRUE(el("menu-load-game")->hasClass("unavailable"));
}

TEST(RuntimeUISaveSlotText, PlayTimeAndSlotLabels)
{
    // Fractions are cut, not rounded, and hours may grow past two digits: 443045 s is 123 hours
    // (442800) plus 245 s, or 4:05. Negative times, not-a-number and values as large as 9.0e15
    // give zero, while 8.0e15 is still written out.
    const std::pair<double, const char*> times[] = {
        {-4.0, "00:00:00"}, {3725.9, "01:02:05"}, {59.99, "00:00:59"}, {443045.0, "123:04:05"},
        {8.0e15, "2222222222222:13:20"}, {9.0e15, "00:00:00"}, {std::nan(""), "00:00:00"}};
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(RuntimeUISystem::Impl::formatSavePlayTime(seconds), text) << seconds;
    // Slots count from zero inside and from one on screen, padded to two digits, so index 8 is
    // "09" and index 9 needs no padding.
    EXPECT_EQ(RuntimeUISystem::Impl::saveSlotNumber(0), "01");
    EXPECT_EQ(RuntimeUISystem::Impl::saveSlotNumber(8), "09");
    EXPECT_EQ(RuntimeUISystem::Impl::saveSlotNumber(9), "10");
}

} // namespace
