#include "Player/GameRuntimeView.h"

#include <gtest/gtest.h>

using namespace Solvarin;

// A quit chord one of whose keys, modifiers included, the project binds stays the game's: the player crouching
// on Ctrl who presses the sample's Q goes on playing. The desktop's other Quit chords are judged each on its own.
TEST(PlayerQuitKeys, AChordSharingAKeyWithTheProjectsBindingsIsLeftToTheGame)
{
    const QKeySequence ctrlQ(Qt::CTRL | Qt::Key_Q), altF4(Qt::ALT | Qt::Key_F4),
        shiftMetaX(Qt::SHIFT | Qt::META | Qt::Key_X);
    struct Case {
        const char* name;
        std::vector<KeyCode> bound;
        QList<QKeySequence> kept;
    };
    const Case cases[] = {
        {"no bindings", {}, {ctrlQ, altF4, shiftMetaX}},
        {"the sample's Q", {KeyCode::W, KeyCode::S, KeyCode::A, KeyCode::D, KeyCode::E, KeyCode::Q, KeyCode::Space},
            {altF4, shiftMetaX}},
        {"Ctrl", {KeyCode::Control}, {altF4, shiftMetaX}},
        {"Alt", {KeyCode::Alt}, {ctrlQ, shiftMetaX}},
        {"F4, a key of its own in the engine", {KeyCode::F4}, {ctrlQ, shiftMetaX}},
        {"Shift", {KeyCode::Shift}, {ctrlQ, altF4}},
        {"Command, the Meta key", {KeyCode::Command}, {ctrlQ, altF4}},
        {"X", {KeyCode::X}, {ctrlQ, altF4}},
        {"keys of no chord", {KeyCode::W, KeyCode::Space, KeyCode::Escape}, {ctrlQ, altF4, shiftMetaX}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(quitKeysFreeOf({ctrlQ, altF4, shiftMetaX}, c.bound), c.kept);
    }
}
