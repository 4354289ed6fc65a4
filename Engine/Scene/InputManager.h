#pragma once

#include "Core/Math/Vector2.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace Solvarin {

/// Engine key enumeration. Hosts translate their key events into it.
enum class KeyCode : uint32_t {
    W = 0, A, S, D, Q, E, F, I, R, F4, Z, X, C, V, B, G, H, N, J, M, T, Y, U,
    LeftBracket, RightBracket, Shift, Control, Alt, Command, Space, Escape, Tab, Enter,
    Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
    Backspace, Up, Down, Left, Right,
    Invalid = 48,
};

enum class MouseButton : uint32_t { Left = 0, Right = 1, Middle = 2 };

/// Bit i of the host's button mask is button i.
enum class GamepadButton : uint32_t {
    South = 0, East, West, North, LeftShoulder, RightShoulder, LeftStick, RightStick,
    Menu, View, DPadUp, DPadDown, DPadLeft, DPadRight,
};

enum class GamepadGlyphStyle : uint8_t { Xbox = 0, PlayStation = 1, Nintendo = 2 };

/// Keyboard, mouse and gamepad state as the game sees it. Used only on the
/// scene execution thread; not thread-safe. Key and mouse edges count the
/// presses and releases fed since the last `update`, so a tap between two
/// frames still goes down; gamepad edges compare with the last `update`'s copy.
class InputManager {
public:
    static constexpr size_t kGamepadButtonCount = 14;

    /// The process-wide instance.
    static InputManager& getInstance();

    // Feeding (host side).
    /// A press and its release before one `update` read as gone down and come up that frame (not as held); a
    /// further press in the same frame goes down again at the next frame, so no tap is lost.
    void setKeyPressed(KeyCode key, bool pressed);
    void setMouseButtonPressed(MouseButton button, bool pressed);
    /// A press and its release between two updates, as the two calls of `setMouseButtonPressed` give it.
    void tapMouseButton(MouseButton button);
    void setMousePosition(Math::Vector2 position);
    void setMouseDelta(Math::Vector2 delta);
    void setMouseScrollDelta(float delta);
    void setGamepadState(bool connected, float leftX, float leftY, float rightX, float rightY, float leftTrigger,
                         float rightTrigger, uint32_t buttonMask, GamepadGlyphStyle glyphStyle);
    /// Stored clamped to 0.25..2.5.
    void setMouseLookSensitivity(float value);
    void setGamepadLookSensitivity(float value);
    /// Player settings that turn vertical look upside down; kept by `clear`.
    void setMouseInvertY(bool invert) { m_mouseInvertY = invert; }
    void setGamepadInvertY(bool invert) { m_gamepadInvertY = invert; }

    // Level and edge queries.
    bool isKeyPressed(KeyCode key) const;
    bool isKeyDown(KeyCode key) const;
    bool isKeyUp(KeyCode key) const;
    bool isMouseButtonPressed(MouseButton button) const;
    bool isMouseButtonDown(MouseButton button) const;
    bool isMouseButtonUp(MouseButton button) const;
    bool isGamepadButtonPressed(GamepadButton button) const;
    bool isGamepadButtonDown(GamepadButton button) const;
    bool isGamepadButtonUp(GamepadButton button) const;
    static bool crossedAxisThreshold(float value, float previous, float threshold);
    bool isAnyDigitalInputDown() const;

    // Analogue queries.
    static Math::Vector2 applyRadialDeadZone(Math::Vector2 value, float deadZone);
    Math::Vector2 getGamepadMove() const;
    Math::Vector2 getGamepadLook() const;
    Math::Vector2 getMovementInput() const;

