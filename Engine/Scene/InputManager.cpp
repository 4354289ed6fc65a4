/*
 * Turns raw key, mouse and gamepad input into the held, gone-down and come-up answers that
 * gameplay and menus ask for. Key and mouse changes pass through `feed`, which updates a held map
 * and counts edges; the edge queries read those counts and `update` spends them. Gamepad buttons
 * and stick steps have no counts: their edges come from comparing the current state with the copy
 * `update` took. A frame therefore feeds first, queries next and calls `update` last; querying
 * after `update` would miss that frame's edges.
 */
#include "Scene/InputManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

namespace Solvarin {
namespace {

using Math::Vector2;

// Map keys for the held and edge maps. Both enums start at 0 (W and Left), so keys and mouse
// buttons need separate maps.
uint32_t code(KeyCode key) { return static_cast<uint32_t>(key); }
uint32_t code(MouseButton button) { return static_cast<uint32_t>(button); }

float lengthSquared(Vector2 v) { return v.lengthSquared(); }

// Raises the magnitude and puts the sign back, because `std::pow` of a negative base with a
// fractional exponent is NaN. For example -0.5 with exponent 1.45 gives about -0.37.
float signedPower(float v, float exponent)
{
    if (v == 0.0f)
        return 0.0f;
    const float magnitude = std::pow(std::fabs(v), exponent);
    return v < 0.0f ? -magnitude : magnitude;
}

} // namespace

InputManager& InputManager::getInstance()
{
    static InputManager instance;
    return instance;
}

// Counts an edge only when the held state really changes, so repeated press events for a held key
// add nothing. A key seen for the first time starts as not held, so a stray release is ignored
// too.
void InputManager::feed(HeldMap& state, EdgeMap& edges, uint32_t key, bool pressed)
{
    bool& now = state[key];
    if (now == pressed)
        return;
    now = pressed;
    Edges& edge = edges[key];
    uint16_t& count = pressed ? edge.downs : edge.ups;
    // Stops at the maximum; wrapping to 0 would lose every waiting edge.
    if (count < UINT16_MAX)
        ++count;
}

void InputManager::setKeyPressed(KeyCode key, bool pressed)
{
    feed(m_keys, m_keyEdges, code(key), pressed);
    // Only a press takes over from the gamepad; letting go of a key leaves the active device as it
    // is.
    if (pressed)
        m_gamepadActive = false;
}

// If the button is already held, the press is no change and only the release counts, leaving the
// button up.
void InputManager::tapMouseButton(MouseButton button)
{
    setMouseButtonPressed(button, true);
    setMouseButtonPressed(button, false);
}

void InputManager::setMouseButtonPressed(MouseButton button, bool pressed)
{
    feed(m_mouseButtons, m_mouseEdges, code(button), pressed);
    if (pressed)
        m_gamepadActive = false;
}

void InputManager::setMousePosition(Vector2 position) { m_mousePosition = position; }

// Replaces the stored delta rather than adding to it, so with several calls in one frame the last
// one wins.
void InputManager::setMouseDelta(Vector2 delta)
{
    m_mouseDelta = delta;
    if (std::fabs(delta.x) > 0.001f || std::fabs(delta.y) > 0.001f)
        m_gamepadActive = false;
}

void InputManager::setMouseScrollDelta(float delta)
{
    m_scrollDelta = delta;
    if (std::fabs(delta) > 0.001f)
        m_gamepadActive = false;
}

void InputManager::setGamepadState(bool connected, float leftX, float leftY, float rightX, float rightY,
                                   float leftTrigger, float rightTrigger, uint32_t buttonMask,
                                   GamepadGlyphStyle glyphStyle)
{
    m_gamepadConnected = connected;
    m_glyphStyle = glyphStyle;
    // Clears the current state but not the previous buttons, which `isGamepadButtonUp` still needs
    // for its comparison.
    if (!connected) {
        m_gamepadButtons.fill(false);
        m_leftStick = Vector2(0.0f, 0.0f);
        m_rightStick = Vector2(0.0f, 0.0f);
        m_leftTrigger = 0.0f;
        m_rightTrigger = 0.0f;
        m_gamepadActive = false;
        return;
    }
    m_leftStick = Vector2(std::clamp(leftX, -1.0f, 1.0f), std::clamp(leftY, -1.0f, 1.0f));
    m_rightStick = Vector2(std::clamp(rightX, -1.0f, 1.0f), std::clamp(rightY, -1.0f, 1.0f));
    m_leftTrigger = std::clamp(leftTrigger, 0.0f, 1.0f);
    m_rightTrigger = std::clamp(rightTrigger, 0.0f, 1.0f);
    for (size_t i = 0; i < kGamepadButtonCount; ++i)
        m_gamepadButtons[i] = (buttonMask >> i) & 1u;
    // Compares squared lengths, so 0.04 means a deflection of 0.2. Idle input never clears the
    // flag here: it stays set until keyboard or mouse input, a disconnection or `clear`.
    if (buttonMask != 0 || lengthSquared(m_leftStick) > 0.04f || lengthSquared(m_rightStick) > 0.04f
        || m_leftTrigger > 0.15f || m_rightTrigger > 0.15f)
        m_gamepadActive = true;
}

void InputManager::setMouseLookSensitivity(float value) { m_mouseLookSensitivity = std::clamp(value, 0.25f, 2.5f); }

void InputManager::setGamepadLookSensitivity(float value)
{
    m_gamepadLookSensitivity = std::clamp(value, 0.25f, 2.5f);
}

// Looks up with `find`, since `operator[]` would insert an entry and cannot be used on a const
// map.
bool InputManager::held(const HeldMap& map, uint32_t key)
{
    const auto it = map.find(key);
    return it != map.end() && it->second;
}

bool InputManager::wentDown(const EdgeMap& edges, uint32_t key)
{
    const auto it = edges.find(key);
    return it != edges.end() && it->second.downs > 0;
}

bool InputManager::cameUp(const EdgeMap& edges, uint32_t key)
{
    const auto it = edges.find(key);
    return it != edges.end() && it->second.ups > 0;
}

// One press and one release are reported each frame. Further presses wait for the next frame, each with the
// release that followed it; a release with no press after it has been told already and goes.
void InputManager::spendFrame(EdgeMap& edges)
{
    // Two quick taps start as 2 downs and 2 ups, become 1 and 1 for the next frame, then the entry
    // is erased.
    for (auto it = edges.begin(); it != edges.end();) {
        Edges& edge = it->second;
        edge.downs = edge.downs > 0 ? edge.downs - 1 : 0;
        // The cap drops releases that have no waiting press. A held key fed release, press,
        // release has 1 down and 2 ups; the second up falls to 0 with the downs.
        edge.ups = std::min<uint16_t>(edge.ups > 0 ? edge.ups - 1 : 0, edge.downs);
        // With no downs left the cap has made ups 0 as well, so erasing loses nothing. `erase`
        // returns the next valid iterator.
        it = edge.downs == 0 ? edges.erase(it) : std::next(it);
    }
}

bool InputManager::isKeyPressed(KeyCode key) const { return held(m_keys, code(key)); }
bool InputManager::isKeyDown(KeyCode key) const { return wentDown(m_keyEdges, code(key)); }
bool InputManager::isKeyUp(KeyCode key) const { return cameUp(m_keyEdges, code(key)); }

bool InputManager::isMouseButtonPressed(MouseButton button) const { return held(m_mouseButtons, code(button)); }
bool InputManager::isMouseButtonDown(MouseButton button) const { return wentDown(m_mouseEdges, code(button)); }
bool InputManager::isMouseButtonUp(MouseButton button) const { return cameUp(m_mouseEdges, code(button)); }

bool InputManager::gamepadHeld(GamepadButton button) const
{
    const auto i = static_cast<uint32_t>(button);
    return i < kGamepadButtonCount && m_gamepadConnected && m_gamepadButtons[i];
}

bool InputManager::gamepadWentDown(GamepadButton button) const
{
    const auto i = static_cast<uint32_t>(button);
    // `gamepadHeld` must come first: its range check guards the array index after it.
    return gamepadHeld(button) && !m_previousGamepadButtons[i];
}

bool InputManager::isGamepadButtonPressed(GamepadButton button) const { return gamepadHeld(button); }
bool InputManager::isGamepadButtonDown(GamepadButton button) const { return gamepadWentDown(button); }
bool InputManager::isGamepadButtonUp(GamepadButton button) const
{
    // Connection is not required, so buttons held at a disconnection report up once.
    const auto i = static_cast<uint32_t>(button);
    return i < kGamepadButtonCount && m_previousGamepadButtons[i] && !m_gamepadButtons[i];
}

// True only on the frame the value reaches the threshold. With 0.62, going from 0.5 to 0.7 answers
// true; staying at 0.7 answers false, so a held stick gives one menu step.
bool InputManager::crossedAxisThreshold(float value, float previous, float threshold)
{
    return previous < threshold && value >= threshold;
}

// Covers keys, mouse buttons and gamepad buttons, including taps carried over from the last frame;
// sticks and triggers do not count.
bool InputManager::isAnyDigitalInputDown() const
{
    for (const EdgeMap* edges : {&m_keyEdges, &m_mouseEdges})
        for (const auto& [key, edge] : *edges)
            if (edge.downs > 0)
                return true;
    if (m_gamepadConnected) {
        for (size_t i = 0; i < kGamepadButtonCount; ++i) {
            if (m_gamepadButtons[i] && !m_previousGamepadButtons[i])
                return true;
        }
    }
    return false;
}

// Scales the length instead of each axis, which keeps the stick's direction, and restarts from 0
// at the edge of the zone so there is no jump. With a zone of 0.16, (0.58, 0) becomes 0.42 / 0.84,
// so (0.5, 0). `deadZone` must be below 1.
Vector2 InputManager::applyRadialDeadZone(Vector2 value, float deadZone)
{
    const float m = std::sqrt(lengthSquared(value));
    // The second test keeps the division by `m` away from zero when `deadZone` is 0.
    if (m > deadZone && m > 0.00001f) {
        // The `min` holds the result to length 1, since a stick pushed into a corner can measure
        // up to about 1.41.
        const float scale = std::min((m - deadZone) / (1.0f - deadZone), 1.0f) / m;
        return Vector2(value.x * scale, value.y * scale);
    }
    return Vector2(0.0f, 0.0f);
}

Vector2 InputManager::getGamepadMove() const
{
    return m_gamepadConnected ? applyRadialDeadZone(m_leftStick, 0.16f) : Vector2(0.0f, 0.0f);
}

Vector2 InputManager::getGamepadLook() const
{
    if (!m_gamepadConnected)
        return Vector2(0.0f, 0.0f);
    const Vector2 v = applyRadialDeadZone(m_rightStick, 0.13f);
    // The curve softens small movements and leaves 0 and 1 where they are. It works per axis, so
    // diagonals bend towards the stronger axis. Sensitivity and inversion are not applied here.
    return Vector2(signedPower(v.x, 1.45f), signedPower(v.y, 1.45f));
}

// Adds the keys to the stick, so opposite keys cancel out.
Vector2 InputManager::getMovementInput() const
{
    Vector2 move = getGamepadMove();
    if (isKeyPressed(KeyCode::A))
        move.x -= 1.0f;
    if (isKeyPressed(KeyCode::D))
        move.x += 1.0f;
    if (isKeyPressed(KeyCode::W))
        move.y += 1.0f;
    if (isKeyPressed(KeyCode::S))
        move.y -= 1.0f;
    const float squared = lengthSquared(move);
    // Shortens only vectors longer than 1, so a half-pushed stick stays slow. W with D gives (1,
    // 1), which becomes about (0.71, 0.71), no faster than W alone.
    if (squared > 1.0f) {
        const float inv = 1.0f / std::sqrt(squared);
        move = Vector2(move.x * inv, move.y * inv);
    }
    return move;
}

bool InputManager::isLookPressed() const
{
    // The trigger needs no connection check, because `setGamepadState` zeroes it on disconnection.
    return isMouseButtonPressed(MouseButton::Right) || m_leftTrigger > 0.35f;
}
bool InputManager::isFirePressed() const
{
    return isMouseButtonPressed(MouseButton::Left) || m_rightTrigger > 0.35f;
}
bool InputManager::isReloadDown() const { return isKeyDown(KeyCode::R) || gamepadWentDown(GamepadButton::West); }
bool InputManager::isInteractDown() const { return isKeyDown(KeyCode::F) || gamepadWentDown(GamepadButton::South); }
bool InputManager::isFlashlightDown() const
{
    return isKeyDown(KeyCode::Q) || gamepadWentDown(GamepadButton::North);
}
bool InputManager::isSprintPressed() const
{
    return isKeyPressed(KeyCode::Shift) || gamepadHeld(GamepadButton::LeftStick);
}
bool InputManager::isCrouchPressed() const
{
    return isKeyPressed(KeyCode::Control) || gamepadHeld(GamepadButton::RightStick);
}
bool InputManager::isJumpDown() const
{
    return isKeyDown(KeyCode::Space) || gamepadWentDown(GamepadButton::RightShoulder);
}
bool InputManager::isPauseDown() const { return isKeyDown(KeyCode::Escape) || gamepadWentDown(GamepadButton::Menu); }
bool InputManager::isInventoryDown() const
{
    return isKeyDown(KeyCode::I) || isKeyDown(KeyCode::Tab) || gamepadWentDown(GamepadButton::View);
}
bool InputManager::isUIConfirmDown() const
{
    // F and South also answer `isInteractDown`, so one press satisfies both queries; nothing here
    // consumes an edge.
    return isKeyDown(KeyCode::Enter) || isKeyDown(KeyCode::F) || gamepadWentDown(GamepadButton::South);
}
bool InputManager::isUICancelDown() const
{
    return isKeyDown(KeyCode::Escape) || gamepadWentDown(GamepadButton::East);
}
bool InputManager::isUIUpDown() const
{
    return isKeyDown(KeyCode::Up) || gamepadWentDown(GamepadButton::DPadUp)
        || crossedAxisThreshold(m_leftStick.y, m_previousLeftStick.y, 0.62f);
}
bool InputManager::isUIDownDown() const
{
    return isKeyDown(KeyCode::Down) || gamepadWentDown(GamepadButton::DPadDown)
        || (m_previousLeftStick.y > -0.62f && m_leftStick.y <= -0.62f);
}
bool InputManager::isUILeftDown() const
{
    return isKeyDown(KeyCode::Left) || gamepadWentDown(GamepadButton::DPadLeft)
        || (m_previousLeftStick.x > -0.62f && m_leftStick.x <= -0.62f);
}
bool InputManager::isUIRightDown() const
{
    return isKeyDown(KeyCode::Right) || gamepadWentDown(GamepadButton::DPadRight)
        || crossedAxisThreshold(m_leftStick.x, m_previousLeftStick.x, 0.62f);
}
bool InputManager::isUITabLeftDown() const
{
    return isKeyDown(KeyCode::A) || gamepadWentDown(GamepadButton::LeftShoulder);
}
bool InputManager::isUITabRightDown() const
{
    return isKeyDown(KeyCode::D) || gamepadWentDown(GamepadButton::RightShoulder);
}

// Held keys, mouse position and triggers survive; only per-frame data is spent or reset. Calling
// it twice in a frame would drop carried taps unseen.
void InputManager::update()
{
    spendFrame(m_keyEdges);
    spendFrame(m_mouseEdges);
    m_previousGamepadButtons = m_gamepadButtons;
    m_previousLeftStick = m_leftStick;
    m_previousRightStick = m_rightStick;
    m_mouseDelta = Vector2(0.0f, 0.0f);
    m_scrollDelta = 0.0f;
}

// Edges go without being reported, so no key comes up because of this call. A key still physically
// down reads as not held, and its next press event counts as a new press. The inversion settings
// are kept too.
void InputManager::clear()
{
    m_keys.clear();
    m_keyEdges.clear();
    m_mouseButtons.clear();
    m_mouseEdges.clear();
    m_gamepadButtons.fill(false);
    m_previousGamepadButtons.fill(false);
    m_leftStick = m_rightStick = m_previousLeftStick = m_previousRightStick = Vector2(0.0f, 0.0f);
    m_leftTrigger = m_rightTrigger = 0.0f;
    m_gamepadConnected = false;
    m_gamepadActive = false;
    m_mousePosition = m_mouseDelta = Vector2(0.0f, 0.0f);
    m_scrollDelta = 0.0f;
}

// Single characters try digits and letters first, ignoring letter case. Longer names match only
// the listed spellings, so "Space" and "space" work but "SPACE" gives `Invalid`.
KeyCode InputManager::stringToKeyCode(std::string_view text)
{
    static constexpr std::pair<std::string_view, KeyCode> kNames[] = {
        {"[", KeyCode::LeftBracket}, {"]", KeyCode::RightBracket},
        {" ", KeyCode::Space}, {"Space", KeyCode::Space}, {"space", KeyCode::Space},
        {"Shift", KeyCode::Shift}, {"shift", KeyCode::Shift},
        {"Control", KeyCode::Control}, {"control", KeyCode::Control},
        {"Ctrl", KeyCode::Control}, {"ctrl", KeyCode::Control},
        {"Alt", KeyCode::Alt}, {"alt", KeyCode::Alt},
        {"Command", KeyCode::Command}, {"command", KeyCode::Command},
        {"Cmd", KeyCode::Command}, {"cmd", KeyCode::Command},
        {"Escape", KeyCode::Escape}, {"escape", KeyCode::Escape}, {"Esc", KeyCode::Escape}, {"esc", KeyCode::Escape},
        {"Tab", KeyCode::Tab}, {"tab", KeyCode::Tab},
        {"Enter", KeyCode::Enter}, {"enter", KeyCode::Enter}, {"Return", KeyCode::Enter}, {"return", KeyCode::Enter},
        {"Backspace", KeyCode::Backspace}, {"backspace", KeyCode::Backspace},
        {"Delete", KeyCode::Backspace}, {"delete", KeyCode::Backspace},
        {"Up", KeyCode::Up}, {"up", KeyCode::Up}, {"Down", KeyCode::Down}, {"down", KeyCode::Down},
        {"Left", KeyCode::Left}, {"left", KeyCode::Left}, {"Right", KeyCode::Right}, {"right", KeyCode::Right},
    };
    static constexpr std::pair<char, KeyCode> kLetters[] = {
        {'w', KeyCode::W}, {'a', KeyCode::A}, {'s', KeyCode::S}, {'d', KeyCode::D}, {'q', KeyCode::Q},
        {'e', KeyCode::E}, {'f', KeyCode::F}, {'i', KeyCode::I}, {'r', KeyCode::R}, {'z', KeyCode::Z},
        {'x', KeyCode::X}, {'c', KeyCode::C}, {'v', KeyCode::V}, {'b', KeyCode::B}, {'g', KeyCode::G},
        {'h', KeyCode::H}, {'n', KeyCode::N}, {'j', KeyCode::J}, {'m', KeyCode::M}, {'t', KeyCode::T},
        {'y', KeyCode::Y}, {'u', KeyCode::U},
    };
    if (text.size() == 1) {
        const char c = text[0];
        // Relies on Num0 to Num9 being consecutive in the enum: '7' gives Num0 + 7, which is Num7.
        if (c >= '0' && c <= '9')
            return static_cast<KeyCode>(static_cast<uint32_t>(KeyCode::Num0) + static_cast<uint32_t>(c - '0'));
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        for (const auto& [letter, key] : kLetters) {
            if (letter == lower)
                return key;
        }
    }
    // Single characters that are neither digits nor listed letters also arrive here, which is how
    // "[", "]" and " " are found.
    for (const auto& [name, key] : kNames) {
        if (name == text)
            return key;
    }
    return KeyCode::Invalid;
}

} // namespace Solvarin
