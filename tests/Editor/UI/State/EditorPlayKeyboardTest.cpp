/*
 * Drives the editor's state object with play, view and key actions and checks what reaches a fake
 * engine. The fake records its calls as strings; takeCalls hands over the strings gathered so far
 * and starts afresh, so a test takes them once after its setup and again after the action.
 * Comparing whole lists pins the order of the calls as well as their presence. Key handlers return
 * true when the editor swallows the key and false when it goes on to the focused control or the
 * menu. Console lines are read after the scheduler has been drained.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Solvarin;
using namespace Solvarin::Testing;
using Calls = std::vector<std::string>;

namespace {

/// A model with a project open and the World document in front: the state in which keys are captured.
struct CaptureFixture : ModelFixture {
    // Initialised after the ModelFixture base is complete and before the constructor body runs, so
    // the body can already use it.
    EditorState& e = make();
    CaptureFixture()
    {
        // Opening the capture state may queue work and record calls. Draining first and then
        // taking the calls leaves the list empty, so a test sees only what its own keys cause.
        e.hasProject.set(true);
        scheduler.drain();
        bridge.takeCalls();
    }
};

EditorKeyEvent key(uint16_t code, const char* text, uint32_t flags = 0, bool repeat = false, uint32_t mouse = 0)
{
    EditorKeyEvent event;
    event.keyCode = code;
    event.modifierFlags = flags;
    // A null text leaves characters unset, which differs from an empty string. Keys such as F2 or
    // Shift are built with null.
    if (text)
        event.characters = std::string(text);
    event.isARepeat = repeat;
    event.pressedMouseButtons = mouse;
    return event;
}

} // namespace

TEST(EditorPlayMode, EnterAndLeaveInOrderAndReturnToTheViewItLeft)
{
    // Starting from Game matters too: the view does not change there, yet "viewMode 1" is still
    // expected on entry and again on exit.
    for (ViewMode start : {ViewMode::Scene, ViewMode::Game}) {
        SCOPED_TRACE(static_cast<int>(start));
        ModelFixture f;
        EditorState& e = f.make();
        e.viewMode.set(start);
        // Both editing tools are switched on so that entering play has something to shut down, and
        // the odd time scale shows that the value set beforehand is sent on.
        e.colliderEditMode.set(true);
        e.terrainPaintEnabled.set(true);
        e.timeScale.set(0.5f);
        f.bridge.takeCalls();
        e.togglePlay();
        // The tools end before the view changes, and the view changes before the engine enters
        // play. Pause and time scale follow enterPlay; 0.5 is recorded with two decimals as
        // "0.50".
        EXPECT_EQ(f.bridge.takeCalls(), (Calls {"colliderGizmo 0", "cancelRampFit", "endTerrainPaint", "viewMode 1",
                                            "enterPlay", "paused 0", "timeScale 0.50"}));
        EXPECT_TRUE(e.isPlaying());
        EXPECT_EQ(e.viewMode(), ViewMode::Game);
        EXPECT_FALSE(e.colliderEditMode() || e.terrainPaintEnabled());

        e.togglePlay();
        // Play ends before the old view returns. A start in Scene gives "viewMode 0", a start in
        // Game "viewMode 1".
        EXPECT_EQ(f.bridge.takeCalls(), (Calls {"exitPlay", "viewMode " + std::to_string(static_cast<int>(start))}));
        EXPECT_EQ(e.viewMode(), start);
        f.scheduler.drain();
        EXPECT_EQ(f.messages().back(), "Exited Play Mode");
    }
}

TEST(EditorPlayMode, PauseAndTimeScaleOnlyWhilePlaying)
{
    ModelFixture f;
    EditorState& e = f.make();
    f.scheduler.drain();
    // Lines logged while the editor started are skipped by position, so the final comparison
    // covers this test's actions alone.
    const size_t before = f.messages().size();
    e.togglePause();
    e.timeScale.set(2.0f);
    e.applyTimeScale();
    // Outside play neither the pause toggle nor applying a time scale may reach the engine, and
    // the pause flag stays off.
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    EXPECT_FALSE(e.isPaused());

    e.togglePlay();
    e.togglePause();
    e.timeScale.set(0.25f);
    e.applyTimeScale();
    f.bridge.takeCalls();
    // Leaving while paused unpauses the engine and logs only the exit.
    e.togglePlay();
    // The first two calls are enough here; the return to the earlier view, checked in the test
    // above, is not compared again.
    const Calls calls = f.bridge.takeCalls();
    EXPECT_EQ(calls[0], "exitPlay");
    EXPECT_EQ(calls[1], "paused 0");
    EXPECT_FALSE(e.isPaused());
    f.scheduler.drain();
    const std::vector<std::string> all = f.messages();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    // The exact list proves two silences: the pause refused before play logged nothing, and the
    // unpause on leaving has no line of its own.
    EXPECT_EQ(lines, (std::vector<std::string> {"Entered Play Mode", "Paused", "Exited Play Mode"}));
}

TEST(EditorPlayMode, GameViewEndsBrushesSceneViewKeepsThem)
{
    ModelFixture f;
    EditorState& e = f.make();
    e.terrainPaintEnabled.set(true);
    e.foliagePaintEnabled.set(true);
    f.bridge.takeCalls();
    e.setViewMode(ViewMode::Scene);
    EXPECT_TRUE(e.terrainPaintEnabled() && e.foliagePaintEnabled());
    e.setViewMode(ViewMode::Game);
    // One list covers both switches. "viewMode 0" stands alone, so Scene ended no brush; for Game
    // both brushes end before the view call.
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"viewMode 0", "endTerrainPaint", "endFoliagePaint", "viewMode 1"}));
}

TEST(EditorKeyboard, KeyDownRules)
{
    constexpr uint32_t kCmd = EditorKeyEvent::kCommand, kOpt = EditorKeyEvent::kOption;
    // One key press with its surroundings. swallowed is the expected return value, and calls is
    // the exact engine traffic, where an empty list means that nothing may be sent.
    struct Case {
        const char* name;
        EditorKeyEvent event;
        EditorKeyFocus focus;
        bool playing;
        bool swallowed;
        Calls calls;
    };
    // A default focus stands for the viewport; each of the three below changes one field that
    // makes the editor leave keys alone.
    const EditorKeyFocus viewport;
    EditorKeyFocus textField;
    textField.firstResponderIsText = true;
    EditorKeyFocus panel;
    panel.windowIsPanel = true;
    EditorKeyFocus sequence;
    sequence.windowTitle = "Animation Sequence";
    // A plain W is a tool shortcut and gives "gizmoMode 0". With the right button held or in play,
    // the same key skips the shortcut and the engine gets "keyDown 13" and then "text w". An
    // auto-repeat of the shortcut is swallowed without a call, so that holding W does not set the
    // tool over and over.
    const std::vector<Case> cases = {
        {"W selects the move tool", key(13, "w"), viewport, false, true, {"gizmoMode 0"}},
        {"E rotate", key(14, "e"), viewport, false, true, {"gizmoMode 1"}},
        {"auto-repeat consumed", key(13, "w", 0, true), viewport, false, true, {}},
        {"right button sends W to the engine", key(13, "w", 0, false, 0x2), viewport, false, true, {"keyDown 13", "text w"}},
        {"Ctrl+S goes on to the menu", key(1, "s", kCmd), viewport, false, false, {}},
        {"Delete while playing reaches the engine", key(51, "\x7f"), viewport, true, true, {"keyDown 51"}},
        {"Return has no text", key(36, "\r"), viewport, false, true, {"keyDown 36"}},
        {"Option sends no text", key(0, "a", kOpt), viewport, false, true, {"keyDown 0"}},
        {"F without a selection reaches the engine", key(3, "f"), viewport, false, true, {"keyDown 3", "text f"}},
        {"W while playing reaches the engine", key(13, "w"), viewport, true, true, {"keyDown 13", "text w"}},
        {"text field keeps its keys", key(13, "w"), textField, false, false, {}},
        {"panel keeps its keys", key(53, "\x1b"), panel, false, false, {}},
        {"sequence window keeps its keys", key(13, "w"), sequence, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each row keeps a tool, selection or play flag from leaking into the
        // next one.
        CaptureFixture f;
        // The flag is set directly instead of through togglePlay, so no enterPlay traffic mixes
        // with the key's calls.
        f.e.isPlaying.set(c.playing);
        EXPECT_EQ(f.e.handleKeyDownEvent(c.event, c.focus), c.swallowed);
        EXPECT_EQ(f.bridge.takeCalls(), c.calls);
    }
}

TEST(EditorKeyboard, F2RenamesTheFocusedAssetElseThePrimaryEntityAndGoesToTheGameWhilePlaying)
{
    // The rename counts are request counters that start at 0, so 1 means that exactly one rename
    // was asked for. With both an asset and an entity set, only the asset's counter moves.
    const struct {
        const char* name;
        std::optional<std::string> asset;
        std::optional<std::string> entity;
        bool playing;
        bool swallowed;
        uint64_t assetRenames, entityRenames;
        Calls calls;
    } cases[] = {
        {"the focused asset before the entity", std::string("/p/Assets/rock.png"), std::string("A"), false, true, 1, 0, {}},
        {"the entity", std::nullopt, std::string("A"), false, true, 0, 1, {}},
        {"nothing to rename reaches the engine", std::nullopt, std::nullopt, false, true, 0, 0, {"keyDown 120"}},
        {"playing: the game's key", std::string("/p/Assets/rock.png"), std::string("A"), true, true, 0, 0,
            {"keyDown 120"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureFixture f;
        f.e.focusedAssetPath.set(c.asset);
        f.e.primarySelectionUUID.set(c.entity);
        f.e.isPlaying.set(c.playing);
        // canRename does not depend on play: in the last row it is true, although the key goes to
        // the game and no rename is requested.
        EXPECT_EQ(f.e.canRename(), c.asset || c.entity);
        EXPECT_EQ(f.e.handleKeyDownEvent(key(120, nullptr), EditorKeyFocus {}), c.swallowed);
        EXPECT_EQ(f.e.assetRenameRequest(), c.assetRenames);
        EXPECT_EQ(f.e.renameRequest(), c.entityRenames);
        EXPECT_EQ(f.bridge.takeCalls(), c.calls);
    }
}

TEST(EditorKeyboard, CaptureNeedsProjectHubHiddenAndWorld)
{
    CaptureFixture f;
    const EditorKeyFocus viewport;
    // The baseline must hold first. After it one condition at a time is broken and then restored,
    // so each refusal has a single cause.
    EXPECT_TRUE(f.e.shouldCaptureKeyboardEvent(viewport));
    f.e.showProjectHub.set(true);
    EXPECT_FALSE(f.e.shouldCaptureKeyboardEvent(viewport));
    f.e.showProjectHub.set(false);
    f.e.openDocument(EditorDocument::Build);
    EXPECT_FALSE(f.e.shouldCaptureKeyboardEvent(viewport));
    f.e.openDocument(EditorDocument::World);
    f.e.hasProject.set(false);
    EXPECT_FALSE(f.e.handleKeyDownEvent(key(13, "w"), viewport));
    // Covers everything since the fixture was built: opening documents and toggling the hub sent
    // the engine nothing either.
    EXPECT_TRUE(f.bridge.takeCalls().empty());
    EditorKeyFocus windowless;
    // A missing window does not by itself stop capture.
    windowless.hasWindow = false;
    f.e.hasProject.set(true);
    EXPECT_TRUE(f.e.shouldCaptureKeyboardEvent(windowless));
}

TEST(EditorKeyboard, ShortcutsDeleteEscapeAndFocus)
{
    CaptureFixture f;
    const EditorKeyFocus viewport;
    f.e.selectEntity("A", false);
    // Drops what the selection sent, leaving only the call made by F. With an entity selected F
    // focuses it; without one it is passed to the engine as an ordinary key.
    f.bridge.takeCalls();
    EXPECT_TRUE(f.e.handleKeyDownEvent(key(3, "f"), viewport));
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"focus A"}));
    EXPECT_TRUE(f.e.handleKeyDownEvent(key(53, "\x1b"), viewport));
    EXPECT_TRUE(f.e.selectedEntityUUIDs().empty());
    f.e.selectEntity("B", false);
    EXPECT_TRUE(f.e.handleKeyDownEvent(key(117, nullptr), viewport));
    // Checked with ASSERT because the next line indexes the list, which would be invalid if
    // nothing had been deleted.
    ASSERT_EQ(f.bridge.deleted.size(), 1u);
    EXPECT_EQ(f.bridge.deleted[0], (std::vector<std::string> {"B"}));
}

TEST(EditorKeyboard, KeyUpAndModifiers)
{
    CaptureFixture f;
    const EditorKeyFocus viewport;
    // A key-up follows even a key whose key-down a shortcut took.
    EXPECT_TRUE(f.e.handleKeyUpEvent(key(13, "w"), viewport));
    // Command combinations belong to the menu on release as well as on press.
    EXPECT_FALSE(f.e.handleKeyUpEvent(key(1, "s", EditorKeyEvent::kCommand), viewport));
    // A modifier has no separate press and release events, so the flags decide: code 56 with the
    // Shift flag is a key-down, and the same code without it a key-up. Command (55) and code 57
    // are not forwarded.
    f.e.handleFlagsChangedEvent(key(56, nullptr, EditorKeyEvent::kShift), viewport);
    f.e.handleFlagsChangedEvent(key(56, nullptr, 0), viewport);
    f.e.handleFlagsChangedEvent(key(60, nullptr, EditorKeyEvent::kShift), viewport);
    f.e.handleFlagsChangedEvent(key(55, nullptr, EditorKeyEvent::kCommand), viewport);
    f.e.handleFlagsChangedEvent(key(57, nullptr, 0), viewport);
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"keyUp 13", "keyDown 56", "keyUp 56", "keyDown 60"}));
}

TEST(EditorKeyboard, CommittedText)
{
    // Text is committed or refused as a whole: one control or format character drops the "a"
    // beside it too. Command, Control and Function refuse even printable characters, while Option
    // is allowed here, unlike in the key-down path, which sends no text for it. Unset and empty
    // characters both give no value.
    const std::vector<std::tuple<const char*, EditorKeyEvent, std::optional<std::string>>> cases = {
        {"letter", key(0, "a"), "a"},
        {"space", key(49, " "), " "},
        {"option character", key(0, "\xC3\xA5", EditorKeyEvent::kOption), "\xC3\xA5"},
        {"several characters", key(0, "ab\xC3\xA9"), "ab\xC3\xA9"},
        {"shift and caps lock do not matter", key(0, "A", EditorKeyEvent::kShift | 0x10000), "A"},
        {"command letter", key(0, "a", EditorKeyEvent::kCommand), std::nullopt},
        {"control letter", key(0, "a", EditorKeyEvent::kControl), std::nullopt},
        {"function key", key(122, "x", EditorKeyEvent::kFunction), std::nullopt},
        {"return", key(36, "\r"), std::nullopt},
        {"tab", key(48, "\t"), std::nullopt},
        {"escape", key(53, "\x1b"), std::nullopt},
        {"delete", key(51, "\x7f"), std::nullopt},
        {"format character inside", key(0, "a\xE2\x80\x8B"), std::nullopt},
        {"no characters", key(0, nullptr), std::nullopt},
        {"empty characters", key(0, ""), std::nullopt},
    };
    for (const auto& [name, event, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(solvarinCommittedText(event), expected);
    }
}
