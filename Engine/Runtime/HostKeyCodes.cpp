/*
 * Translates between macOS virtual key codes and the engine's keys, and turns "<frame>:<key>" text
 * into key presses replayed by frame. One compile-time table serves both directions: a host code
 * indexes it directly, and the reverse lookup scans it. The parser tries a host code, a function
 * key, a letter without an engine key and then an engine key name, and yields a host code
 * whichever matches. The sender keeps no state between calls, so it finds releases by comparing
 * frame numbers.
 */
#include "Runtime/HostKeyCodes.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

namespace Solvarin {
namespace {

// macOS virtual key code -> KeyCode value; -1 where the engine has no key.
// Left and right modifiers share a code, so releasing either releases the key.
constexpr std::array<int8_t, 127> kMacKeyTable = [] {
    std::array<int8_t, 127> table {};
    // Zero is a real engine value (host code 13 maps to it), so a slot left at its initial zero
    // would pass for a mapped key.
    for (int8_t& value : table)
        value = -1;
    const int8_t pairs[][2] = {
        {0, 1}, {1, 2}, {2, 3}, {3, 6}, {4, 16}, {5, 15}, {6, 10}, {7, 11}, {8, 12}, {9, 13},
        {11, 14}, {12, 4}, {13, 0}, {14, 5}, {15, 8}, {16, 21}, {17, 20}, {18, 34}, {19, 35},
        {20, 36}, {21, 37}, {22, 39}, {23, 38}, {25, 42}, {26, 40}, {28, 41}, {29, 33}, {30, 24},
        {32, 22}, {33, 23}, {34, 7}, {36, 32}, {38, 18}, {45, 17}, {46, 19}, {48, 31}, {49, 29},
        {51, 43}, {53, 30}, {54, 28}, {55, 28}, {56, 25}, {58, 27}, {59, 26}, {60, 25}, {61, 27},
        {62, 26}, {118, 9}, {123, 46}, {124, 47}, {125, 45}, {126, 44},
    };
    for (const auto& pair : pairs)
        table[static_cast<size_t>(pair[0])] = pair[1];
    return table;
}();

} // namespace

bool HostKeyCodes::toKeyCode(unsigned short hostKey, KeyCode& key)
{
    // The size test must come first because the index itself is unchecked; 126 is the last code in
    // the table. `key` keeps its old value on failure.
    if (hostKey >= kMacKeyTable.size() || kMacKeyTable[hostKey] < 0)
        return false;
    key = static_cast<KeyCode>(kMacKeyTable[hostKey]);
    return true;
}

std::optional<unsigned short> HostKeyCodes::fromKeyCode(KeyCode key)
{
    for (size_t code = 0; code < kMacKeyTable.size(); ++code) {
        // Host codes 56 and 60 both hold 25, and the upward scan answers 56. The sign test keeps
        // an unmapped slot's -1 from being compared as a key.
        if (kMacKeyTable[code] >= 0 && static_cast<KeyCode>(kMacKeyTable[code]) == key)
            return static_cast<unsigned short>(code);
    }
    return std::nullopt;
}

namespace {

// The function keys by name: host keys the player and the editor read (F3, F4) even where the engine has no key.
constexpr std::pair<std::string_view, unsigned short> kFunctionKeys[] = {
    {"F1", 122}, {"F2", 120}, {"F3", 99}, {"F4", 118}, {"F5", 96}, {"F6", 97},
    {"F7", 98}, {"F8", 100}, {"F9", 101}, {"F10", 109}, {"F11", 103}, {"F12", 111},
};

// The letters the engine has no key for, by their host key codes: a person can still press them.
constexpr std::pair<char, unsigned short> kHostOnlyLetters[] = {{'k', 40}, {'l', 37}, {'o', 31}, {'p', 35}};

/// The host key of a one-letter name, in either case, that the engine has no key for.
std::optional<unsigned short> hostOnlyLetter(std::string_view name)
{
    if (name.size() == 1)
        for (const auto& [letter, code] : kHostOnlyLetters)
            if (name[0] == letter || name[0] == letter - 'a' + 'A')
                return code;
    return std::nullopt;
}

/// Every key name a scripted key takes, for the line that refuses another.
std::string keyNames()
{
    std::string letters;
    for (char c = 'a'; c <= 'z'; ++c) {
        const std::string_view letter(&c, 1);
        if (hostOnlyLetter(letter) || InputManager::stringToKeyCode(letter) != KeyCode::Invalid)
            letters += std::string(letters.empty() ? "" : " ") + c;
    }
    std::string named;
    for (const char* name : {"Space", "Escape", "Tab", "Enter", "Return", "Backspace", "Delete", "Up", "Down",
             "Left", "Right", "Shift", "Control", "Alt", "Command", "[", "]"})
        if (InputManager::stringToKeyCode(name) != KeyCode::Invalid)
            named += std::string(named.empty() ? "" : " ") + name;
    return "0 to 9, " + letters + ", " + named + ", F1 to F12";
}

/// A whole non-negative decimal number with nothing around it.
std::optional<long> wholeNumber(std::string_view text)
{
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Conversion stops at the first non-digit, so "12x" yields 12 but leaves `end` short of the
    // text's end and is refused. A value too big for a long sets `error`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

Result<HostKeyCodes::ScriptedKey> HostKeyCodes::parseScriptedKey(std::string_view text, std::optional<long> frameCount)
{
    using Failure = Result<ScriptedKey>;
    const std::string quoted = "\"" + std::string(text) + "\"";
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return Failure::failure("key " + quoted + " has no frame: write <frame>:<key>");
    ScriptedKey key;
    const std::optional<long> frame = wholeNumber(text.substr(0, colon));
    if (!frame)
        return Failure::failure("key " + quoted + ": the frame is not a whole number");
    if (frameCount && *frame >= *frameCount)
        return Failure::failure("key " + quoted + ": frame " + std::to_string(*frame) + " is out of range (the run has "
            + std::to_string(*frameCount) + " frames, 0 to " + std::to_string(*frameCount - 1) + ")");
    key.frame = *frame;
    const std::string_view name = text.substr(colon + 1);
    if (name.empty())
        return Failure::failure("key " + quoted + " names no key");
    if (name.front() == '#') {
        const std::optional<long> code = wholeNumber(name.substr(1));
        KeyCode engineKey {};
        // The range test precedes the cast: 65554 would otherwise wrap to 18 and pass as a mapped
        // key. `engineKey` just satisfies the call; the result keeps the host code.
        if (!code || *code > 0xFFFF || !toKeyCode(static_cast<unsigned short>(*code), engineKey))
            return Failure::failure("key " + quoted + ": " + std::string(name) + " is not a host key code the engine maps");
        key.code = static_cast<unsigned short>(*code);
        return key;
    }
    // A single digit such as "5" goes on to the name lookup, while "18" stops here with "#18" as
    // the suggestion.
    if (name.size() > 1 && wholeNumber(name))
        return Failure::failure("key " + quoted + ": a bare number is ambiguous; type a digit as one character or "
            "write a host key code as #" + std::string(name));
    // "F3" gives 99 here although the table has no engine key for 99, so "#99" is refused above.
    for (const auto& [functionName, functionCode] : kFunctionKeys)
        if (name == functionName) {
            key.code = functionCode;
            return key;
        }
    const std::optional<unsigned short> letter = hostOnlyLetter(name);
    // Host-only letters have no mapped table slot, so the reverse lookup could not find them and
    // their own list is asked first.
    const std::optional<unsigned short> code = letter ? letter : fromKeyCode(InputManager::stringToKeyCode(name));
    if (!code)
        return Failure::failure("key " + quoted + ": unknown key name \"" + std::string(name) + "\"; the names are "
            + keyNames() + ", or a host key code as #<code>");
    // `tap` stays false: the text cannot express it, so a caller that wants a tap sets it on the
    // result.
    key.code = *code;
    return key;
}

void HostKeyCodes::sendScriptedKeys(const std::vector<ScriptedKey>& keys, long frame,
    const std::function<void(unsigned short code, bool down)>& send)
{
    // A release depends on a call for the frame right after the press; if that frame is skipped,
    // the key gets no release from here. With one key scripted at frames 5 and 6, the call for 6
    // sends up, then down.
    for (const ScriptedKey& key : keys)
        if (!key.tap && key.frame + 1 == frame)
            send(key.code, false);
    for (const ScriptedKey& key : keys)
        if (key.frame == frame) {
            send(key.code, true);
            if (key.tap)
                send(key.code, false);
        }
}

} // namespace Solvarin
