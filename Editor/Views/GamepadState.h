#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace Solvarin {

/// The full controller state the view sends to the bridge every frame step.
struct GamepadState {
    bool connected = false;
    float leftX = 0.0f, leftY = 0.0f, rightX = 0.0f, rightY = 0.0f;
    float leftTrigger = 0.0f, rightTrigger = 0.0f;
    /// Bit i while button i is held (A, B, X, Y, shoulders, stick buttons, menu, options, pad up, down,
    /// left, right); bits 14 and above are never set.
    uint32_t buttons = 0;
    /// 0 generic, 1 PlayStation family, 2 Nintendo family.
    uint32_t glyphStyle = 0;
    bool operator==(const GamepadState&) const = default;
};

/// One read of a controller, in the platform's values (axes -1..1, triggers 0..1).
struct ControllerReading {
    enum class Profile { None, Extended, Micro };
    Profile profile = Profile::Extended;
    std::string_view vendorName;
    std::string_view productCategory;
    float leftX = 0.0f, leftY = 0.0f, rightX = 0.0f, rightY = 0.0f;
    float leftTrigger = 0.0f, rightTrigger = 0.0f;
    bool buttonA = false, buttonB = false, buttonX = false, buttonY = false;
    bool leftShoulder = false, rightShoulder = false;
    std::optional<bool> leftThumbstickButton, rightThumbstickButton;
    bool menu = false;
    std::optional<bool> options;
    bool padUp = false, padDown = false, padLeft = false, padRight = false;
    /// The micro profile's pad axes, which become its left stick.
    float padX = 0.0f, padY = 0.0f;
};

/// 1 when "<vendor> <category>" in lower case holds "dualsense", "dualshock", "playstation" or "sony";
/// else 2 for "nintendo", "switch" or "joy-con"; else 0.
uint32_t gamepadGlyphStyle(std::string_view vendorName, std::string_view productCategory);

/// What the view sends for a controller read, or for none (the disconnected state: all zeros).
GamepadState encodeGamepadState(const std::optional<ControllerReading>& reading);

} // namespace Solvarin
