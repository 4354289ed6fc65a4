/*
 * Drives the runtime UI's piano screen through a fake instrument module and checks key markup,
 * velocity, keyboard and stick input, closing, and pointer hits. The free-standing tests call
 * static helpers directly, while the fixture tests start a UI on a small document, attach a piano
 * component and open the screen with enter(). From there, input flows from an InputManager into
 * updatePianoInput(), and the results are read back from fields of impl and from element text. The
 * module callbacks count into the fixture's PianoModule through a global pointer, which has to be
 * set before the component is attached and outlive the UI.
 */
#include "RuntimeUIProjectFixture.h"

#include "Assets/Project.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Device.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Document/Event.h"
#include "UI/Runtime/RuntimeScreen.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestModuleTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Solvarin;
using namespace SolvarinTest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The status starts out visible with old text, so hiding it is observable. The keys under probe
// have ids outside 21 to 108 or without a number, so they never clash with generated keys.
constexpr const char* kPianoDocument = R"(<rml><body id="root">
<div id="piano-performance"><div id="piano-keyboard"></div><span id="piano-note-readout"></span>
<span id="piano-velocity-readout"></span><span id="piano-sustain-readout"></span>
<div id="piano-puzzle-status" class="visible">old</div></div>
<div id="probe"><div id="piano-key-5"><span id="inner"></span></div><div id="piano-key-200"></div>
<div id="piano-key-x"></div><div id="piano-key-"></div></div>
</body></rml>)";

struct PianoModule {
    int describes = 0;
    int ends = 0;
};
// The callbacks are plain functions that ignore their void* argument, so they reach the current
// test's counters here. pianoDescribe and pianoEnd dereference it unchecked, so it must be
// non-null whenever they can run.
PianoModule* g_pianoModule = nullptr;

int pianoDescribe(void*, SVInstrumentInfo* out)
{
    ++g_pianoModule->describes;
    // The copy takes 12 bytes with the terminator, which sampleRoot must have room for.
    std::strcpy(out->sampleRoot, "Audio/Piano");
    out->level = 1.0f;
    out->rangeLow = 0.5f;
    out->rangeHigh = 1.5f;
    out->voices = 16;
    // Keys are indexed by note minus 21, so this sets entry 39, middle C. That is why piano-key-60
    // is later expected to carry the locked class.
    out->keys[60 - 21] = 1;
    return 1;
}
int pianoNote(void*, int32_t, int32_t*) { return 1; }
// The comma operator counts the call and then yields 1, so the return value doesn't depend on the
// count.
int pianoEnd(void*) { return ++g_pianoModule->ends, 1; }
int pianoInteractionInfo(void*, const SVInteractionContext*, SVInteractionInfo* out)
{
    out->flags = 3;
    return 1;
}
int pianoInteractionRun(void*, const SVInteractionContext*, SVInteractionResult* out)
{
    out->kind = 10;
    return 1;
}

std::shared_ptr<const GameComponentType> pianoType()
{
    auto type = std::make_shared<GameComponentType>();
    type->typeId = "Test.Piano";
    type->name = "Piano";
    useIntegerInstances(*type);
    // The cast erases the real signature, so the compiler won't notice if these callbacks stop
    // matching what the caller passes. instrument.describe below needs no cast and stays
    // type-checked.
    type->interaction.describe = reinterpret_cast<SVModuleFn>(&pianoInteractionInfo);
    type->interaction.execute = reinterpret_cast<SVModuleFn>(&pianoInteractionRun);
    type->instrument.describe = &pianoDescribe;
    type->instrument.note = reinterpret_cast<SVInstrumentNoteFn>(&pianoNote);
    type->instrument.end = reinterpret_cast<SVInstrumentEndFn>(&pianoEnd);
    return type;
}

