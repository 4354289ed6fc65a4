#pragma once

#include "Core/Result.h"
#include "Scene/InputManager.h"

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

/// Host key codes (macOS virtual key codes, which the hosts translate Qt and SDL keys into) and the
/// engine's keys.
namespace Solvarin::HostKeyCodes {

/// The engine key of a host key code; false where the engine has none.
bool toKeyCode(unsigned short hostKey, KeyCode& key);
/// The lowest host key code that gives `key`; nothing for `KeyCode::Invalid`.
std::optional<unsigned short> fromKeyCode(KeyCode key);

/// One scripted key press: the host key goes down before frame `frame`'s update and up before the next; a tap
/// goes down and up before that one update, as a short press in a slow frame does.
struct ScriptedKey {
    long frame = 0;
    unsigned short code = 0;
    bool tap = false;
};
/// How a scripted key is written, for usage lines.
inline constexpr const char* kScriptedKeyForm
    = "--key <frame>:<key>, the key a name (1, a, Space, Escape) or a host key code as #<code> (#18)";
inline constexpr const char* kScriptedTapForm
    = "--tap <frame>:<key>, the key a name (1, a, Space, Escape) or a host key code as #<code> (#18)";
/// Reads "<frame>:<key>": the key is a name as the input bindings write it (`InputManager::stringToKeyCode`:
/// digits and letters by their character), a letter the engine has no key for (k, l, o, p) or a function key
/// F1 to F12 (host keys, whether or not the engine maps them) or a host key code the engine maps, written
/// "#18"; an unknown name's failure lists the names; a bare number of more than one digit is refused as
/// ambiguous. A frame at or past `frameCount` (when given) is out of range.
/// The failure says what is wrong with the text.
Result<ScriptedKey> parseScriptedKey(std::string_view text, std::optional<long> frameCount = std::nullopt);
/// Hands the host `frame`'s scripted keys in the order a person makes them: first the releases of the keys
/// pressed at the frame before (so a key pressed again goes down again), then each press, a tap's release
/// right after its press.
void sendScriptedKeys(const std::vector<ScriptedKey>& keys, long frame,
    const std::function<void(unsigned short code, bool down)>& send);

} // namespace Solvarin::HostKeyCodes
