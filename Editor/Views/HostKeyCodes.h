#pragma once

#include <cstdint>
#include <optional>

namespace Solvarin {

/// The macOS virtual key code (the engine's host key code) of a Qt key (`Qt::Key`); nothing for a key
/// without one (Caps Lock among them). The Control key maps to Control and Meta to Command.
std::optional<uint16_t> macKeyCodeForQtKey(int qtKey);

/// The macOS device-independent modifier flags (`EditorKeyEvent::kShift` and the rest) of Qt keyboard
/// modifiers (`Qt::KeyboardModifiers` as an integer): Ctrl is Command, as the editor's shortcuts take it,
/// Meta is Control, Alt is Option.
uint32_t macModifierFlagsForQt(int qtModifiers);

} // namespace Solvarin