TEST(RuntimeUIPianoMarkup, NamesAndTheEightyEightKeys)
{
    // The octave is note / 12 - 1 and the letter comes from note % 12: 21 gives octave 0 and
    // remainder 9, hence A0.
    const struct {
        int note;
        const char* name;
    } names[] = {{60, "C4"}, {21, "A0"}, {22, "A#0"}, {108, "C8"}, {71, "B4"}};
    for (const auto& n : names)
        EXPECT_EQ(RuntimeUISystem::Impl::pianoNoteName(n.note), n.name);

    uint8_t locked[88] = {};
    locked[64 - 21] = 1;
    const std::string markup = RuntimeUISystem::Impl::pianoKeyboardMarkup(62, locked);
    // Restarts one character after each hit. The class needles used with it leave out the closing
    // quote, so keys that are also selected or locked are counted too.
    const auto count = [&](const std::string& needle) {
        size_t n = 0;
        for (size_t at = markup.find(needle); at != std::string::npos; at = markup.find(needle, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("class=\"piano-white-key"), 52u);
    EXPECT_EQ(count("class=\"piano-black-key"), 36u);
    // With a start position of 0, rfind can match only at the very beginning, making this a prefix
    // check.
    EXPECT_EQ(markup.rfind("<div class=\"piano-white-row\"><div id=\"piano-key-21\" class=\"piano-white-key\">", 0), 0u);
    // A black key stands 26 dp a white key written before it, less 9; a white key carries no style.
    const struct {
        // Note 22 has one white key before it, 26 - 9 = 17. Note 25 has three (21, 23, 24), 78 - 9
        // = 69. Note 106 has 50, as only 107 and 108 follow, 1300 - 9 = 1291. Its extra closing
        // div ends the black row.
        int note;
        const char* key;
    } blacks[] = {
        {22, "<div id=\"piano-key-22\" class=\"piano-black-key\" style=\"left: 17dp;\">"
             "<span class=\"piano-key-label black\">A#0</span></div>"},
        {25, "<div id=\"piano-key-25\" class=\"piano-black-key\" style=\"left: 69dp;\">"},
        {106, "<div id=\"piano-key-106\" class=\"piano-black-key\" style=\"left: 1291dp;\">"
              "<span class=\"piano-key-label black\">A#7</span></div></div>"},
    };
    for (const auto& b : blacks) {
        SCOPED_TRACE(b.note);
        EXPECT_NE(markup.find(b.key), std::string::npos) << markup;
    }
    EXPECT_EQ(count("style="), 36u);
    EXPECT_NE(markup.find("id=\"piano-key-62\" class=\"piano-white-key selected\""), std::string::npos);
    EXPECT_NE(markup.find("id=\"piano-key-64\" class=\"piano-white-key locked\""), std::string::npos);
    // The white row must be closed before the black row opens, so the two are siblings and all
    // black keys come after the white ones in the markup.
    EXPECT_NE(markup.find("</div></div><div class=\"piano-black-row\"><div id=\"piano-key-22\""), std::string::npos);
}

TEST(RuntimeUIPianoVelocity, TheActiveConnectedPadsTriggerElseTheModifiers)
{
    InputManager input;
    const auto pad = [&](float trigger, uint32_t buttons) {
        input.setGamepadState(true, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, trigger, buttons, GamepadGlyphStyle::Xbox);
    };
    // Shift is held throughout; the pad becomes active after it was pressed.
    input.setKeyPressed(KeyCode::Shift, true);
    pad(0.9f, 0);
    EXPECT_FLOAT_EQ(RuntimeUISystem::Impl::pianoVelocity(input), 0.9f);
    // A light pull of 0.05 is expected to give 0.18, neither the raw trigger nor the 1.0 that the
    // held Shift would give.
    pad(0.05f, 1);
    EXPECT_FLOAT_EQ(RuntimeUISystem::Impl::pianoVelocity(input), 0.18f);
    // Connected, but the keyboard was used last: the modifiers count again.
    input.setKeyPressed(KeyCode::Shift, true);
    // Shows that the change back to the modifiers comes from which device was used last, not from
    // a lost connection.
    EXPECT_TRUE(input.isGamepadConnected());
    EXPECT_FLOAT_EQ(RuntimeUISystem::Impl::pianoVelocity(input), 1.0f);
    input.setKeyPressed(KeyCode::Shift, false);
    // The disconnected pad still reports a 0.9 trigger, which must be ignored. With no modifier
    // held, the default of 0.72 remains.
    input.setGamepadState(false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.9f, 0, GamepadGlyphStyle::Xbox);
    EXPECT_FLOAT_EQ(RuntimeUISystem::Impl::pianoVelocity(input), 0.72f);
}

class RuntimeUIPianoTest : public RuntimeUIProjectFixture {
protected:
    RuntimeUIPianoTest()
        : RuntimeUIProjectFixture("Piano")
    {
    }
    void SetUp() override
    {
        // Set before the UI and the component exist, so a describe call made during setup already
        // finds its counters.
        g_pianoModule = &module;
        startUI("Piano.rml", kPianoDocument);
        piano = attachGameComponent(scene.createEntity("Piano"), pianoType());
        actor = handleFor(scene.createEntity("Actor"));
    }
    void TearDown() override
    {
        // The UI stops before the pointer is cleared, because ending an open instrument would
        // write through it.
        stopUI();
        g_pianoModule = nullptr;
    }
    void enter() { impl->showPiano(handleFor(piano->getEntity()), piano->getInstanceId(), actor); }
    /// One piano frame with `key` held from this frame on (Invalid: none).
    void step(KeyCode key = KeyCode::Invalid)
    {
        if (key != KeyCode::Invalid)
            input.setKeyPressed(key, true);
        // Runs while the key is freshly pressed. The first update() ends that frame and the second
        // ends the one with the release, so the next step can press the same key anew, as the
        // repeated bracket steps need.
        impl->updatePianoInput(input);
        input.update();
        if (key != KeyCode::Invalid)
            input.setKeyPressed(key, false);
        input.update();
    }

    // Separate from InputManager::getInstance(). updatePianoInput() receives this one, while
    // enter() is given no input at all.
    InputManager input;
    // GoogleTest builds a new fixture object for each test, so the counters start at zero.
    PianoModule module;
    GameComponent* piano = nullptr;
    uint64_t actor = 0;
};

TEST_F(RuntimeUIPianoTest, ShowPianoEntersTheScreenThatRunsUntilClosed)
{
    enter();
    // Stops the test here on failure, since the checks below make sense only with the screen open.
    ASSERT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::Piano));
    EXPECT_TRUE(impl->pianoPerformanceActive);
    EXPECT_TRUE(impl->element("piano-performance")->hasClass("visible"));
    EXPECT_EQ(impl->pianoSampleRoot, "Audio/Piano");
    step();
    EXPECT_EQ(text("piano-note-readout"), "C4");
    EXPECT_EQ(text("piano-velocity-readout"), "72%");
    EXPECT_EQ(text("piano-sustain-readout"), "UP");
    EXPECT_FALSE(impl->element("piano-puzzle-status")->hasClass("visible"));
    EXPECT_NE(text("piano-keyboard").find("id=\"piano-key-60\" class=\"piano-white-key selected locked\""),
        std::string::npos);

    // Keys against the octave base: (key, base before, note after).
    const struct {
        // Each key adds a fixed offset to the base: Z 0, Num2 13 and U 23. From 84, U reaches 107,
        // still on the keyboard.
        KeyCode key;
        int base, note;
    } keys[] = {{KeyCode::Z, 48, 48}, {KeyCode::U, 48, 71}, {KeyCode::U, 84, 107}, {KeyCode::Num2, 48, 61}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.note);
        impl->pianoOctaveBase = k.base;
        step(k.key);
        EXPECT_EQ(impl->pianoSelectedNote, k.note);
    }
    const struct {
        // A bracket shifts the base by 12 within 21 to 84: 33 goes to 21, and both ends stay where
        // they are.
        KeyCode key;
        int before, after;
    } octaves[] = {{KeyCode::LeftBracket, 21, 21}, {KeyCode::LeftBracket, 33, 21}, {KeyCode::LeftBracket, 48, 36},
        {KeyCode::RightBracket, 60, 72}, {KeyCode::RightBracket, 72, 84}, {KeyCode::RightBracket, 84, 84}};
    for (const auto& o : octaves) {
        SCOPED_TRACE(o.before);
        impl->pianoOctaveBase = o.before;
        step(o.key);
        EXPECT_EQ(impl->pianoOctaveBase, o.after);
    }
    const struct {
        // Up and Down move by 12, Left and Right by 1, clamped to the keyboard: 107 + 12 = 119
        // becomes 108, and 25 - 12 = 13 becomes 21.
        KeyCode key;
        int before, after;
    } moves[] = {{KeyCode::Up, 107, 108}, {KeyCode::Down, 25, 21}, {KeyCode::Left, 21, 21}, {KeyCode::Right, 60, 61}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.before);
        impl->pianoSelectedNote = m.before;
        step(m.key);
        EXPECT_EQ(impl->pianoSelectedNote, m.after);
    }

    // Held modifiers set the velocity; Space sustains.
    input.setKeyPressed(KeyCode::Shift, true);
    input.setKeyPressed(KeyCode::Space, true);
    impl->updatePianoInput(input);
    EXPECT_EQ(text("piano-velocity-readout"), "100%");
    EXPECT_EQ(text("piano-sustain-readout"), "DOWN");
    EXPECT_TRUE(impl->element("piano-sustain-readout")->hasClass("active"));
    // Shift is let go before Control goes down, so the 38% comes from Control alone.
    input.setKeyPressed(KeyCode::Shift, false);
    input.setKeyPressed(KeyCode::Space, false);
    input.setKeyPressed(KeyCode::Control, true);
    impl->updatePianoInput(input);
    EXPECT_EQ(text("piano-velocity-readout"), "38%");
    input.setKeyPressed(KeyCode::Control, false);
    input.update();

    // Nothing changed: the keyboard is not drawn again.
    impl->updatePianoInput(input);
    (void)impl->element("piano-keyboard")->setInnerMarkup("kept");
    // The update before the marker absorbed the released modifier, so this one sees no change. A
    // redraw would overwrite the marker text.
    impl->updatePianoInput(input);
    EXPECT_EQ(text("piano-keyboard"), "kept");
    step(KeyCode::Right);
    EXPECT_NE(text("piano-keyboard"), "kept");

    impl->closePiano();
    EXPECT_EQ(impl->currentScreen, 0);
    // Closing has to reach the module's end callback exactly once.
    EXPECT_EQ(module.ends, 1);
    EXPECT_FALSE(impl->element("piano-performance")->hasClass("visible"));
    EXPECT_EQ(impl->pianoInstrument.component, 0u);
}

