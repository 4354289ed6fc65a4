#pragma once

#include "UI/Runtime/RuntimeUIState.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {

/// The piano screen: an instrument module's 88 keys played from the keyboard, the gamepad or the pointer.
struct PianoScreen : virtual RuntimeUIState {
    SVComponentHandle pianoInstrument {};
    int32_t pianoSelectedNote = 60;
    int32_t pianoOctaveBase = 48;
    int32_t pianoMouseHeldNote = -1;
    bool pianoSustain = false;
    bool pianoPerformanceActive = false;
    bool pianoCloseRequested = false;
    /// Notes the clean-up waits for; nothing here adds to them.
    std::vector<int32_t> pianoHeldNotes, pianoSustainedNotes;
    std::string pianoSampleRoot;
    /// The left stick as the last piano frame saw it, for threshold crossings.
    Math::Vector2 pianoPreviousStick {0.0f, 0.0f};
    struct PianoDrawn {
        bool exists = false;
        int32_t note = 0;
        bool sustain = false;
        int32_t velocityPercent = 0;
        int32_t state = 0;
    } pianoDrawn;
    /// "C4" for 60.
    static std::string pianoNoteName(int32_t note);
    /// The note of the key under the event's target (its "piano-key-" id), or -1.
    static int32_t pianoNoteFromEvent(const Event& event, const Element* keyboard);
    /// The 88 keys as a white row and a black row; `locked` (88 bytes) may be null.
    static std::string pianoKeyboardMarkup(int32_t selected, const uint8_t* locked);
    /// The velocity the input asks for, 0 to 1.
    static float pianoVelocity(const InputManager& input);

    /// Ends a sustained or active performance once the screen closed and no note is held.
    void cleanUpPiano() override;
    /// Describes the instrument for the requester and, when that succeeds with "piano-performance" present,
    /// enters the piano screen.
    void showPiano(uint64_t entity, uint64_t component, uint64_t requester) override;
    void pianoInput(Scene* scene, const ScreenKeys& keys) override;
    void forgetPianoPerformance() override;
    void installPianoListeners() override;
    virtual void closePiano();
    virtual void updatePianoInput(const InputManager& input);
};

} // namespace Solvarin
