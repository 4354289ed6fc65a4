/*
 * Feeds key, mouse and gamepad state to the shared InputManager and checks what its queries answer
 * before and after update(). A fed change can be read at once; update() ends the frame, dropping
 * the edges just told and bringing up the next waiting press if there is one. For keys and
 * buttons, Down and Up tell edges while Pressed tells the held state. The instance outlives a
 * test, so tests that feed it clear it first.
 */
#include "Scene/InputManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace Solvarin;
using Math::Vector2;

namespace {

class InputManagerTest : public testing::Test {
protected:
    void SetUp() override { input.clear(); }
    void TearDown() override { input.clear(); }

    // Feeds a connected pad. Each call states the whole pad, so arguments left out put their
    // stick, trigger or buttons back to zero. The mask comes before the triggers here but after
    // them in setGamepadState, so take care when passing either by position.
    void pad(float lx, float ly, float rx = 0, float ry = 0, uint32_t mask = 0, float lt = 0, float rt = 0)
    {
        input.setGamepadState(true, lx, ly, rx, ry, lt, rt, mask, GamepadGlyphStyle::Xbox);
    }

    InputManager& input = InputManager::getInstance();
};

TEST_F(InputManagerTest, KeyEdgesLastExactlyOneUpdate)
{
    EXPECT_FALSE(input.isKeyPressed(KeyCode::W));
    EXPECT_FALSE(input.isKeyDown(KeyCode::W));
    EXPECT_FALSE(input.isKeyUp(KeyCode::W));

    input.setKeyPressed(KeyCode::W, true);
    EXPECT_TRUE(input.isKeyDown(KeyCode::W));
    EXPECT_TRUE(input.isAnyDigitalInputDown());
    input.update();
    EXPECT_TRUE(input.isKeyPressed(KeyCode::W));
    EXPECT_FALSE(input.isKeyDown(KeyCode::W));
    // The any-input query follows the down edge, not the held state: W is still held here.
    EXPECT_FALSE(input.isAnyDigitalInputDown());

    input.setKeyPressed(KeyCode::W, false);
    EXPECT_TRUE(input.isKeyUp(KeyCode::W));
    input.update();
    EXPECT_FALSE(input.isKeyUp(KeyCode::W));
}

// What a slow frame sees of the presses and releases fed before its update, and what the frames after it see:
// every press goes down in some frame, one a frame, and a release is told with the press it followed.
TEST_F(InputManagerTest, EveryPressBeforeAnUpdateGoesDownInSomeFrame)
{
    // What one frame answers: down and up are edges and may both be true, held is the state after
    // the last event fed.
    struct Seen {
        bool down, up, held;
    };
    struct Case {
        const char* name;
        bool heldBefore;
        std::vector<bool> fed;
        std::vector<Seen> frames;
    };
    // In "a tap and a press", press, release, press are all fed before the first update. Frame 0
    // tells the first press with its release, and held is already true because the last event was
    // a press. The update brings the second press into frame 1, with no release, and frame 2 only
    // holds. In "a press fed twice" the second press has no release before it, so it adds no
    // frame.
    const Case cases[] = {
        {"press", false, {true}, {{true, false, true}, {false, false, true}}},
        {"release", true, {false}, {{false, true, false}, {false, false, false}}},
        {"press and release in one frame", false, {true, false}, {{true, true, false}, {false, false, false}}},
        {"release and press in one frame", true, {false, true}, {{true, true, true}, {false, false, true}}},
        {"two taps in one frame", false, {true, false, true, false},
            {{true, true, false}, {true, true, false}, {false, false, false}}},
        {"a tap and a press in one frame", false, {true, false, true},
            {{true, true, true}, {true, false, true}, {false, false, true}}},
        {"release and a tap in one frame", true, {false, true, false}, {{true, true, false}, {false, false, false}}},
        {"a press fed twice", false, {true, true}, {{true, false, true}, {false, false, true}}},
    };
    struct Device {
        const char* name;
        std::function<void(bool)> feed;
        std::function<Seen()> seen;
    };
    const Device devices[] = {
        {"Escape", [&](bool pressed) { input.setKeyPressed(KeyCode::Escape, pressed); },
            [&] {
                // Pause must agree with Escape on every read, not just in one case.
                EXPECT_EQ(input.isPauseDown(), input.isKeyDown(KeyCode::Escape));
                return Seen {input.isKeyDown(KeyCode::Escape), input.isKeyUp(KeyCode::Escape),
                    input.isKeyPressed(KeyCode::Escape)};
            }},
        {"left button", [&](bool pressed) { input.setMouseButtonPressed(MouseButton::Left, pressed); },
            [&] {
                return Seen {input.isMouseButtonDown(MouseButton::Left), input.isMouseButtonUp(MouseButton::Left),
                    input.isMouseButtonPressed(MouseButton::Left)};
            }},
    };
    for (const Device& device : devices)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << device.name << ": " << c.name);
            input.clear();
            // The update ends the frame of this first press, so its down edge cannot mix with the
            // events of the case.
            if (c.heldBefore) {
                device.feed(true);
                input.update();
            }
            for (const bool pressed : c.fed)
                device.feed(pressed);
            // Frame 0 is read before any update, so the update stands last in the loop.
            for (size_t frame = 0; frame < c.frames.size(); ++frame) {
                SCOPED_TRACE(testing::Message() << "frame " << frame);
                const Seen seen = device.seen();
                EXPECT_EQ(seen.down, c.frames[frame].down);
                EXPECT_EQ(seen.up, c.frames[frame].up);
                EXPECT_EQ(seen.held, c.frames[frame].held);
                EXPECT_EQ(input.isAnyDigitalInputDown(), c.frames[frame].down);
                input.update();
            }
        }
}

