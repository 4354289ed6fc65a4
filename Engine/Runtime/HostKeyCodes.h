#pragma once

#include "Core/Result.h"
#include "Scene/InputManager.h"

#include <optional>
#include <string_view>

/// Host key codes (macOS virtual key codes, which the hosts translate Qt and SDL keys into) and the
/// engine's keys.
namespace Solvarin::HostKeyCodes {

/// The engine key of a host key code; false where the engine has none.
bool toKeyCode(unsigned short hostKey, KeyCode& key);
/// The lowest host key code that gives `key`; nothing for `KeyCode::Invalid`.
std::optional<unsigned short> fromKeyCode(KeyCode key);

/// One scripted key press: the host key goes down before frame `frame`'s update and up before the next.
struct ScriptedKey {
    long frame = 0;
    unsigned short code = 0;
};
/// How a scripted key is written, for usage lines.
inline constexpr const char* kScriptedKeyForm
    = "--key <frame>:<key>, the key a name (1, a, Space, Escape) or a host key code as #<code> (#18)";
/// Reads "<frame>:<key>": the key is a name as the input bindings write it (`InputManager::stringToKeyCode`:
/// digits and letters by their character) or a host key code the engine maps, written "#18"; a bare number of
/// more than one digit is refused as ambiguous. A frame at or past `frameCount` (when given) is out of range.
/// The failure says what is wrong with the text.
Result<ScriptedKey> parseScriptedKey(std::string_view text, std::optional<long> frameCount = std::nullopt);

} // namespace Solvarin::HostKeyCodes
