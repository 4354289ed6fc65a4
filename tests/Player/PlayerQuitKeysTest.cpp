#include "Player/GameRuntimeView.h"

#include <gtest/gtest.h>

using namespace Solvarin;

// A quit chord one of whose keys, modifiers included, the project binds stays the game's: the player crouching
// on Ctrl who presses the sample's Q goes on playing. The desktop's other Quit chords are judged each on its own.
TEST(PlayerQuitKeys, AChordSharingAKeyWithTheProjectsBindingsIsLeftToTheGame)
{
    // The last is two chords in a row, as a theme may bind: a key of either is enough.
    const QKeySequence ctrlQ(Qt::CTRL | Qt::Key_Q), altF4(Qt::ALT | Qt::Key_F4),
        shiftMetaX(Qt::SHIFT | Qt::META | Qt::Key_X),
        ctrlXThenQ(QKeyCombination(Qt::CTRL | Qt::Key_X), QKeyCombination(Qt::Key_Q));
    struct Case {
        const char* name;
        std::vector<KeyCode> bound;
        QList<QKeySequence> kept;
    };
    const Case cases[] = {
        {"no bindings", {}, {ctrlQ, altF4, shiftMetaX, ctrlXThenQ}},
        {"the sample's Q", {KeyCode::W, KeyCode::S, KeyCode::A, KeyCode::D, KeyCode::E, KeyCode::Q, KeyCode::Space},
            {altF4, shiftMetaX}},
        {"Ctrl", {KeyCode::Control}, {altF4, shiftMetaX}},
        {"Alt", {KeyCode::Alt}, {ctrlQ, shiftMetaX, ctrlXThenQ}},
        {"F4, a key of its own in the engine", {KeyCode::F4}, {ctrlQ, shiftMetaX, ctrlXThenQ}},
        {"Shift", {KeyCode::Shift}, {ctrlQ, altF4, ctrlXThenQ}},
        {"Command, the Meta key", {KeyCode::Command}, {ctrlQ, altF4, ctrlXThenQ}},
        {"X", {KeyCode::X}, {ctrlQ, altF4}},
        {"keys of no chord", {KeyCode::W, KeyCode::Space, KeyCode::Escape}, {ctrlQ, altF4, shiftMetaX, ctrlXThenQ}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quitKeysFreeOf({ctrlQ, altF4, shiftMetaX, ctrlXThenQ}, c.bound), c.kept);
    }
}