TEST_F(InputManagerTest, MovementCombinesStickAndKeys)
{
    struct Case { float lx, ly; bool w, a, d; float ex, ey; };
    // The third row fits a dead zone of 0.16 rescaled to the full range: (0.5 - 0.16) / (1 - 0.16)
    // = 0.40476. The first row has length 0.141, inside that zone, and gives zero. Stick right
    // plus W sums to (1, 1), which is scaled back to length 1, so 0.70711 on each axis. A and D
    // cancel.
    const Case cases[] = {
        {0.1f, 0.1f, false, false, false, 0.0f, 0.0f},
        {1.0f, 0.0f, false, false, false, 1.0f, 0.0f},
        {0.5f, 0.0f, false, false, false, 0.40476f, 0.0f},
        {1.0f, 0.0f, true, false, false, 0.70711f, 0.70711f},
        {0.0f, 0.0f, false, true, true, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lx << "," << c.ly << " w" << c.w << " a" << c.a << " d" << c.d);
        input.clear();
        pad(c.lx, c.ly);
        input.setKeyPressed(KeyCode::W, c.w);
        input.setKeyPressed(KeyCode::A, c.a);
        input.setKeyPressed(KeyCode::D, c.d);
        const Vector2 move = input.getMovementInput();
        EXPECT_NEAR(move.x, c.ex, 1e-4f);
        EXPECT_NEAR(move.y, c.ey, 1e-4f);
    }
}

TEST_F(InputManagerTest, GamepadLookCurve)
{
    pad(0, 0, 0.565f, 0);
    EXPECT_NEAR(input.getGamepadLook().x, 0.366f, 1e-3f);
    // The same stick value is fed again, so only the connected flag can turn the look to zero.
    input.setGamepadState(false, 0, 0, 0.565f, 0, 0, 0, 0, GamepadGlyphStyle::Xbox);
    EXPECT_EQ(input.getGamepadLook().x, 0.0f);
}

TEST_F(InputManagerTest, DisconnectReleasesButtonsButReportsUpOnce)
{
    const uint32_t south = 1u << static_cast<uint32_t>(GamepadButton::South);
    pad(0, 0, 0, 0, south);
    EXPECT_TRUE(input.isGamepadButtonDown(GamepadButton::South));
    input.update();
    // The mask still has South set: a disconnected pad must count as holding nothing, whatever
    // mask comes with it. The update above put the press in an earlier frame, so the up edge comes
    // from the disconnect alone.
    input.setGamepadState(false, 0, 0, 0, 0, 0, 0, south, GamepadGlyphStyle::Xbox);
    EXPECT_FALSE(input.isGamepadButtonPressed(GamepadButton::South));
    EXPECT_TRUE(input.isGamepadButtonUp(GamepadButton::South));
    EXPECT_FALSE(input.isGamepadButtonPressed(static_cast<GamepadButton>(14)));
}

