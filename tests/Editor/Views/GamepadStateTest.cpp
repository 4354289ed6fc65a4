/*
 * Checks how a controller reading becomes the GamepadState passed to the engine: button bits, axes
 * and glyph style. The style is derived from the vendor and category texts, the rest from the
 * fields that the reading's profile allows.
 */
#include "Views/GamepadState.h"

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(GamepadStateTest, GlyphStyleComesFromVendorAndCategory)
{
    struct Row {
        const char* vendor;
        const char* category;
        uint32_t style;
    };
    // Either text is enough, in any letter case. Style 1 is tested before style 2, so "PlayStation
    // on a Switch" gives 1, and unknown names give 0.
    const Row rows[] = {
        {"DUALSENSE Wireless Controller", "", 1}, {"", "DualSense", 1}, {"Sony Interactive", "Gamepad", 1},
        {"Pro Controller", "Switch Pro Controller", 2}, {"", "Joy-Con", 2}, {"Nintendo", "", 2},
        {"PlayStation on a Switch", "", 1}, {"Xbox Wireless Controller", "Xbox One", 0}, {"", "", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.vendor) + " / " + row.category);
        EXPECT_EQ(gamepadGlyphStyle(row.vendor, row.category), row.style);
    }
}

TEST(GamepadStateTest, ButtonsAndAxesAreEncodedPerProfile)
{
    // No controller gives the default state.
    EXPECT_EQ(encodeGamepadState(std::nullopt), GamepadState {});

    ControllerReading extended;
    extended.buttonA = true;
    extended.padUp = true;
    extended.leftX = 0.25f;
    extended.rightTrigger = 0.75f;
    GamepadState state = encodeGamepadState(extended);
    EXPECT_TRUE(state.connected);
    // 1025 is 1 + 1024: buttonA is bit 0 and padUp is bit 10.
    EXPECT_EQ(state.buttons, 1025u);
    EXPECT_FLOAT_EQ(state.leftX, 0.25f);
    EXPECT_FLOAT_EQ(state.rightTrigger, 0.75f);

    ControllerReading all = extended;
    all.buttonB = all.buttonX = all.buttonY = all.leftShoulder = all.rightShoulder = all.menu = true;
    all.padDown = all.padLeft = all.padRight = true;
    // The mask works out to 0x3D3F: the eleven buttons set so far, with bits 6, 7 and 9 clear. The
    // thumbstick and options buttons fill those three below, giving 0x3FFF.
    EXPECT_EQ(encodeGamepadState(all).buttons, 0x3DFFu & ~(0xC0u | 0x200u)); // optional buttons absent
    all.leftThumbstickButton = all.rightThumbstickButton = all.options = true;
    EXPECT_EQ(encodeGamepadState(all).buttons, 0x3FFFu);

    ControllerReading micro;
    micro.profile = ControllerReading::Profile::Micro;
    micro.padX = 1.0f;
    micro.padRight = true;
    micro.buttonX = true;
    micro.leftTrigger = 0.5f; // not read from a micro gamepad
    state = encodeGamepadState(micro);
    // 8194 is 8192 + 2, bits 13 and 1, for padRight and buttonX. The pad also drives the left
    // stick, so padX arrives as leftX.
    EXPECT_EQ(state.buttons, 8194u);
    EXPECT_FLOAT_EQ(state.leftX, 1.0f);
    EXPECT_FLOAT_EQ(state.rightX, 0.0f);
    EXPECT_FLOAT_EQ(state.leftTrigger, 0.0f);

    ControllerReading none;
    none.profile = ControllerReading::Profile::None;
    none.vendorName = "DualShock";
    none.buttonA = true;
    // Without a usable profile the controller still counts as connected and keeps its glyph style,
    // but buttonA is not read.
    state = encodeGamepadState(none);
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(state.buttons, 0u);
    EXPECT_EQ(state.glyphStyle, 1u);
}