TEST_F(RuntimeUIPianoTest, TheLeftStickMovesTheSelectionWhenItCrossesTheThreshold)
{
    // A stick held past the threshold while the screen opens does not count as a crossing.
    InputManager& shared = InputManager::getInstance();
    shared.setGamepadState(true, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0u, GamepadGlyphStyle::Xbox);
    enter();
    // The shared manager outlives this test, so its stick is put back to rest at once.
    shared.setGamepadState(false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0u, GamepadGlyphStyle::Xbox);
    input.setGamepadState(true, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0u, GamepadGlyphStyle::Xbox);
    input.update();
    impl->updatePianoInput(input);
    // The stick was already at 0.9 on opening, so the same position in the first frame is no
    // crossing and the selection stays.
    EXPECT_EQ(impl->pianoSelectedNote, 60);

    // (previous x, y; this frame's x, y; the note after, from 60).
    const struct {
        // A move needs the previous value short of 0.62 and the current one at or beyond it, on
        // either side of zero. Horizontal crossings move by 1, vertical ones by 12, with positive
        // y going up: 60 becomes 72.
        float px, py, x, y;
        int note;
    } cases[] = {
        {0.61f, 0.0f, 0.62f, 0.0f, 61},   // crosses to the threshold
        {0.62f, 0.0f, 0.9f, 0.0f, 60},    // already past it last frame
        {0.0f, 0.0f, 0.619f, 0.0f, 60},   // just short of it
        {-0.61f, 0.0f, -0.62f, 0.0f, 59}, // left
        {0.0f, 0.5f, 0.0f, 0.7f, 72},     // up an octave
        {0.0f, -0.62f, 0.0f, -0.7f, 60},  // down held
        {0.0f, -0.5f, 0.0f, -0.62f, 48},  // down an octave
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        impl->pianoSelectedNote = 60;
        impl->pianoPreviousStick = {c.px, c.py};
        // The input's own stick edges see the same two frames.
        input.setGamepadState(true, c.px, c.py, 0.0f, 0.0f, 0.0f, 0.0f, 0u, GamepadGlyphStyle::Xbox);
        // Makes the first position the last frame's state inside the input as well, matching the
        // previous stick set by hand above.
        input.update();
        input.setGamepadState(true, c.x, c.y, 0.0f, 0.0f, 0.0f, 0.0f, 0u, GamepadGlyphStyle::Xbox);
        impl->updatePianoInput(input);
        EXPECT_EQ(impl->pianoSelectedNote, c.note);
        EXPECT_FLOAT_EQ(impl->pianoPreviousStick.x, c.x) << "this frame's stick is the next one's previous";
    }
    input.setGamepadState(false, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0u, GamepadGlyphStyle::Xbox);
}