TEST_F(InputManagerTest, GamepadActiveFlagFollowsLastDevice)
{
    // Small stick and trigger values, such as drift at rest, must not make the pad the active
    // device.
    pad(0.1f, 0.1f, 0, 0, 0, 0.1f);
    EXPECT_FALSE(input.isGamepadActive());
    pad(0.5f, 0.0f);
    EXPECT_TRUE(input.isGamepadActive());
    // A pad going back to rest does not give up the active state; only input from another device
    // does.
    pad(0.1f, 0.1f);
    EXPECT_TRUE(input.isGamepadActive());
    // Mouse movement has a threshold too: 0.0005 is ignored, 0.01 below takes over.
    input.setMouseDelta(Vector2(0.0005f, 0.0f));
    EXPECT_TRUE(input.isGamepadActive());
    input.setMouseDelta(Vector2(0.01f, 0.0f));
    EXPECT_FALSE(input.isGamepadActive());
}

TEST_F(InputManagerTest, StickCrossingDrivesUINavigation)
{
    // Navigation fires on the crossing, not the position: 0.5 is still short of the threshold and
    // 0.7 is past it. After the next update the unmoved stick gives no new edge.
    pad(0, 0.5f);
    input.update();
    pad(0, 0.7f);
    EXPECT_TRUE(input.isUIUpDown());
    input.update();
    EXPECT_FALSE(input.isUIUpDown());
    pad(-0.7f, 0);
    EXPECT_TRUE(input.isUILeftDown());
}

TEST_F(InputManagerTest, SensitivityClamps)
{
    input.setMouseLookSensitivity(10.0f);
    EXPECT_EQ(input.getMouseLookSensitivity(), 2.5f);
    input.setMouseLookSensitivity(0.0f);
    EXPECT_EQ(input.getMouseLookSensitivity(), 0.25f);
    // Later tests share the instance, so the sensitivity goes back to 1 here.
    input.setMouseLookSensitivity(1.0f);
}

TEST(InputKeyNames, StringToKeyCode)
{
    struct Case { const char* text; KeyCode key; };
    // Single letters match in either case, but words match only as spelled: "space" is known and
    // "SPACE" is not. Unknown names give Invalid, and so do letters without a key, such as "k".
    const Case cases[] = {
        {"q", KeyCode::Q}, {"Q", KeyCode::Q}, {"u", KeyCode::U}, {"0", KeyCode::Num0}, {"9", KeyCode::Num9},
        {" ", KeyCode::Space}, {"space", KeyCode::Space}, {"SPACE", KeyCode::Invalid}, {"ctrl", KeyCode::Control},
        {"Return", KeyCode::Enter}, {"delete", KeyCode::Backspace}, {"[", KeyCode::LeftBracket},
        {"F4", KeyCode::Invalid}, {"k", KeyCode::Invalid}, {"", KeyCode::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(InputManager::stringToKeyCode(c.text), c.key);
    }
}

} // namespace

// A tap between two updates reads as gone down and come up in one frame, never as held, and lasts one frame.
TEST(InputManagerTap, PressAndReleaseInOneFrame)
{
    InputManager& input = InputManager::getInstance();
    // This test does not use the fixture, so it clears the shared instance itself at both ends.
    input.clear();
    input.tapMouseButton(MouseButton::Left);
    EXPECT_TRUE(input.isMouseButtonDown(MouseButton::Left));
    EXPECT_TRUE(input.isMouseButtonUp(MouseButton::Left));
    EXPECT_FALSE(input.isMouseButtonPressed(MouseButton::Left));
    EXPECT_FALSE(input.isMouseButtonDown(MouseButton::Right));
    input.update();
    EXPECT_FALSE(input.isMouseButtonDown(MouseButton::Left));
    EXPECT_FALSE(input.isMouseButtonUp(MouseButton::Left));
    input.clear();
}
