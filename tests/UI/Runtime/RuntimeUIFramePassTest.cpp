/*
 * Drives single frames of the runtime UI against a small document and checks which steps and
 * screen routines run, in what order and with what effect. The fixture writes the document into a
 * temporary project, initializes the UI on a no-op GPU device and feeds it key, mouse and gamepad
 * state through an InputManager. A recording subclass of the implementation notes a name whenever
 * an overridden step or routine is entered, and the tests compare those lists, element classes,
 * markup, environment switches and implementation fields with expected values. Input state, the
 * cinematic state, the project source and the environment switches are shared beyond one test, so
 * the fixture resets them around each. The step list is cleared at the start of a fixture frame
 * and has to be read before the next one.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Assets/Project.h"
#include "Core/EnvironmentSwitches.h"
#include "Modules/Services/Views/CinematicPresentation.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Interactions/FunMode.h"
#include "Modules/Services/Interactions/ModuleInteractionPresentation.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Device.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "UI/Document/Document.h"
#include "UI/Document/DocumentContext.h"
#include "UI/Document/Element.h"
#include "UI/Document/LayoutBox.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The document of these tests: the screens this pass drives, their hint lines and the cinematic overlay.
constexpr const char* kFramePassDocument = R"(<rml><body id="root">
<div id="cinematic-letterbox"></div><div id="cinematic-fade"></div><div id="cinematic-flash"></div>
<div id="cinematic-subtitle"><span id="cinematic-subtitle-text"></span></div>
<div id="prompt"><span id="prompt-key">E</span><span id="prompt-text">Interact</span></div>
<div id="runtime-main-menu"><div id="menu-shell"><button id="menu-continue">CONTINUE</button>
<button id="menu-new-game">NEW GAME</button></div><div id="menu-entry"><span id="menu-entry-prompt"></span></div>
<div id="menu-controls"></div></div>
<div id="runtime-pause"><button id="pause-resume">RESUME</button><button id="pause-settings">SETTINGS</button>
<button id="pause-main-menu"><span id="pause-main-menu-label">MAIN MENU</span></button><div id="pause-controls"></div>
<div id="pause-return-confirm"><button id="pause-confirm-cancel">CANCEL</button>
<button id="pause-confirm-return">RETURN</button><div id="pause-confirm-controls"></div></div></div>
<div id="runtime-settings"><div id="settings-controls"></div><h2 id="controls-gamepad-title"></h2>
<div id="controls-gamepad-map"></div></div>
<div id="inventory"><div id="item-grid"><div id="item-slot-4x"><span id="label">4</span></div><div id="item-slot-"></div>
<div id="item-slot-x"></div><div id="other"></div><div id="item-slot-99999999999"></div>
<div id="item-slot-2147483647"></div><div id="item-slot-2147483648"></div><div id="item-slot--2147483648"></div><div id="item-slot--2147483649"></div>
<div id="item-slot- 7"></div></div></div>
</body></rml>)";

/// Records the pass's steps and the screen routines it reaches; each step can be made to end the frame.
struct RecordingImpl : RuntimeUISystem::Impl {
    // Names in order of entry. Routines called directly between frames append here too, so a test
    // that does so clears the list by hand before the part it wants to check.
    std::vector<std::string> steps;
    // deviceEnds and modal make the pass stop early at their step; resolves = false makes a
    // requested screen stay closed because its requester is not found.
    bool deviceEnds = false, modal = false, debugCamera = false, resolves = true;
    // Handed out unchanged on each call, so a prompt or request set by a test stays in force over
    // later frames until the test edits it.
    InteractionPresentation::Frame interaction;

    void record(std::string name) { steps.push_back(std::move(name)); }

    // The step overrides record first and then run the base, so a routine called from inside a
    // step appears after that step's name. Recording after the base call would reverse that
    // nesting.
    void checkQuickUse(Scene* s) override { record("quickUse"), Impl::checkQuickUse(s); }
    void checkWorldDevice() override { record("worldDevice"), Impl::checkWorldDevice(); }
    void checkInventory() override { record("inventory"), Impl::checkInventory(); }
    void checkChessPuzzle() override { record("chess"), Impl::checkChessPuzzle(); }
    void checkDocumentInspection() override { record("documentInspection"), Impl::checkDocumentInspection(); }
    void resetWithoutScene(Scene* s) override { record("noSceneReset"), Impl::resetWithoutScene(s); }
    void cleanUpPiano() override { record("piano"), Impl::cleanUpPiano(); }
    void enterFrontend() override { record("frontendEntry"), Impl::enterFrontend(); }
    void advancePlayTime(float dt) override { record("playTime"), Impl::advancePlayTime(dt); }
    void updateFrontendPresentation(Scene* s) override { record("presentation"), Impl::updateFrontendPresentation(s); }
    void updateInputHints(const InputManager& i) override { record("hints"), Impl::updateInputHints(i); }
    void updateFrontendTitle(float dt) override { record("title"), Impl::updateFrontendTitle(dt); }
    void feedPointerInput(const InputManager& i) override { record("pointer"), Impl::feedPointerInput(i); }
    bool tickDevicePresentation(Scene* s, const InputManager& i, float dt) override
    {
        record("device");
        // The base stands on the left of ||, so it runs even when deviceEnds is set; the flag
        // changes just the answer given to the pass.
        return Impl::tickDevicePresentation(s, i, dt) || deviceEnds;
    }
    // The comma operator drops the void result of record and returns the base's answer, so
    // recording does not change what the pass decides next.
    bool driveRecovery(Scene* s) override { return record("recovery"), Impl::driveRecovery(s); }
    // A recovery service that presents while `presentRecovery` is set.
    bool presentRecovery = false;
    bool recoveryServiceLive() const override { return presentRecovery; }
    bool callRecoveryService(const SVRecoveryServiceInput&, SVRecoveryServiceOutput& output) override
    {
        // The call reports success in both cases; it is the lowest flag bit that tells the base
        // whether the service is presenting.
        output.flags = presentRecovery ? 1u : 0u;
        return true;
    }
    bool driveModuleModal(Scene* s, InputManager& i) override { return record("modal"), Impl::driveModuleModal(s, i); }
    void updateSceneWork(Scene* s, float dt) override { record("sceneWork"), Impl::updateSceneWork(s, dt); }
    void updateCinematicOverlay() override { record("cinematic"), Impl::updateCinematicOverlay(); }
    bool screenInput(Scene* s, const InputManager& i) override { return record("screenInput"), Impl::screenInput(s, i); }
    void afterScreenInput(Scene* s) override { record("after"), Impl::afterScreenInput(s); }
    void updateContext() override { record("context"), Impl::updateContext(); }
    // Both the modal step and the cursor rule ask this: while it is true the frame ends after the
    // modal step and the cursor is freed.
    bool moduleModalShown() const override { return modal; }
    // Recorded without calling the base, which makes the place of the cue visible in a list: it
    // follows the selection or screen change it belongs to.
    void playClick(float) override { record("click"); }
    InteractionPresentation::Frame takeInteraction(Scene*) override { return interaction; }
    bool requesterResolves(uint64_t) const override { return resolves; }
    // The show routines just record, so currentScreen stays at gameplay and a test can request one
    // kind after another without closing a screen in between.
    void showInspection(uint64_t, uint64_t, uint64_t) override { record("showInspection"); }
    void showDocumentInspection(uint64_t, uint64_t, uint64_t) override { record("showDocumentInspection"); }
    void showWorldDocument(uint64_t, uint64_t, uint64_t) override { record("showWorldDocument"); }
    void showQuickUse(uint64_t, uint64_t, uint64_t, const float[3]) override { record("showQuickUse"); }
    void showChessPuzzle(uint64_t, uint64_t, uint64_t) override { record("showChessPuzzle"); }
    void showPiano(uint64_t, uint64_t, uint64_t) override { record("showPiano"); }
    bool debugCameraActive() const override { return debugCamera; }

    // Routines of the screens.
    void openPauseMenu() override { record("openPauseMenu"), Impl::openPauseMenu(); }
    // The pause and confirmation routines also run their base versions, because the tests check
    // the resulting screen, selection and element classes and not just the call.
    void closePauseMenu() override { record("closePauseMenu"), Impl::closePauseMenu(); }
    void selectPauseItem(int i) override { record("selectPauseItem " + std::to_string(i)), Impl::selectPauseItem(i); }
    // The base selects the item before acting on it, so "activatePauseItem 2" is followed by
    // "selectPauseItem 2" and then by whatever the item does.
    void activatePauseItem(int i) override
    {
        record("activatePauseItem " + std::to_string(i)), Impl::activatePauseItem(i);
    }
    void openReturnToMenuConfirmation() override { record("openConfirm"), Impl::openReturnToMenuConfirmation(); }
    void closeReturnToMenuConfirmation() override { record("closeConfirm"), Impl::closeReturnToMenuConfirmation(); }
    void selectPauseConfirmation(int i) override
    {
        record("selectPauseConfirmation " + std::to_string(i)), Impl::selectPauseConfirmation(i);
    }
    void returnToMainMenu() override { record("returnToMainMenu"), Impl::returnToMainMenu(); }
    // From here on the routines record and do nothing else, interactionStep excepted. The screen
    // therefore stays as the test set it, and a list shows the binding's direct call with its
    // arguments but none of its effects.
    void openGameplaySettings() override { record("openGameplaySettings"); }
    void openInventory(Scene*) override { record("openInventory"); }
    // Runs the base, unlike its neighbours, since the prompt and the opening of requested screens
    // are tested through it.
    void interactionStep(Scene* s) override { record("interaction"), Impl::interactionStep(s); }
    void acknowledgeFrontendEntry() override { record("acknowledgeFrontendEntry"); }
    void activateMainMenuItem(int i) override { record("activateMainMenuItem " + std::to_string(i)); }
    void closeLoadGame() override { record("closeLoadGame"); }
    void queueLoadSlot(int i) override { record("queueLoadSlot " + std::to_string(i)); }
    void selectRadioSaveSlot(int i) override { record("selectRadioSaveSlot " + std::to_string(i)); }
    void closeFrontendSettings() override { record("closeFrontendSettings"); }
    void showSettingsPage(int i) override { record("showSettingsPage " + std::to_string(i)); }
    void closeSafeCode(bool) override { record("closeSafeCode"); }
    void appendSafeDigit(int d) override { record("appendSafeDigit " + std::to_string(d)); }
    void selectSafeKey(int k, bool) override { record("selectSafeKey " + std::to_string(k)); }
    void moveChessCursor(int x, int y) override
    {
        record("moveChessCursor " + std::to_string(x) + " " + std::to_string(y));
    }
    void selectWorldControl(int i) override { record("selectWorldControl " + std::to_string(i)); }
    void turnWorldDial(int d) override { record("turnWorldDial " + std::to_string(d)); }
    void closeWorldDevice() override { record("closeWorldDevice"); }
    void closePiano() override { record("closePiano"); }
    void updatePianoInput(const InputManager&) override { record("updatePianoInput"); }
    void closeDocument() override { record("closeDocument"); }
    void closeQuickUse(bool) override { record("closeQuickUse"); }
    void selectQuickUseItem(int i) override { record("selectQuickUseItem " + std::to_string(i)); }
    void closeRadioSave() override { record("closeRadioSave"); }
    void confirmRadioSaveSlot() override { record("confirmRadioSaveSlot"); }
};

// Sets up one UI with its own project folder, input and scene per test. Member order matters:
// destruction runs in reverse, so the UI goes before the device it was initialized with, and the
// folder outlives the members that use its path.
class RuntimeUIFramePassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        project = std::make_shared<Project>();
        project->projectFilePath = dir / "Game.sproj";
        // The document path and the file it names have to be in place before initialize, which
        // loads the document.
        project->settings.runtimePresentation.uiDocument = "UI/Pass.rml";
        writeFile(dir / "UI/Pass.rml", kFramePassDocument);
        // Valid but empty; the localization check adds its entry straight to impl->translations.
        writeFile(dir / "UI/tr.json", "{}");
        // The source is static and the lambda captures this fixture, so it must be replaced in
        // TearDown or it would refer to a destroyed object.
        RuntimeUISystem::setProjectSource([this] { return RuntimeUISystem::ProjectView {project, dir / "Assets"}; });
        CaptureStdout();
        // EXPECT lets SetUp go on to GetCapturedStdout when initialization fails. An ASSERT would
        // return with the capture still open, and GoogleTest allows one stdout capture at a time.
        EXPECT_TRUE(ui.initialize(device.get()));
        GetCapturedStdout();
        // The cast is valid because ui was constructed with a RecordingImpl. The pointer is
        // borrowed; ui keeps ownership.
        impl = static_cast<RecordingImpl*>(ui.getImplementation());
        // The pass is given the fixture's own input, but opening the pause menu reads the
        // singleton to choose the hint texts, so that has to start empty as well.
        InputManager::getInstance().clear();
        CinematicPresentation::getInstance().reset();
    }
    void TearDown() override
    {
        ui.shutdown();
        // Drops the lambda that holds this fixture before the fixture is destroyed.
        RuntimeUISystem::setProjectSource(nullptr);
        CinematicPresentation::getInstance().reset();
    }

    /// One frame of the pass with `key` going down in it (Invalid: no key), then the input's frame end.
    void frame(KeyCode key = KeyCode::Invalid, Scene* on = nullptr)
    {
        if (key != KeyCode::Invalid)
            input.setKeyPressed(key, true);
        impl->steps.clear();
        // Each frame is a fixed 1/60 s. The last argument tells the pass that the UI is
        // initialized; false cuts it down to the two target checks.
        impl->frame(on, input, 1.0f / 60.0f, true);
        // Closes the input frame that held the press. The release below gets an update of its own,
        // so the next call can press the same key again as a new press.
        input.update();
        if (key != KeyCode::Invalid)
            input.setKeyPressed(key, false);
        input.update();
    }
    // Returns the last recorded names without those of the fixed steps. A frame that recorded
    // "screenInput", "openPauseMenu", "selectPauseItem 0", "hints", "click" among its steps gives
    // "openPauseMenu", "selectPauseItem 0", "click". "interaction" is not in the table, so it
    // shows up whenever the gameplay bindings reach it. A new step of the pass has to be added to
    // the table, or it will appear in many expected lists.
    std::vector<std::string> routines() const
    {
        static const std::vector<std::string> passSteps {"quickUse", "worldDevice", "inventory", "chess",
            "documentInspection", "noSceneReset", "piano", "frontendEntry", "playTime", "presentation", "hints",
            "title", "pointer", "device", "recovery", "modal", "sceneWork", "cinematic", "screenInput", "after",
            "context"};
        std::vector<std::string> out;
        for (const std::string& step : impl->steps)
            if (std::find(passSteps.begin(), passSteps.end(), step) == passSteps.end())
                out.push_back(step);
        return out;
    }
    // The tests use the result without a null check, so an id passed here has to exist in
    // kFramePassDocument.
    Element* el(const char* id) const { return impl->document->elementById(id); }

    // Declared first, so the switches are already unset when the UI is built. The pass writes them
    // and the tests check for their absence, which a value inherited from the environment would
    // spoil.
    ScopedUnsetEnv switches {"SOLVARIN_RUNTIME_FRONTEND", "SOLVARIN_RUNTIME_FRONTEND_FRAME_READY",
        "SOLVARIN_RUNTIME_CURSOR_FREE"};
    TempFolder dir;
    // The scene work reads the runtime settings: from this folder, never the user's.
    ScopedEnv settingsHome {"XDG_DATA_HOME", dir.path().c_str()};
    std::shared_ptr<Project> project;
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    // The UI owns the recorder, and impl points at this same object once SetUp has run.
    RuntimeUISystem ui {std::make_unique<RecordingImpl>()};
    RecordingImpl* impl = nullptr;
    InputManager input;
    Scene scene {"Pass"};
};

using Steps = std::vector<std::string>;

// Compares complete step lists, not just the presence of names, so adding, dropping or moving a
// step in the pass shows up here first.
TEST_F(RuntimeUIFramePassTest, PassRunsItsStepsInOrderAndEndsEarlyWhereAStepTakesTheFrame)
{
    // The full pass with no scene, no key and no open screen: input then goes to gameplay, which
    // is why "interaction" sits between "screenInput" and "after".
    const Steps whole {"quickUse", "worldDevice", "inventory", "chess", "documentInspection", "noSceneReset", "piano",
        "frontendEntry", "playTime", "presentation", "hints", "title", "pointer", "device", "recovery", "modal",
        "sceneWork", "cinematic", "screenInput", "interaction", "after", "context"};
    // The first 14 names, up to and including "device". These run in each of the shortened frames
    // below, since the device step is the first that can take the frame from an initialized UI.
    const Steps head(whole.begin(), whole.begin() + 14);
    const auto with = [&](std::initializer_list<const char*> tail) {
        Steps steps = head;
        steps.insert(steps.end(), tail.begin(), tail.end());
        return steps;
    };
    frame();
    EXPECT_EQ(impl->steps, whole);

    // Step 3: an uninitialized UI runs the two target checks only.
    impl->steps.clear();
    impl->frame(nullptr, input, 0.016f, false);
    EXPECT_EQ(impl->steps, (Steps {"quickUse", "worldDevice"}));

    impl->deviceEnds = true;
    frame();
    // The steps from recovery to "after" are skipped, but the context update still closes the
    // frame.
    EXPECT_EQ(impl->steps, with({"context"}));
    impl->deviceEnds = false;

    impl->presentRecovery = true;
    frame();
    // A presenting recovery service keeps modal, scene work and screen input from running, while
    // the cinematic overlay is still brought up to date.
    EXPECT_EQ(impl->steps, with({"recovery", "cinematic", "context"}));
    impl->presentRecovery = false;

    impl->modal = true;
    frame();
    // Unlike recovery, a module modal also skips the cinematic overlay.
    EXPECT_EQ(impl->steps, with({"recovery", "modal", "context"}));
    impl->modal = false;

    // Step 19: a module's cinematic holds the screen; Pause still opens the menu, step 20 does not run.
    CinematicPresentation::getInstance().begin(0.0f, true);
    frame(KeyCode::Escape);
    // "hints" occurs twice in this frame: once as a step in the head, and again from
    // openPauseMenu, which rebuilds the hint lines before the cue. The menu opens here although
    // the frame has no scene; in plain gameplay a missing scene keeps it closed.
    EXPECT_EQ(impl->steps, with({"recovery", "modal", "sceneWork", "cinematic", "screenInput", "openPauseMenu",
                                   "selectPauseItem 0", "hints", "click", "context"}));
    // 4 is the number of RuntimeScreen::Pause, 0 that of gameplay without a screen.
    EXPECT_EQ(impl->currentScreen, 4);
}

TEST_F(RuntimeUIFramePassTest, BindingsRunOneRoutinePerFrameOnTheScreenCurrentAtInput)
{
    // One case: the screen made current, the key pressed, and the routines expected in that frame
    // with the fixed steps left out.
    struct Row {
        RuntimeScreen screen;
        KeyCode key;
        std::vector<std::string> expected;
    };
    using S = RuntimeScreen;
    // The rows share one UI, so their order matters. Opening selects item 0; Up asks for -1, which
    // wraps to 2; Down then asks for 2 + 1 = 3, which wraps to 0; so Enter activates item 0.
    // Arguments are recorded before wrapping. The confirmation rows build on one another in the
    // same way, moving from 0 to 1 and back to 0 before Enter cancels.
    const std::vector<Row> rows {
        {S::None, KeyCode::Escape, {"openPauseMenu", "selectPauseItem 0", "click"}},
        {S::None, KeyCode::I, {"openInventory"}},
        {S::None, KeyCode::W, {"interaction"}},
        {S::Pause, KeyCode::Escape, {"closePauseMenu", "click"}},
        {S::Pause, KeyCode::Up, {"selectPauseItem -1", "click"}},
        {S::Pause, KeyCode::Down, {"selectPauseItem 3", "click"}},
        {S::Pause, KeyCode::Enter, {"activatePauseItem 0", "selectPauseItem 0", "closePauseMenu", "click"}},
        {S::ReturnToMenuConfirm, KeyCode::Escape, {"closeConfirm", "selectPauseItem 2", "click"}},
        {S::ReturnToMenuConfirm, KeyCode::Down, {"selectPauseConfirmation 1", "click"}},
        {S::ReturnToMenuConfirm, KeyCode::Left, {"selectPauseConfirmation 0", "click"}},
        {S::ReturnToMenuConfirm, KeyCode::Enter, {"closeConfirm", "selectPauseItem 2", "click"}},
        {S::MainMenu, KeyCode::W, {"acknowledgeFrontendEntry"}},
        {S::LoadGame, KeyCode::Escape, {"closeLoadGame"}},
        {S::LoadGame, KeyCode::Right, {"selectRadioSaveSlot 1", "click"}},
        {S::LoadGame, KeyCode::Enter, {"queueLoadSlot 0"}},
        {S::Settings, KeyCode::Escape, {"closeFrontendSettings"}},
        {S::Settings, KeyCode::A, {"showSettingsPage 4"}},
        {S::QuickUse, KeyCode::I, {"closeQuickUse"}},
        {S::QuickUse, KeyCode::Up, {"selectQuickUseItem -1"}},
        {S::SafeCode, KeyCode::Num7, {"appendSafeDigit 7", "selectSafeKey 11"}},
        {S::SafeCode, KeyCode::Escape, {"closeSafeCode"}},
        {S::ChessPuzzle, KeyCode::Up, {"moveChessCursor 0 1"}},
        {S::WorldDials, KeyCode::S, {"turnWorldDial -1"}},
        {S::WorldDials, KeyCode::Left, {"selectWorldControl -1", "click"}},
        {S::WorldDevice, KeyCode::Escape, {"closeWorldDevice"}},
        {S::Piano, KeyCode::Escape, {"closePiano"}},
        {S::Piano, KeyCode::Q, {"updatePianoInput"}},
        {S::SaveStation, KeyCode::Enter, {"confirmRadioSaveSlot"}},
        {S::DocumentReader, KeyCode::Tab, {"closeDocument"}},
    };
    for (const Row& row : rows) {
        // Sets the number directly, so the screen is current for input without the side effects of
        // opening it.
        impl->currentScreen = static_cast<int32_t>(row.screen);
        // The scene is needed by the gameplay rows: without one, Escape would not open the pause
        // menu.
        frame(row.key, &scene);
        EXPECT_EQ(routines(), row.expected) << "screen " << static_cast<int>(row.screen) << " key "
                                            << static_cast<int>(row.key);
    }

    // The main menu takes input once the entry fade clock reaches 0.82 s after the acknowledgement.
    impl->currentScreen = static_cast<int32_t>(S::MainMenu);
    impl->frontendEntryAcknowledged = true;
    // Even with the frame's 1/60 s added, 0.5 becomes about 0.517, still short of 0.82, so the key
    // is ignored.
    impl->frontendEntryClock = 0.5f;
    frame(KeyCode::Down, &scene);
    EXPECT_EQ(routines(), Steps {});
    impl->frontendEntryClock = 0.82f;
    frame(KeyCode::Down, &scene);
    // Moving the main-menu selection has no recorded name of its own. Its cue is what the list
    // shows, and the field below confirms the move.
    EXPECT_EQ(routines(), (Steps {"click"}));
    EXPECT_EQ(impl->mainMenuSelection, 1);
}

// The bonus session blocks one binding, not input as a whole, so the test checks both inventory
// keys, then Pause, then the inventory again after the session has ended.
TEST_F(RuntimeUIFramePassTest, ABonusSessionKeepsTheInventoryKeyFromOpeningTheInventory)
{
    ModuleHost::ExecutionScope execution;
    SolvarinTest::SessionState session;
    SolvarinTest::attachGameComponent(
        scene.createEntity("Cabinet"), SolvarinTest::makeSessionType(session, {"session.fun.begin"}));
    // Without a running session the checks below would test plain gameplay, so the test stops here
    // if the start fails.
    ASSERT_TRUE(FunMode::start(&scene));
    for (const KeyCode key : {KeyCode::I, KeyCode::Tab}) {
        frame(key, &scene);
        // Counts a single name instead of comparing the list, which leaves open what else the
        // frame does during the session.
        EXPECT_EQ(std::count(impl->steps.begin(), impl->steps.end(), "openInventory"), 0) << static_cast<int>(key);
    }
    // The pause menu still opens over it.
    frame(KeyCode::Escape, &scene);
    EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::Pause));
    // The pause menu has to be closed first, since an open screen would receive the inventory key
    // instead of gameplay.
    impl->closePauseMenu();
    FunMode::reset();
    frame(KeyCode::I, &scene);
    // The same key now opens the inventory, which shows that the session was what held it back.
    EXPECT_EQ(routines(), (Steps {"openInventory"}));
    ModuleHost::forgetScene(&scene);
}

// What a save records: a game started straight into its scene counts from its first frame (100 frames read
// 00:00:01, not 00:00:00); frames with no scene, or after the return to the main menu, count nothing.
TEST_F(RuntimeUIFramePassTest, PlayTimeOfAGameStartedWithoutTheFrontEndCountsFromItsFirstFrame)
{
    frame();
    // A frame without a scene must not start the count.
    EXPECT_FALSE(impl->playTimeCounting);
    for (int i = 0; i < 100; ++i)
        frame(KeyCode::Invalid, &scene);
    EXPECT_TRUE(impl->playTimeCounting);
    // 100 frames of 1/60 s are about 1.6667 s; the tolerance covers the rounding of the float
    // step. The text cuts the fraction off instead of rounding, so it reads one second and not
    // two.
    EXPECT_NEAR(impl->playTime, 100.0 / 60.0, 1e-4);
    EXPECT_EQ(RuntimeUISystem::Impl::formatSavePlayTime(impl->playTime), "00:00:01");
    impl->returnToMainMenu();
    const double atMenu = impl->playTime;
    // The return set this switch to "1". Clearing it makes the following frames look like a game
    // started without the front end, so the count has to stay off because of the return itself,
    // not because of the switch.
    EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_FRONTEND", std::nullopt);
    for (int i = 0; i < 10; ++i)
        frame(KeyCode::Invalid, &scene);
    EXPECT_FALSE(impl->playTimeCounting);
    // Compared exactly, because the ten frames must add nothing at all.
    EXPECT_EQ(impl->playTime, atMenu);
}

// Walks the whole path from gameplay through the pause menu and its confirmation to the main menu.
// The steps build on each other's selection and screen, hence the ASSERTs on the screen numbers.
TEST_F(RuntimeUIFramePassTest, PauseMenuWrapsConfirmsAndReturnsToTheMainMenu)
{
    frame(KeyCode::Escape, &scene);
    ASSERT_EQ(impl->currentScreen, 4);
    EXPECT_TRUE(el("runtime-pause")->hasClass("visible"));
    EXPECT_TRUE(el("pause-resume")->hasClass("selected"));
    EXPECT_EQ(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_CURSOR_FREE"), "1");
    frame(KeyCode::Up, &scene);
    // Up from item 0 asks for -1, which wraps to 2, the last of the three items. Down from there
    // asks for 3 and wraps back to 0.
    EXPECT_EQ(impl->pauseSelection, 2);
    EXPECT_TRUE(el("pause-main-menu")->hasClass("selected"));
    EXPECT_FALSE(el("pause-resume")->hasClass("selected"));
    frame(KeyCode::Down, &scene);
    EXPECT_EQ(impl->pauseSelection, 0);
    // Uses the wrap to reach the main-menu item, so that the Enter below opens the confirmation,
    // screen 5.
    impl->selectPauseItem(-1);
    frame(KeyCode::Enter, &scene);
    ASSERT_EQ(impl->currentScreen, 5);
    EXPECT_TRUE(el("pause-return-confirm")->hasClass("visible"));
    // The confirmation lies on top of the pause menu, so both elements carry "visible".
    EXPECT_TRUE(el("runtime-pause")->hasClass("visible"));
    // Starts on CANCEL, so a second Enter would close the confirmation instead of leaving the
    // game.
    EXPECT_EQ(impl->pauseConfirmSelection, 0);
    // With two choices the wrap works at both ends: -1 becomes 1 and 2 becomes 0.
    impl->selectPauseConfirmation(-1);
    EXPECT_EQ(impl->pauseConfirmSelection, 1);
    impl->selectPauseConfirmation(2);
    EXPECT_EQ(impl->pauseConfirmSelection, 0);
    EXPECT_TRUE(el("pause-confirm-cancel")->hasClass("selected"));

    // Cancelling the confirmation selects the main-menu item.
    frame(KeyCode::Escape, &scene);
    EXPECT_EQ(impl->currentScreen, 4);
    EXPECT_EQ(impl->pauseSelection, 2);
    EXPECT_FALSE(el("pause-return-confirm")->hasClass("visible"));

    // Item 2 is still selected after the cancel, so Enter opens the confirmation again, and Right
    // moves from CANCEL to RETURN.
    frame(KeyCode::Enter, &scene);
    frame(KeyCode::Right, &scene);
    // Starts a cinematic just before the return, so the checks below show that returning clears
    // it. The open confirmation still receives its Enter while the cinematic is active.
    CinematicPresentation::getInstance().begin(0.7f, true);
    CinematicPresentation::getInstance().setCaption("Text");
    frame(KeyCode::Enter, &scene);
    EXPECT_EQ(impl->currentScreen, 1);
    const CinematicPresentation& cinematic = CinematicPresentation::getInstance();
    EXPECT_FALSE(cinematic.active);
    EXPECT_EQ(cinematic.fade, 0.0f);
    EXPECT_TRUE(cinematic.caption.empty());
    EXPECT_EQ(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_FRONTEND"), "1");
    // Tested for absence: the return removes this switch, it does not set it to "0".
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_FRONTEND_FRAME_READY").has_value());
    EXPECT_TRUE(impl->frontendEntered);
    // After a game the entry prompt is passed over: it counts as acknowledged, and the fade clock
    // is set to the 0.82 s from which the menu takes input. That is why the Enter at the end of
    // the test acts at once.
    EXPECT_TRUE(impl->frontendAfterGame);
    EXPECT_TRUE(impl->frontendEntryAcknowledged);
    EXPECT_FLOAT_EQ(impl->frontendEntryClock, 0.82f);
    EXPECT_FALSE(el("runtime-pause")->hasClass("visible"));
    EXPECT_FALSE(el("pause-return-confirm")->hasClass("visible"));
    EXPECT_TRUE(el("runtime-main-menu")->hasClass("visible"));
    EXPECT_TRUE(el("menu-shell")->hasClass("visible"));
    EXPECT_EQ(*el("menu-shell")->property("opacity"), "1");
    EXPECT_FALSE(el("menu-entry")->hasClass("visible"));
    // The entry prompt is hidden by its class and by its opacity, while the shell is at full
    // opacity, so no fade is left running after the return.
    EXPECT_EQ(*el("menu-entry")->property("opacity"), "0");
    // Without a save the new game is selected.
    EXPECT_EQ(impl->mainMenuSelection, 1);
    EXPECT_TRUE(el("menu-new-game")->hasClass("selected"));
    EXPECT_EQ(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_CURSOR_FREE"), "1");

    // The main menu takes input at once after the return.
    frame(KeyCode::Enter, &scene);
    EXPECT_EQ(routines(), (Steps {"activateMainMenuItem 1"}));
}

TEST_F(RuntimeUIFramePassTest, EscapeOnThePauseMenuClosesItOnceAndTheCursorIsCapturedAgain)
{
    frame(KeyCode::Escape, &scene);
    frame(KeyCode::Escape, &scene);
    // One press leads to one routine. If the bindings of the new screen also saw the press that
    // closed the menu, gameplay would open it again in the same frame.
    EXPECT_EQ(routines(), (Steps {"closePauseMenu", "click"}));
    EXPECT_EQ(impl->currentScreen, 0);
    EXPECT_FALSE(el("runtime-pause")->hasClass("visible"));
    // A captured cursor is expressed by removing the switch, so the check is for absence and not
    // for "0".
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_CURSOR_FREE").has_value());
    // Pause without a scene does not open the menu.
    frame(KeyCode::Escape, nullptr);
    EXPECT_EQ(impl->currentScreen, 0);
}

// Short presses in a slow frame: pressed and released before the frame, Escape still opens the pause menu, and
// two such taps in one frame close it in that frame and open it again in the next.
TEST_F(RuntimeUIFramePassTest, EscapeTappedWithinOneFrameStepsThePauseMenuOncePerTap)
{
    // Press and release both happen before the pass, so the key is already up when the frame runs
    // and its held state alone would show nothing. A single update is enough here, because no
    // release is left for afterwards.
    const auto tapped = [&](int taps) {
        for (int i = 0; i < taps; ++i) {
            input.setKeyPressed(KeyCode::Escape, true);
            input.setKeyPressed(KeyCode::Escape, false);
        }
        impl->steps.clear();
        impl->frame(&scene, input, 1.0f / 60.0f, true);
        input.update();
        return routines();
    };
    EXPECT_EQ(tapped(1), (Steps {"openPauseMenu", "selectPauseItem 0", "click"}));
    // The first tap closes the menu. The second is kept for the next frame, because a frame takes
    // one step per key.
    EXPECT_EQ(tapped(2), (Steps {"closePauseMenu", "click"}));
    // No new input: the tap kept from the previous frame opens the menu again.
    EXPECT_EQ(tapped(0), (Steps {"openPauseMenu", "selectPauseItem 0", "click"}));
    // Both taps are used up, so the menu stays open.
    EXPECT_EQ(tapped(0), Steps {});
    EXPECT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::Pause));
}

// The rule by screen number is checked first as a static function, then its combination with a
// module modal and with recovery, and the moment at which the switch is written.
TEST_F(RuntimeUIFramePassTest, CursorRuleAndItsExportOnlyOnChange)
{
    for (int32_t screen = 0; screen <= 18; ++screen) {
        // Four numbers keep the cursor captured: gameplay (0) and 13 to 15. The others in the
        // range free it.
        const bool free = screen != 0 && screen != 13 && screen != 14 && screen != 15;
        EXPECT_EQ(RuntimeUISystem::Impl::screenFreesCursor(screen), free) << screen;
    }
    // A number beyond the tested range also frees the cursor, so the captured screens are the
    // listed exceptions.
    EXPECT_TRUE(RuntimeUISystem::Impl::screenFreesCursor(40));

    // Screen 14 captures the cursor, so any freeing seen below has to come from the modal or from
    // recovery.
    impl->currentScreen = 14;
    impl->syncRuntimeCursorMode();
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_CURSOR_FREE").has_value());
    impl->modal = true;
    impl->syncRuntimeCursorMode();
    EXPECT_EQ(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_CURSOR_FREE"), "1");
    // Exported only on a change: a host that cleared the variable is not overwritten while the state stays.
    EnvironmentSwitches::setValue("SOLVARIN_RUNTIME_CURSOR_FREE", std::nullopt);
    // The state is still free, so nothing is written and the switch stays removed.
    impl->syncRuntimeCursorMode();
    EXPECT_FALSE(EnvironmentSwitches::valueOf("SOLVARIN_RUNTIME_CURSOR_FREE").has_value());
    impl->modal = false;
    impl->recoveryOwnsCursor = true;
    // The modal gives the cursor up and recovery takes it before the same sync, so the state stays
    // free and no export happens. The switch was cleared above, hence the check on the field
    // instead.
    impl->syncRuntimeCursorMode();
    EXPECT_TRUE(impl->cursorFree);
    impl->recoveryOwnsCursor = false;
    impl->syncRuntimeCursorMode();
    EXPECT_FALSE(impl->cursorFree);
}

// Checks the static text tables first, then the mode derived from input, and last when the
// document is rewritten.
TEST_F(RuntimeUIFramePassTest, InputHintsByDeviceAndFamilyRebuiltOnlyOnAModeChange)
{
    using Texts = std::vector<std::pair<std::string, std::string>>;
    const auto text = [](const Texts& texts, const std::string& id) {
        for (const auto& [name, markup] : texts)
            if (name == id)
                return markup;
        return std::string("<none>");
    };
    // The arguments are the hint mode, the pad family and whether the settings go back to the
    // pause menu instead of the main menu. Mode 0 is the keyboard, 10 and 11 are a gamepad of
    // family 0 or 1, and 20 and 21 are the keyboard lines with a pad's confirm button in the entry
    // prompt.
    const Texts keyboard = RuntimeUISystem::Impl::inputHintTexts(0, 0, false);
    EXPECT_EQ(text(keyboard, "menu-entry-prompt"), "<span id=\"menu-entry-pulse\"></span>PRESS ANY BUTTON");
    EXPECT_EQ(text(keyboard, "prompt-key"), "F");
    EXPECT_EQ(text(keyboard, "pause-controls"),
        "<span class=\"keycap\">ARROWS</span> SELECT &#160;&#160;&#160; <span class=\"keycap\">ENTER</span> CONFIRM "
        "&#160;&#160;&#160; <span class=\"keycap\">ESC</span> RESUME");
    // The keyboard's settings line names only the way back; the gamepad's names its tabs and selection too.
    EXPECT_EQ(text(keyboard, "settings-controls"), "<span class=\"keycap\">ESC</span> RETURN TO MAIN MENU");
    EXPECT_EQ(text(RuntimeUISystem::Impl::inputHintTexts(0, 0, true), "settings-controls"),
        "<span class=\"keycap\">ESC</span> RETURN TO PAUSE MENU");
    EXPECT_EQ(text(RuntimeUISystem::Impl::inputHintTexts(21, 1, true), "settings-controls"),
        "<span class=\"keycap\">ESC</span> RETURN TO PAUSE MENU");

    const Texts pad0 = RuntimeUISystem::Impl::inputHintTexts(10, 0, false);
    const Texts pad1 = RuntimeUISystem::Impl::inputHintTexts(11, 1, false);
    EXPECT_EQ(text(pad0, "pause-confirm-controls"),
        "<span class=\"keycap\">B</span> CANCEL &#160;&#160;&#160; <span class=\"keycap\">A</span> CONFIRM");
    // Family 1 has its own button names: X confirms and O goes back where family 0 has A and B.
    EXPECT_EQ(text(pad1, "pause-controls"),
        "<span class=\"keycap\">D-PAD / LS</span> SELECT &#160;&#160;&#160; <span class=\"keycap\">X</span> CONFIRM "
        "&#160;&#160;&#160; <span class=\"keycap\">O / OPTIONS</span> RESUME");
    EXPECT_EQ(text(pad1, "prompt-key"), "X");
    EXPECT_EQ(text(pad1, "piano-controls"),
        "<span class=\"keycap\">D-PAD / LS</span> SELECT KEY <span class=\"control-gap\"></span> "
        "<span class=\"keycap\">X</span> PLAY <span class=\"control-gap\"></span> <span class=\"keycap\">L2</span> "
        "SUSTAIN <span class=\"control-gap\"></span> <span class=\"keycap\">R2</span> TOUCH "
        "<span class=\"control-gap\"></span> <span class=\"keycap\">O</span> LEAVE");
    EXPECT_EQ(text(pad1, "settings-controls"),
        "<span class=\"keycap\">O / OPTIONS</span> RETURN TO MAIN MENU <span class=\"control-gap\"></span> "
        "<span class=\"keycap\">L1 / R1</span> TAB <span class=\"control-gap\"></span> D-PAD SELECT / ADJUST "
        "<span class=\"control-gap\"></span> <span class=\"keycap\">X</span> ACTIVATE");
    EXPECT_EQ(text(pad1, "controls-gamepad-title"), "DUALSENSE WIRELESS CONTROLLER");
    EXPECT_EQ(text(pad1, "controls-gamepad-map"),
        "<span>MOVE / LOOK</span><b>LS / RS</b><span>AIM / FIRE</span><b>L2 / R2</b><span>INTERACT / CONFIRM</span>"
        "<b>X</b><span>BACK / CANCEL</span><b>O</b><span>RELOAD / LIGHT</span><b>SQUARE / TRIANGLE</b>"
        "<span>RUN / CROUCH</span><b>L3 / R3</b><span>JUMP</span><b>R1</b><span>INVENTORY / PAUSE</span>"
        "<b>CREATE / OPTIONS</b>");
    // Modes 20 and 21: keyboard lines, but the entry prompt names the pad's confirm button.
    const Texts keys21 = RuntimeUISystem::Impl::inputHintTexts(21, 1, false);
    EXPECT_EQ(text(keys21, "menu-entry-prompt"), "<span id=\"menu-entry-pulse\"></span>PRESS X");
    // Compared with the keyboard's own text, so the two cannot drift apart if the wording changes.
    EXPECT_EQ(text(keys21, "pause-controls"), text(keyboard, "pause-controls"));
    EXPECT_EQ(text(RuntimeUISystem::Impl::inputHintTexts(20, 0, false), "menu-entry-prompt"),
        "<span id=\"menu-entry-pulse\"></span>PRESS A");

    // Modes from the input state; the document is written once per mode.
    InputManager pad;
    EXPECT_EQ(RuntimeUISystem::Impl::inputHintMode(pad), 0);
    // A connected pad with a button bit set and PlayStation glyphs gives 11; switching to the Xbox
    // glyphs further down gives 10.
    pad.setGamepadState(true, 0, 0, 0, 0, 0, 0, 1u, GamepadGlyphStyle::PlayStation);
    EXPECT_EQ(RuntimeUISystem::Impl::inputHintMode(pad), 11);
    impl->updateInputHints(pad);
    EXPECT_EQ(el("prompt-key")->innerMarkup(), "X");
    // Plants a text by hand. That it survives an update in the same mode shows that the markup is
    // not rewritten each time.
    ASSERT_TRUE(el("prompt-key")->setInnerMarkup("stale"));
    impl->updateInputHints(pad);
    EXPECT_EQ(el("prompt-key")->innerMarkup(), "stale");
    // Nothing but the glyph style differs from the state before, and that alone is a mode change.
    pad.setGamepadState(true, 0, 0, 0, 0, 0, 0, 1u, GamepadGlyphStyle::Xbox);
    impl->updateInputHints(pad);
    EXPECT_EQ(impl->hintMode, 10);
    EXPECT_EQ(el("prompt-key")->innerMarkup(), "A");
    EXPECT_EQ(el("controls-gamepad-title")->innerMarkup(), "GAME CONTROLLER");
    // The pause menu forces a rebuild.
    ASSERT_TRUE(el("prompt-key")->setInnerMarkup("stale"));
    impl->openPauseMenu();
    // The forced rebuild reads the InputManager singleton and not the local pad. The fixture
    // cleared the singleton, so the hints fall back to the keyboard and the key reads "F" again.
    EXPECT_EQ(impl->hintMode, RuntimeUISystem::Impl::inputHintMode(InputManager::getInstance()));
    EXPECT_EQ(el("prompt-key")->innerMarkup(), "F");
}

TEST_F(RuntimeUIFramePassTest, ElementIndexReadsTheNumberAfterThePrefixUpToTheContainer)
{
    Element* grid = el("item-grid");
    // Builds a click event with the element as its target and hands it straight to the function;
    // nothing is dispatched, so the document's listeners do not run.
    const auto indexAt = [&](const char* id) {
        Event event("click", el(id), {}, true);
        return RuntimeUISystem::Impl::elementIndex(event, "item-slot-", grid);
    };
    // Reading stops at the first character that is not part of a number, so "4x" gives 4.
    EXPECT_EQ(indexAt("item-slot-4x"), 4);
    // The label has no number in its id; the search climbs to its parent, item-slot-4x.
    EXPECT_EQ(indexAt("label"), 4);
    // Blanks before the number are skipped.
    EXPECT_EQ(indexAt("item-slot- 7"), 7);
    // A prefix with nothing after it, or with something that is no number, gives -1 just as a
    // missing prefix does.
    EXPECT_EQ(indexAt("item-slot-"), -1);
    EXPECT_EQ(indexAt("item-slot-x"), -1);
    EXPECT_EQ(indexAt("other"), -1);
    // A click on the container itself belongs to no slot.
    EXPECT_EQ(indexAt("item-grid"), -1);
    // A number too large for the result is refused, not clamped to the maximum.
    EXPECT_EQ(indexAt("item-slot-99999999999"), -1);
    // The int32 range's ends, and one past each.
    EXPECT_EQ(indexAt("item-slot-2147483647"), 2147483647);
    EXPECT_EQ(indexAt("item-slot-2147483648"), -1);
    // The first hyphen belongs to the prefix and the second is the minus sign, so this id holds
    // the smallest int32 value and is accepted.
    EXPECT_EQ(indexAt("item-slot--2147483648"), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(indexAt("item-slot--2147483649"), -1);
    // An event without a target gives -1 too.
    Event none("click", nullptr, {}, true);
    EXPECT_EQ(RuntimeUISystem::Impl::elementIndex(none, "item-slot-", grid), -1);
}

TEST_F(RuntimeUIFramePassTest, PauseRowsActOnlyOnTheirScreensAndHoverSelectsWithoutACue)
{
    // A click on a child of an item bubbles to its row; off the pause screen it does nothing.
    el("pause-main-menu-label")->dispatchEvent("click");
    // No screen is open, so the handler ignores the click although the row exists in the document.
    EXPECT_EQ(routines(), Steps {});
    impl->openPauseMenu();
    // Events are dispatched outside a frame here, so nothing clears the list between the checks
    // but these calls.
    impl->steps.clear();
    el("pause-settings")->dispatchEvent("mouseover");
    // Hovering selects the row but gives no "click" cue, unlike the keyboard selection.
    EXPECT_EQ(routines(), (Steps {"selectPauseItem 1"}));
    impl->steps.clear();
    el("pause-main-menu-label")->dispatchEvent("click");
    // The click on the label reaches the third row: the item is activated and selected, then the
    // confirmation opens on its first choice, and the cue comes last.
    EXPECT_EQ(routines(), (Steps {"activatePauseItem 2", "selectPauseItem 2", "openConfirm",
                              "selectPauseConfirmation 0", "click"}));
    impl->steps.clear();
    el("pause-resume")->dispatchEvent("click");
    el("pause-confirm-return")->dispatchEvent("mouseover");
    // The click on RESUME left no trace, because the confirmation is the current screen; just the
    // hover on its RETURN button acted.
    EXPECT_EQ(routines(), (Steps {"selectPauseConfirmation 1"}));
    impl->steps.clear();
    el("pause-confirm-cancel")->dispatchEvent("click");
    EXPECT_EQ(routines(), (Steps {"closeConfirm", "selectPauseItem 2", "click"}));
    impl->steps.clear();
    el("pause-resume")->dispatchEvent("click");
    EXPECT_EQ(routines(), (Steps {"activatePauseItem 0", "selectPauseItem 0", "closePauseMenu", "click"}));
    EXPECT_EQ(impl->currentScreen, 0);
}

TEST_F(RuntimeUIFramePassTest, InteractionStepShowsThePromptOnlyWithTextAndOpensTheRequestedScreens)
{
    Element* prompt = el("prompt");
    Element* text = el("prompt-text");
    // Refers into the recorder's own frame record, so an edit takes effect in the next frame
    // without being set again.
    InteractionPresentation::Prompt& record = impl->interaction.prompt;
    record.present = 1;
    record.showText = 1;
    record.text = "Take <b>the</b> \"key\" & go";
    frame(KeyCode::Invalid, &scene);
    EXPECT_TRUE(prompt->hasClass("visible"));
    EXPECT_TRUE(prompt->hasClass("with-text"));
    EXPECT_TRUE(text->hasClass("visible"));
    EXPECT_EQ(text->textContent(), "Take <b>the</b> \"key\" & go");
    // A single text child: the tags in the prompt arrived as characters and were not parsed into
    // elements.
    EXPECT_EQ(text->childCount(), 1u);

    record.showText = 0;
    frame(KeyCode::Invalid, &scene);
    EXPECT_TRUE(prompt->hasClass("visible"));
    // Without showText the prompt keeps its key symbol, while the text and the class that makes
    // room for it go away.
    EXPECT_FALSE(prompt->hasClass("with-text"));
    EXPECT_FALSE(text->hasClass("visible"));
    // Two ways to stay hidden: a present prompt whose text is empty, and a text whose prompt is
    // not present.
    for (const bool present : {true, false}) {
        record.present = present;
        record.text = present ? "" : "Hidden";
        frame(KeyCode::Invalid, &scene);
        EXPECT_FALSE(prompt->hasClass("visible"));
        EXPECT_FALSE(text->hasClass("visible"));
    }

    // Localized before it is escaped; long and broken texts do no harm.
    impl->translations.translations["Open"] = "A\xc3\xa7 & gir";
    impl->translations.turkish = true;
    record = {};
    record.present = record.showText = 1;
    record.text = "Open";
    frame(KeyCode::Invalid, &scene);
    // The ampersand comes from the translation. Escaping before the lookup would leave it raw in
    // the markup, and a source text with such a character would no longer match its key.
    EXPECT_EQ(text->textContent(), "A\xc3\xa7 & gir");
    // Covers text that grows when escaped, text that is not valid UTF-8, and plain text of 64 KiB.
    // The prompt must stay visible each time.
    for (std::string odd : {std::string(64 * 1024, '<'), std::string("\xff\xfe<\xc3"), std::string(64 * 1024, 'x')}) {
        record.text = odd;
        frame(KeyCode::Invalid, &scene);
        EXPECT_TRUE(prompt->hasClass("visible"));
    }
    EXPECT_EQ(text->textContent(), std::string(64 * 1024, 'x'));
    record.text = "\xff\xfe<\xc3";
    frame(KeyCode::Invalid, &scene);
    EXPECT_EQ(text->textContent(), "?" "?<?");
    // Overlong forms and surrogates are broken too; a whole four-byte character stays.
    EXPECT_EQ(RuntimeUISystem::Impl::textMarkup("\xc0\xaf \xed\xa0\x80 \xf0\x9f\x94\x91 \xe2\x80\x94"),
        "?? ??? \xf0\x9f\x94\x91 -");

    // Kinds 1 to 6 open their screens for a requester that resolves; others open nothing.
    const char* const screens[] = {"showInspection", "showDocumentInspection", "showWorldDocument", "showQuickUse",
        "showChessPuzzle", "showPiano"};
    // 0 and 7 lie just outside the valid kinds. Kind n opens screens[n - 1], so the order of the
    // array is the order of the kinds.
    for (uint32_t kind = 0; kind <= 7; ++kind) {
        impl->interaction.request.kind = kind;
        impl->interaction.request.requester = 5;
        frame(KeyCode::Invalid, &scene);
        const Steps expected = kind >= 1 && kind <= 6 ? Steps {"interaction", screens[kind - 1]} : Steps {"interaction"};
        EXPECT_EQ(routines(), expected) << kind;
    }
    // A valid kind is not enough: with a requester that does not resolve, the step runs and opens
    // nothing.
    impl->resolves = false;
    impl->interaction.request.kind = 1;
    frame(KeyCode::Invalid, &scene);
    EXPECT_EQ(routines(), Steps {"interaction"});
}

TEST_F(RuntimeUIFramePassTest, PointerInputReachesTheDocumentOnlyWhileAScreenIsOpen)
{
    // The context needs a size before the layout can give elements boxes to point at.
    impl->context->setDimensions(1280, 720);
    int scrolls = 0;
    // A local object that the document refers to after addEventListener, so it is removed at the
    // end of the test, before it goes out of scope.
    CallbackEventListener counter([&](Event&) { ++scrolls; });
    impl->document->addEventListener("mousescroll", &counter);
    // Sets the button state for one frame. A click therefore takes two calls, one with true and
    // then one with false.
    const auto pointerFrame = [&](bool pressed, float wheel) {
        input.setMouseButtonPressed(MouseButton::Left, pressed);
        input.setMouseScrollDelta(wheel);
        impl->steps.clear();
        impl->frame(&scene, input, 1.0f / 60.0f, true);
        input.update();
    };
    pointerFrame(false, 0.0f);
    const LayoutRect box = el("pause-resume")->borderBox();
    input.setMousePosition({box.x + box.width / 2, box.y + box.height / 2});
    // No screen: neither the wheel nor a click on the (hidden) pause item reaches the document.
    pointerFrame(true, 2.0f);
    pointerFrame(false, 0.0f);
    EXPECT_EQ(scrolls, 0);

    impl->openPauseMenu();
    pointerFrame(false, 0.0f);
    // Read again after the menu has been laid out as visible; the box taken while it was hidden
    // need not be where the row is now.
    const LayoutRect shown = el("pause-resume")->borderBox();
    ASSERT_GT(shown.width, 0.0f);
    input.setMousePosition({shown.x + shown.width / 2, shown.y + shown.height / 2});
    // The wheel has a dead zone: a magnitude of 0.001 is dropped, while the 0.0011 below gets
    // through, in the negative direction too.
    pointerFrame(false, 0.001f);
    EXPECT_EQ(scrolls, 0);
    pointerFrame(false, -0.0011f);
    EXPECT_EQ(scrolls, 1);
    // The press alone changes nothing; the row acts when the button is released over it.
    pointerFrame(true, 0.0f);
    EXPECT_EQ(impl->currentScreen, 4);
    // The click closes the menu at step 14, so the same frame's bindings run for gameplay.
    pointerFrame(false, 0.0f);
    EXPECT_EQ(routines(),
        (Steps {"activatePauseItem 0", "selectPauseItem 0", "closePauseMenu", "click", "interaction"}));
    EXPECT_EQ(impl->currentScreen, 0);
    impl->document->removeEventListener("mousescroll", &counter);
}

TEST_F(RuntimeUIFramePassTest, APointerRestingWhereTheScreenOpenedSelectsNothingUntilItMovesOrPresses)
{
    impl->context->setDimensions(1280, 720);
    const auto pointerFrame = [&](bool pressed) {
        input.setMouseButtonPressed(MouseButton::Left, pressed);
        impl->steps.clear();
        impl->frame(&scene, input, 1.0f / 60.0f, true);
        input.update();
    };
    impl->openPauseMenu();
    pointerFrame(false);
    // The menu was opened just to learn where the settings row lies. It is closed again before the
    // pointer is placed there.
    const LayoutRect box = el("pause-settings")->borderBox();
    ASSERT_GT(box.width, 0.0f);
    const Math::Vector2 centre {box.x + box.width / 2, box.y + box.height / 2};
    impl->closePauseMenu();
    pointerFrame(false);
    // The game held the pointer over the row that the pause menu puts there.
    input.setMousePosition(centre);
    // Lets a gameplay frame take in the new position, so the pointer is already at rest when the
    // menu opens under it.
    pointerFrame(false);
    impl->openPauseMenu();
    // Several frames, so a selection that came one frame late would be noticed as well.
    for (int i = 0; i < 3; ++i) {
        pointerFrame(false);
        EXPECT_EQ(routines(), Steps {}) << i;
    }
    // One pixel of motion points it at the row.
    input.setMousePosition({centre.x + 1, centre.y});
    pointerFrame(false);
    EXPECT_EQ(routines(), (Steps {"selectPauseItem 1"}));

    // A press without motion acts where the pointer is (the row it still hovers).
    impl->closePauseMenu();
    pointerFrame(false);
    impl->openPauseMenu();
    pointerFrame(false);
    EXPECT_EQ(routines(), Steps {});
    pointerFrame(true);
    // Each pointerFrame clears the step list, so the press frame's routines are copied before the
    // release and the two lists are joined. The check then holds whichever of the two frames
    // activates the row.
    Steps pressed = routines();
    pointerFrame(false);
    for (const std::string& step : routines())
        pressed.push_back(step);
    EXPECT_NE(std::find(pressed.begin(), pressed.end(), "activatePauseItem 1"), pressed.end());
}

TEST_F(RuntimeUIFramePassTest, CinematicOverlayMirrorsTheModuleState)
{
    CinematicPresentation& cinematic = CinematicPresentation::getInstance();
    struct Fade {
        float amount;
        const char* colour;
        bool visible;
    };
    cinematic.begin(0.0f, true);
    // The amount is clamped to 0 to 1 and scaled to 255: 0.5 gives 127.5, rounded to 128, and 1.7
    // gives 255. Negative values give 0, and so do NaN and infinity, so infinity does not count as
    // a full fade. 0.0005 gives about 0.13, which rounds to 0 and leaves the element hidden.
    for (const Fade& row : {Fade {0.5f, "rgba(0, 0, 0, 128)", true}, Fade {1.7f, "rgba(0, 0, 0, 255)", true},
             Fade {-0.2f, "rgba(0, 0, 0, 0)", false}, Fade {0.0005f, "rgba(0, 0, 0, 0)", false},
             Fade {std::nanf(""), "rgba(0, 0, 0, 0)", false}, Fade {INFINITY, "rgba(0, 0, 0, 0)", false}}) {
        cinematic.fade = row.amount;
        impl->updateCinematicOverlay();
        EXPECT_EQ(*el("cinematic-fade")->property("background-color"), row.colour) << row.amount;
        EXPECT_EQ(el("cinematic-fade")->hasClass("visible"), row.visible) << row.amount;
    }
    cinematic.flash = 1.0f;
    cinematic.letterbox = 0.25f;
    impl->updateCinematicOverlay();
    // The flash has a fixed colour of its own; the amount changes its alpha alone.
    EXPECT_EQ(*el("cinematic-flash")->property("background-color"), "rgba(255, 245, 226, 255)");
    EXPECT_TRUE(el("cinematic-flash")->hasClass("visible"));
    // The property is compared as text, so the six decimals are part of what is expected.
    EXPECT_EQ(*el("cinematic-letterbox")->property("opacity"), "0.250000");
    EXPECT_TRUE(el("cinematic-letterbox")->hasClass("visible"));

    cinematic.setCaption("First <b>");
    // Two captions before one update: the later one replaces the first, which is never shown.
    cinematic.setCaption("The door & the key");
    impl->updateCinematicOverlay();
    EXPECT_EQ(el("cinematic-subtitle-text")->textContent(), "The door & the key");
    EXPECT_TRUE(el("cinematic-subtitle")->hasClass("visible"));
    // Turning subtitles off hides the element but does not stop the text from being written, so
    // "Later" is in the document all the same.
    impl->subtitlesEnabled = false;
    cinematic.setCaption("Later");
    impl->updateCinematicOverlay();
    EXPECT_FALSE(el("cinematic-subtitle")->hasClass("visible"));
    EXPECT_EQ(el("cinematic-subtitle-text")->textContent(), "Later");

    // The flash and letterbox amounts keep their values in the state; the overlay has to go away
    // because the cinematic is no longer active.
    cinematic.active = false;
    impl->updateCinematicOverlay();
    EXPECT_FALSE(el("cinematic-flash")->hasClass("visible"));
    EXPECT_FALSE(el("cinematic-letterbox")->hasClass("visible"));
    EXPECT_EQ(*el("cinematic-letterbox")->property("opacity"), "0.000000");
}

TEST_F(RuntimeUIFramePassTest, InputWithoutADocumentOrItsElementsDoesNothing)
{
    // Elements the document lacks are skipped; a UI without a document ignores keys, clicks and the wheel.
    RuntimeUISystem bare {std::make_unique<RuntimeUISystem::Impl>()};
    // The project source hands out this same project, so clearing the path here makes the second
    // UI start without a document.
    project->settings.runtimePresentation.uiDocument.clear();
    CaptureStdout();
    // Having no document is not a failure of initialization.
    ASSERT_TRUE(bare.initialize(device.get()));
    GetCapturedStdout();
    // A plain implementation instead of the recorder, so the real routines run where the recorder
    // would stub them.
    RuntimeUISystem::Impl& plain = *bare.getImplementation();
    InputManager keys;
    keys.setKeyPressed(KeyCode::Escape, true);
    keys.setMouseButtonPressed(MouseButton::Left, true);
    keys.setMouseScrollDelta(3.0f);
    plain.frame(&scene, keys, 0.016f, true);
    EXPECT_EQ(plain.currentScreen, 0);
    plain.openPauseMenu();
    // Without a document the menu refuses to open, since no element could show it or close it by
    // mouse.
    EXPECT_EQ(plain.currentScreen, 0);
    // Forces the screen that openPauseMenu would not enter, so the pause bindings run with no
    // elements behind them. Coming back from the frame is the whole check.
    plain.currentScreen = 4;
    plain.frame(&scene, keys, 0.016f, true);
    plain.returnToMainMenu();
    // The return still changes the screen number, though there is nothing to display.
    EXPECT_EQ(plain.currentScreen, 1);
    bare.shutdown();
}

} // namespace
