/*
 * Runs an on-screen piano on which the keyboard, gamepad or pointer picks a note, along with
 * sustain and velocity. showPiano enters the screen once the instruments service has described the
 * component; from then on pianoInput either closes it or passes the input to updatePianoInput,
 * which redraws the keys and readouts when a shown value differs from the last drawn one. The
 * pointer listeners write the same selected note, so their change appears with the next update.
 * closePiano ends the instrument and leaves the screen, but the sustain and performance flags stay
 * set until cleanUpPiano or forgetPianoPerformance clears them.
 */
#include "UI/Runtime/Screens/PianoScreen.h"
#include "UI/Runtime/RuntimeUIElements.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/InputManager.h"
#include "UI/Document/Document.h"
#include "UI/Document/Element.h"
#include "UI/Runtime/RuntimeScreen.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

namespace Solvarin {

namespace {

// Note numbers run from 21 (A0) to 108 (C8), which makes 108 - 21 + 1 = 88 keys. The locked array
// is indexed by note minus 21, so its indices are 0 to 87.
constexpr int32_t kPianoLowest = 21;
constexpr int32_t kPianoHighest = 108;

// The 24 mapped keys in table order; offset i is added to the octave base.
constexpr KeyCode kPianoKeys[24] = {KeyCode::Z, KeyCode::S, KeyCode::X, KeyCode::D, KeyCode::C, KeyCode::V,
    KeyCode::G, KeyCode::B, KeyCode::H, KeyCode::N, KeyCode::J, KeyCode::M, KeyCode::Q, KeyCode::Num2, KeyCode::W,
    KeyCode::Num3, KeyCode::E, KeyCode::R, KeyCode::Num5, KeyCode::T, KeyCode::Num6, KeyCode::Y, KeyCode::Num7,
    KeyCode::U};

// Reduces the note to its place in the octave, where 0 is C; 1, 3, 6, 8 and 10 are the sharps.
// Note 61 gives 1, C#, and is black.
bool pianoBlack(int32_t note)
{
    const int32_t r = ((note % 12) + 12) % 12;
    return r == 1 || r == 3 || r == 6 || r == 8 || r == 10;
}

// Asks the host at each use instead of keeping the pointer, and callers check for null. The cast
// relies on this service name and version 1 standing for this type.
const SVInstrumentsService* pianoInstruments()
{
    return static_cast<const SVInstrumentsService*>(ModuleHost::queryService("Solvarin.Instruments", 1));
}

} // namespace

// Octaves change at C: 59 is "B3" and 60 is "C4", while the lowest key, 21, gives 21 / 12 - 1 = 0
// and so "A0".
std::string PianoScreen::pianoNoteName(int32_t note)
{
    static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return std::string(names[((note % 12) + 12) % 12]) + std::to_string(note / 12 - 1);
}

int32_t PianoScreen::pianoNoteFromEvent(const Event& event, const Element* keyboard)
{
    const Element* current = event.target();
    if (!current || current == keyboard)
        return -1;
    // The target may be the label inside a key, so the walk climbs through the parents until it
    // meets an element with a key id, or the keyboard itself.
    for (; current && current != keyboard; current = current->parent()) {
        const std::string id = current->id();
        if (id.size() < 10 || id.compare(0, 10, "piano-key-") != 0)
            continue;
        // A key id without a usable number ends the search at once; the parents are not tried.
        const std::optional<int64_t> value = elementIdNumber(id, 10, 1000000);
        if (!value)
            return -1;
        // Clamped while still 64 bits wide, then narrowed. An id ending in 200 gives 108, so
        // callers receive either -1 or a note that has a key.
        return static_cast<int32_t>(std::clamp<int64_t>(*value, kPianoLowest, kPianoHighest));
    }
    return -1;
}

// Builds both rows in one pass over the notes. White keys carry no position of their own, while
// each black key gets a left offset worked out from the white keys counted before it.
std::string PianoScreen::pianoKeyboardMarkup(int32_t selected, const uint8_t* locked)
{
    std::string white, black;
    white.reserve(6000);
    black.reserve(4500);
    int whiteCount = 0;
    for (int32_t note = kPianoLowest; note <= kPianoHighest; ++note) {
        const bool isBlack = pianoBlack(note);
        std::string key = "<div id=\"piano-key-" + std::to_string(note) + "\" class=\"";
        key += isBlack ? "piano-black-key" : "piano-white-key";
        if (note == selected)
            key += " selected";
        // Only the value 1 marks a key as locked; any other byte leaves it plain.
        if (locked && locked[note - kPianoLowest] == 1)
            key += " locked";
        key += "\"";
        // 26 dp a white key; a black key sits 9 dp left of the gap it covers.
        if (isBlack)
            key += " style=\"left: " + std::to_string(whiteCount * 26 - 9) + "dp;\"";
        key += isBlack ? "><span class=\"piano-key-label black\">" : "><span class=\"piano-key-label\">";
        key += pianoNoteName(note) + "</span></div>";
        if (isBlack) {
            black += key;
        } else {
            white += key;
            // Only white keys advance the count. Note 22 follows one white key and sits at 1 * 26
            // - 9 = 17 dp; note 25 follows three and sits at 69 dp.
            ++whiteCount;
        }
    }
    return "<div class=\"piano-white-row\">" + white + "</div><div class=\"piano-black-row\">" + black + "</div>";
}

float PianoScreen::pianoVelocity(const InputManager& input)
{
    // The trigger sets the velocity only while the pad is both active and connected. The floor of
    // 0.18 means a note chosen with the trigger untouched still has some strength.
    if (input.isGamepadActive() && input.isGamepadConnected())
        return std::max(input.getRightTrigger(), 0.18f);
    // Shift is tested first, so it wins when Control is held as well.
    if (input.isKeyPressed(KeyCode::Shift))
        return 1.0f;
    return input.isKeyPressed(KeyCode::Control) ? 0.38f : 0.72f;
}

// All the checks come before the first state change, so a missing element, service or description
// leaves the current screen and any earlier instrument as they were.
void PianoScreen::showPiano(uint64_t entity, uint64_t component, uint64_t requester)
{
    Element* performance = element("piano-performance");
    const SVInstrumentsService* instruments = pianoInstruments();
    if (!performance || !instruments)
        return;
    const SVComponentHandle handle {entity, component};
    auto info = std::make_unique<SVInstrumentInfo>();
    if (instruments->describeInstrument(requester, handle, info.get()) != 1)
        return;
    // An empty root keeps the one from the previous instrument.
    if (info->sampleRoot[0] != '\0')
        pianoSampleRoot = info->sampleRoot;
    // Entering the screen: nothing else makes it current.
    pianoInstrument = handle;
    pianoPerformanceActive = true;
    // With exists false, the first update draws the keyboard even if the note and readouts equal
    // those of the last session.
    pianoDrawn = {};
    // The stick as it stands now is the last frame's: one held while the screen opens is no crossing.
    pianoPreviousStick = InputManager::getInstance().getLeftStick();
    performance->setClass("visible", true);
    currentScreen = static_cast<int32_t>(RuntimeScreen::Piano);
    syncRuntimeCursorMode();
}

// Resolves the instrument from its handle on each call instead of holding a pointer, and closes
// the screen when the component is gone or no longer has an instrument.
void PianoScreen::updatePianoInput(const InputManager& input)
{
    GameComponent* instrument = pianoInstrument.component != 0 ? GameModules::interaction(pianoInstrument) : nullptr;
    if (!instrument || !instrument->hasInstrument() || !pianoPerformanceActive) {
        closePiano();
        return;
    }
    // When several mapped keys go down together, the one latest in the table wins. With the base
    // at 48, Z selects 48 and U, at offset 23, selects 71.
    for (int i = 0; i < 24; ++i) {
        if (input.isKeyDown(kPianoKeys[i]))
            pianoSelectedNote = std::clamp(pianoOctaveBase + i, kPianoLowest, kPianoHighest);
    }
    // Limiting before the step keeps the base between 21 and 84. Going down from 48 gives 36, 24,
    // then 33 - 12 = 21; the next step up from there gives 33, not 36.
    if (input.isKeyDown(KeyCode::LeftBracket))
        pianoOctaveBase = std::max(pianoOctaveBase, 33) - 12;
    if (input.isKeyDown(KeyCode::RightBracket))
        pianoOctaveBase = std::min(pianoOctaveBase, 72) + 12;
    pianoSustain = input.isKeyPressed(KeyCode::Space) || input.getLeftTrigger() > 0.42f;

    const bool pad = input.isGamepadConnected();
    const auto padDown = [&](GamepadButton button) { return pad && input.isGamepadButtonDown(button); };
    const Math::Vector2 stick = input.getLeftStick();
    const Math::Vector2 previous = pianoPreviousStick;
    // Stored before the tests so that each push counts once: moving from 0.5 to 0.7 crosses 0.62
    // and steps one note, while holding 0.7 does nothing until the stick falls back below the
    // threshold.
    pianoPreviousStick = stick;
    if (input.isUILeftDown() || padDown(GamepadButton::DPadLeft) || (stick.x <= -0.62f && previous.x > -0.62f))
        pianoSelectedNote = std::max(pianoSelectedNote - 1, kPianoLowest);
    if (input.isUIRightDown() || padDown(GamepadButton::DPadRight) || (stick.x >= 0.62f && previous.x < 0.62f))
        pianoSelectedNote = std::min(pianoSelectedNote + 1, kPianoHighest);
    // An octave up is 12 notes, limited to the top key: 60 becomes 72, and 100 becomes 96 + 12 =
    // 108. The downward step mirrors it, so 30 becomes 33 - 12 = 21.
    if (input.isUIUpDown() || padDown(GamepadButton::DPadUp) || (stick.y >= 0.62f && previous.y < 0.62f)
        || padDown(GamepadButton::RightShoulder))
        pianoSelectedNote = std::min(std::min(pianoSelectedNote, 96) + 12, kPianoHighest);
    if (input.isUIDownDown() || padDown(GamepadButton::DPadDown) || (stick.y <= -0.62f && previous.y > -0.62f)
        || padDown(GamepadButton::LeftShoulder))
        pianoSelectedNote = std::max(std::max(pianoSelectedNote, 33) - 12, kPianoLowest);
    // Whole percents are compared and shown, so trigger movement too small to change the rounded
    // value does not rebuild the markup.
    const int32_t percent = static_cast<int32_t>(std::lround(pianoVelocity(input) * 100.0f));

    Element* keyboard = element("piano-keyboard");
    if (!keyboard)
        return;
    const SVInstrumentsService* instruments = pianoInstruments();
    auto info = std::make_unique<SVInstrumentInfo>();
    const bool described = instruments
        && instruments->describeInstrument(pianoInstrument.entity, pianoInstrument, info.get()) == 1;
    // A failed description counts as -1, which makes it part of the comparison below like any
    // other state.
    const int32_t state = described ? static_cast<int32_t>(info->keyIndex) : -1;
    // Rebuilding means new markup for 88 keys, so it is skipped while note, sustain, velocity and
    // state all match what was last drawn.
    if (pianoDrawn.exists && pianoDrawn.note == pianoSelectedNote && pianoDrawn.sustain == pianoSustain
        && pianoDrawn.velocityPercent == percent && pianoDrawn.state == state)
        return;
    pianoDrawn = {true, pianoSelectedNote, pianoSustain, percent, state};
    (void)keyboard->setInnerMarkup(pianoKeyboardMarkup(pianoSelectedNote, described ? info->keys : nullptr));
    setElementMarkup(element("piano-note-readout"), pianoNoteName(pianoSelectedNote));
    Element* sustain = element("piano-sustain-readout");
    setElementMarkup(sustain, translations.turkish ? (pianoSustain ? "BASILI" : "BIRAKILDI") : (pianoSustain ? "DOWN" : "UP"));
    setElementClass(sustain, "active", pianoSustain);
    setElementMarkup(element("piano-velocity-readout"), std::to_string(percent) + "%");
    Element* status = element("piano-puzzle-status");
    setElementClass(status, "visible", false);
    setElementMarkup(status, "");
}

// Also runs when no instrument is set; then only the service call is skipped.
void PianoScreen::closePiano()
{
    pianoMouseHeldNote = -1;
    const SVComponentHandle handle = pianoInstrument;
    // Cleared before the service is told, so a call back into closePiano during endInstrument
    // would find no component and not end it a second time.
    pianoInstrument = {};
    if (handle.component != 0) {
        if (const SVInstrumentsService* instruments = pianoInstruments())
            (void)instruments->endInstrument(handle.entity, handle);
    }
    setElementClass(element("piano-performance"), "visible", false);
    setElementClass(element("piano-puzzle-status"), "visible", false);
    pianoDrawn = {};
    pianoCloseRequested = false;
    currentScreen = 0;
}

// Acts only after another screen has become current, and waits for both note lists to be empty, so
// sustain is not cut while notes are still listed.
void PianoScreen::cleanUpPiano()
{
    if (currentScreen != static_cast<int32_t>(RuntimeScreen::Piano) && (pianoSustain || pianoPerformanceActive)
        && pianoHeldNotes.empty() && pianoSustainedNotes.empty()) {
        pianoSustain = false;
        pianoPerformanceActive = false;
    }
}

void PianoScreen::pianoInput(Scene*, const ScreenKeys& keys)
{
    if (keys.cancel) {
        closePiano();
    } else {
        updatePianoInput(keys.input);
        // closePiano clears this flag, so an update that has already closed the screen does not
        // close it again here.
        if (pianoCloseRequested)
            closePiano();
    }
}

// Drops the state without calling endInstrument or touching the elements, unlike closePiano.
void PianoScreen::forgetPianoPerformance()
{
    pianoSustain = false;
    pianoPerformanceActive = false;
    pianoInstrument = {};
}

// Listens on the keyboard container, not on single keys, because each redraw replaces the key
// elements inside it.
void PianoScreen::installPianoListeners()
{
    Element* keyboard = element("piano-keyboard");
    listen(keyboard, "mousedown", [this, keyboard](Event& event) {
        // A missing button parameter reads as -1 and is ignored like any button other than 0.
        if (event.parameterInt("button", -1) != 0 || currentScreen != static_cast<int32_t>(RuntimeScreen::Piano))
            return;
        const int32_t note = pianoNoteFromEvent(event, keyboard);
        if (note >= 21)
            pianoMouseHeldNote = pianoSelectedNote = note;
    });
    listen(keyboard, "mouseover", [this, keyboard](Event& event) {
        // While a note is held with the mouse, hovering does not change the selection, so dragging
        // across the keys keeps the pressed one.
        if (currentScreen != static_cast<int32_t>(RuntimeScreen::Piano) || pianoMouseHeldNote >= 0)
            return;
        const int32_t note = pianoNoteFromEvent(event, keyboard);
        if (note >= 21)
            pianoSelectedNote = note;
    });
    // Bound to the document, so a release outside the keyboard also ends the hold.
    listen(document, "mouseup", [this](Event& event) {
        if (event.parameterInt("button", -1) == 0 && pianoMouseHeldNote >= 0)
            pianoMouseHeldNote = -1;
    });
}

} // namespace Solvarin
