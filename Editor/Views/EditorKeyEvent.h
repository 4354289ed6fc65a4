#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Solvarin {

/// A keyboard event as the editor's key rules read it: macOS key code and device-independent flags.
struct EditorKeyEvent {
    static constexpr uint32_t kShift = 0x20000;
    static constexpr uint32_t kControl = 0x40000;
    static constexpr uint32_t kOption = 0x80000;
    static constexpr uint32_t kCommand = 0x100000;
    static constexpr uint32_t kFunction = 0x800000;

    uint16_t keyCode = 0;
    uint32_t modifierFlags = 0;
    /// The typed characters (UTF-8); none for a key that types nothing.
    std::optional<std::string> characters;
    bool isARepeat = false;
    /// Mouse buttons held while the key went down; bit 1 is the right button.
    uint32_t pressedMouseButtons = 0;
};

/// Where the keyboard focus lies when a key event arrives.
struct EditorKeyFocus {
    /// The key window, or the main window when there is none.
    bool hasWindow = true;
    /// A dialog or tool window (file dialogs included).
    bool windowIsPanel = false;
    std::string windowTitle;
    bool hasFirstResponder = true;
    /// The focused widget edits text (line and text edits, spin boxes, editable combo boxes).
    bool firstResponderIsText = false;
};

/// The text a key event commits for the engine: none with Control, Command or Function held, for no or
/// empty characters, or when any scalar is a control or format character (Cc, Cf).
std::optional<std::string> solvarinCommittedText(const EditorKeyEvent& event);

} // namespace Solvarin