TEST_F(RuntimeUIPianoTest, AnInstrumentThatStopsQualifyingClosesTheScreen)
{
    enter();
    ASSERT_EQ(impl->currentScreen, static_cast<int32_t>(RuntimeScreen::Piano));
    // Disabling the component doesn't close the screen by itself here; the following frame is what
    // is expected to notice and leave.
    piano->setEnabled(false);
    step();
    EXPECT_EQ(impl->currentScreen, 0);
    // Without the performance root nothing enters.
    impl->elements["piano-performance"] = nullptr;
    // With the component enabled again, the missing root is the only thing left to keep the screen
    // from opening.
    piano->setEnabled(true);
    enter();
    EXPECT_EQ(impl->currentScreen, 0);
}

TEST_F(RuntimeUIPianoTest, PointerEventsNameTheKeyUnderThem)
{
    Element* probe = impl->document->elementById("probe");
    const struct {
        const char* id;
        // Numbers outside the keyboard are clamped, 5 to 21 and 200 to 108. The inner span takes
        // the note of the key around it, and an id without a number, or the probe itself, gives
        // -1.
        int note;
    } cases[] = {{"piano-key-5", 21}, {"inner", 21}, {"piano-key-200", 108}, {"piano-key-x", -1},
        {"piano-key-", -1}, {"probe", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const Event event("mousedown", impl->document->elementById(c.id), {}, true);
        EXPECT_EQ(RuntimeUISystem::Impl::pianoNoteFromEvent(event, probe), c.note);
    }
    enter();
    // Writes the keys in directly instead of waiting for a frame to draw them. They are created
    // after enter(), so listeners bound to earlier key elements would miss them.
    impl->element("piano-keyboard")->setInnerMarkup(RuntimeUISystem::Impl::pianoKeyboardMarkup(60, nullptr));
    Element* key = impl->document->elementById("piano-key-64");
    ASSERT_NE(key, nullptr);
    key->dispatchEvent("mousedown", {{"button", "0"}});
    EXPECT_EQ(impl->pianoMouseHeldNote, 64);
    EXPECT_EQ(impl->pianoSelectedNote, 64);
    // While 64 is held, hovering over another key must leave the selection alone. The same event
    // after the release selects 65.
    impl->document->elementById("piano-key-65")->dispatchEvent("mouseover");
    EXPECT_EQ(impl->pianoSelectedNote, 64);
    // Sent to the document, not the key, so a release ends the hold even when the pointer has left
    // the pressed key.
    impl->document->dispatchEvent("mouseup", {{"button", "0"}});
    EXPECT_EQ(impl->pianoMouseHeldNote, -1);
    impl->document->elementById("piano-key-65")->dispatchEvent("mouseover");
    EXPECT_EQ(impl->pianoSelectedNote, 65);
}

} // namespace