    // Action queries.
    bool isLookPressed() const;
    bool isFirePressed() const;
    bool isReloadDown() const;
    bool isInteractDown() const;
    bool isFlashlightDown() const;
    bool isSprintPressed() const;
    bool isCrouchPressed() const;
    bool isJumpDown() const;
    bool isPauseDown() const;
    bool isInventoryDown() const;
    bool isUIConfirmDown() const;
    bool isUICancelDown() const;
    bool isUIUpDown() const;
    bool isUIDownDown() const;
    bool isUILeftDown() const;
    bool isUIRightDown() const;
    bool isUITabLeftDown() const;
    bool isUITabRightDown() const;

    // Plain state.
    Math::Vector2 getMousePosition() const { return m_mousePosition; }
    Math::Vector2 getMouseDelta() const { return m_mouseDelta; }
    float getMouseScrollDelta() const { return m_scrollDelta; }
    Math::Vector2 getLeftStick() const { return m_leftStick; }
    Math::Vector2 getRightStick() const { return m_rightStick; }
    float getLeftTrigger() const { return m_leftTrigger; }
    float getRightTrigger() const { return m_rightTrigger; }
    bool isGamepadConnected() const { return m_gamepadConnected; }
    bool isGamepadActive() const { return m_gamepadActive; }
    GamepadGlyphStyle getGamepadGlyphStyle() const { return m_glyphStyle; }
    float getMouseLookSensitivity() const { return m_mouseLookSensitivity; }
    float getGamepadLookSensitivity() const { return m_gamepadLookSensitivity; }
    bool getMouseInvertY() const { return m_mouseInvertY; }
    bool getGamepadInvertY() const { return m_gamepadInvertY; }

    /// Ends the frame: this frame's edges are spent (a second tap of the frame moves to the next); deltas
    /// reset.
    void update();
    /// Back to the start state, keeping glyph style and sensitivities.
    void clear();

    /// Key for a binding name ("w", "Space", "Ctrl", "0"...); `Invalid` otherwise.
    static KeyCode stringToKeyCode(std::string_view text);

private:
    /// Presses and releases of one key or button still to be reported: fed since the last `update`, or taps
    /// carried over from the frame before.
    struct Edges {
        uint16_t downs = 0;
        uint16_t ups = 0;
    };
    using HeldMap = std::unordered_map<uint32_t, bool>;
    using EdgeMap = std::unordered_map<uint32_t, Edges>;

    static bool held(const HeldMap& map, uint32_t key);
    static void feed(HeldMap& state, EdgeMap& edges, uint32_t key, bool pressed);
    static bool wentDown(const EdgeMap& edges, uint32_t key);
    static bool cameUp(const EdgeMap& edges, uint32_t key);
    static void spendFrame(EdgeMap& edges);
    bool gamepadHeld(GamepadButton button) const;
    bool gamepadWentDown(GamepadButton button) const;

    HeldMap m_keys;
    EdgeMap m_keyEdges;
    HeldMap m_mouseButtons;
    EdgeMap m_mouseEdges;
    std::array<bool, kGamepadButtonCount> m_gamepadButtons{};
    std::array<bool, kGamepadButtonCount> m_previousGamepadButtons{};
    Math::Vector2 m_leftStick{0.0f, 0.0f};
    Math::Vector2 m_rightStick{0.0f, 0.0f};
    Math::Vector2 m_previousLeftStick{0.0f, 0.0f};
    Math::Vector2 m_previousRightStick{0.0f, 0.0f};
    float m_leftTrigger = 0.0f;
    float m_rightTrigger = 0.0f;
    bool m_gamepadConnected = false;
    bool m_gamepadActive = false;
    GamepadGlyphStyle m_glyphStyle = GamepadGlyphStyle::Xbox;
    float m_mouseLookSensitivity = 1.0f;
    float m_gamepadLookSensitivity = 1.0f;
    bool m_mouseInvertY = false;
    bool m_gamepadInvertY = false;
    Math::Vector2 m_mousePosition{0.0f, 0.0f};
    Math::Vector2 m_mouseDelta{0.0f, 0.0f};
    float m_scrollDelta = 0.0f;
};

} // namespace Solvarin
