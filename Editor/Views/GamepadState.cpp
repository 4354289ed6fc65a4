/*
 * Turns an optional controller reading into the state the view sends: the two names choose the
 * glyph style, and the profile decides which axes and button bits are filled. Both functions
 * depend on their arguments alone, so equal readings give equal states.
 */
#include "Views/GamepadState.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace Solvarin {

uint32_t gamepadGlyphStyle(std::string_view vendorName, std::string_view productCategory)
{
    std::string text;
    text.reserve(vendorName.size() + productCategory.size() + 1);
    // The space keeps a search word from forming across the end of one name and the start of the
    // other.
    text.append(vendorName).append(" ").append(productCategory);
    // The lambda takes unsigned char because std::tolower is undefined for the negative values
    // that non-ASCII bytes can have as char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto has = [&](std::string_view word) { return text.find(word) != std::string::npos; };
    if (has("dualsense") || has("dualshock") || has("playstation") || has("sony"))
        return 1;
    if (has("nintendo") || has("switch") || has("joy-con"))
        return 2;
    return 0;
}

GamepadState encodeGamepadState(const std::optional<ControllerReading>& reading)
{
    GamepadState state;
    if (!reading)
        return state;
    const ControllerReading& r = *reading;
    state.connected = true;
    state.glyphStyle = gamepadGlyphStyle(r.vendorName, r.productCategory);
    // Such a controller still counts as connected and keeps its glyph style, with no input.
    if (r.profile == ControllerReading::Profile::None)
        return state;
    auto bit = [&](bool held, uint32_t index) {
        if (held)
            state.buttons |= 1u << index;
    };
    if (r.profile == ControllerReading::Profile::Extended) {
        state.leftX = r.leftX;
        state.leftY = r.leftY;
        state.rightX = r.rightX;
        state.rightY = r.rightY;
        state.leftTrigger = r.leftTrigger;
        state.rightTrigger = r.rightTrigger;
        bit(r.buttonA, 0);
        bit(r.buttonB, 1);
        bit(r.buttonX, 2);
        bit(r.buttonY, 3);
        bit(r.leftShoulder, 4);
        bit(r.rightShoulder, 5);
        bit(r.leftThumbstickButton.value_or(false), 6);
        bit(r.rightThumbstickButton.value_or(false), 7);
        bit(r.menu, 8);
        bit(r.options.value_or(false), 9);
    } else {
        state.leftX = r.padX;
        state.leftY = r.padY;
        bit(r.buttonA, 0);
        // X moves to bit 1 here: A and X held give 3, against 5 in the extended profile.
        bit(r.buttonX, 1);
    }
    bit(r.padUp, 10);
    bit(r.padDown, 11);
    bit(r.padLeft, 12);
    bit(r.padRight, 13);
    return state;
}

} // namespace Solvarin
