#pragma once

#include "Scene/InputManager.h"

#include <optional>

/// Host key codes (macOS virtual key codes, which the hosts translate Qt and SDL keys into) and the
/// engine's keys.
namespace Solvarin::HostKeyCodes {

/// The engine key of a host key code; false where the engine has none.
bool toKeyCode(unsigned short hostKey, KeyCode& key);
/// The lowest host key code that gives `key`; nothing for `KeyCode::Invalid`.
std::optional<unsigned short> fromKeyCode(KeyCode key);

} // namespace Solvarin::HostKeyCodes
