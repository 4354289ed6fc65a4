/*
 * Answers module queries about keys, mouse buttons and gamepad, and turns named sets of bindings
 * into one value with press and release edges. Raw queries check their numbers and the thread,
 * then read the input manager through one shared template. Named actions are validated and stored
 * per owner when bound; each read sums the bindings afresh, so no action state is kept between
 * frames. The store registers its own cleanup with the host on first use, which lets the host drop
 * an owner's actions when it forgets the entity.
 */
#include "Modules/Services/Interactions/ModuleInput.h"

#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/InputManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace Solvarin {

namespace {

using Modules::Host::run;

constexpr uint32_t kMaxBindings = 64;
constexpr size_t kMaxInputNameBytes = 160;
// Range checks compare against this, so it has to stay the highest query number.
constexpr uint32_t kMaxQuery = SV_INPUT_WENT_UP;

// Module key numbers 1 to 48, in order, onto the engine's keys.
constexpr std::array<KeyCode, 48> kModuleKeys {
    KeyCode::W, KeyCode::A, KeyCode::S, KeyCode::D, KeyCode::Q, KeyCode::E, KeyCode::F, KeyCode::R,
    KeyCode::Space, KeyCode::Shift, KeyCode::Control, KeyCode::Escape, KeyCode::I, KeyCode::Z, KeyCode::X,
    KeyCode::C, KeyCode::V, KeyCode::B, KeyCode::G, KeyCode::H, KeyCode::N, KeyCode::J, KeyCode::M,
    KeyCode::T, KeyCode::Y, KeyCode::U, KeyCode::Alt, KeyCode::Command, KeyCode::Tab, KeyCode::Enter,
    KeyCode::Backspace, KeyCode::LeftBracket, KeyCode::RightBracket, KeyCode::Up, KeyCode::Down,
    KeyCode::Left, KeyCode::Right, KeyCode::F4, KeyCode::Num0, KeyCode::Num1, KeyCode::Num2, KeyCode::Num3,
    KeyCode::Num4, KeyCode::Num5, KeyCode::Num6, KeyCode::Num7, KeyCode::Num8, KeyCode::Num9,
};

// Gamepad button numbers are the engine's values.
constexpr GamepadButton padButtons(uint32_t button) { return static_cast<GamepadButton>(button); }

using Actions = std::map<uint64_t, std::map<std::string, std::vector<SVInputBinding>, std::less<>>>;

// The map is created on first use and never deleted, so it stays usable while other statics are
// destroyed at exit. Registering the cleanup in the same initializer runs it once, before any
// action can be stored.
Actions& actions()
{
    static Actions* map = [] {
        ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::Input, &ModuleInput::forgetOwner);
        return new Actions();
    }();
    return *map;
}

// Takes the three state readers as member pointers so keys, mouse and pad share one switch. Any
// query other than held or went down is read as went up, so callers must have checked the query
// already.
template <class Source>
bool answerQuery(const InputManager& input, Source source, uint32_t query,
    bool (InputManager::*held)(Source) const, bool (InputManager::*down)(Source) const,
    bool (InputManager::*up)(Source) const)
{
    switch (query) {
    case SV_INPUT_HELD:
        return (input.*held)(source);
    case SV_INPUT_WENT_DOWN:
        return (input.*down)(source);
    default:
        return (input.*up)(source);
    }
}

// Module key numbers 1 to 48 only.
bool keyAnswer(const InputManager& input, uint32_t key, uint32_t query)
{
    // Key 1 is index 0 (W) and key 48 is index 47 (Num9). Key 0 would wrap to a huge index, so the
    // range has to be checked before this call.
    return answerQuery(input, kModuleKeys[key - 1], query, &InputManager::isKeyPressed,
        &InputManager::isKeyDown, &InputManager::isKeyUp);
}

bool mouseAnswer(const InputManager& input, uint32_t button, uint32_t query)
{
    return answerQuery(input, static_cast<MouseButton>(button), query, &InputManager::isMouseButtonPressed,
        &InputManager::isMouseButtonDown, &InputManager::isMouseButtonUp);
}

bool padAnswer(const InputManager& input, uint32_t button, uint32_t query)
{
    return answerQuery(input, padButtons(button), query, &InputManager::isGamepadButtonPressed,
        &InputManager::isGamepadButtonDown, &InputManager::isGamepadButtonUp);
}

bool mouseState(uint32_t button, uint32_t query)
{
    return run<bool>(false, [&] {
        // The tests short-circuit from left to right, so the input manager is not touched for a
        // bad number or on another thread.
        return button <= 2 && query <= kMaxQuery && ModuleHost::onOwnerThread()
            && mouseAnswer(InputManager::getInstance(), button, query);
    });
}

bool padState(uint32_t button, uint32_t query)
{
    return run<bool>(false, [&] {
        return button < InputManager::kGamepadButtonCount && query <= kMaxQuery && ModuleHost::onOwnerThread()
            && padAnswer(InputManager::getInstance(), button, query);
    });
}

bool readInputState(SVInputState* state)
{
    return run<bool>(
        false,
        [&] {
            if (!state || !ModuleHost::onOwnerThread())
                return false;
            const InputManager& input = InputManager::getInstance();
            const Math::Vector2 position = input.getMousePosition();
            const Math::Vector2 delta = input.getMouseDelta();
            const Math::Vector2 move = input.getGamepadMove();
            const Math::Vector2 look = input.getGamepadLook();
            // Filled locally and copied out whole, so the caller does not see a half-written
            // record.
            SVInputState out {};
            out.mousePosition[0] = position.x;
            out.mousePosition[1] = position.y;
            out.mouseDelta[0] = delta.x;
            out.mouseDelta[1] = delta.y;
            out.scrollDelta = input.getMouseScrollDelta();
            out.gamepadConnected = input.isGamepadConnected() ? 1 : 0;
            out.gamepadInUse = input.isGamepadConnected() && input.isGamepadActive() ? 1 : 0;
            out.moveStick[0] = move.x;
            out.moveStick[1] = move.y;
            out.lookStick[0] = look.x;
            out.lookStick[1] = look.y;
            out.leftTrigger = input.getLeftTrigger();
            out.rightTrigger = input.getRightTrigger();
            for (uint32_t i = 0; i < InputManager::kGamepadButtonCount; ++i) {
                const GamepadButton button = padButtons(i);
                // Bit i stands for button i in all three masks: button 3 held sets bit value 8.
                // The shift requires the button count to stay within 32.
                out.buttonsHeld |= input.isGamepadButtonPressed(button) ? 1u << i : 0u;
                out.buttonsPressed |= input.isGamepadButtonDown(button) ? 1u << i : 0u;
                out.buttonsReleased |= input.isGamepadButtonUp(button) ? 1u << i : 0u;
            }
            *state = out;
            return true;
        },
        state);
}

bool validInputName(const char* name)
{
    if (!name)
        return false;
    // Looks at no more than 161 bytes. A result of 161 means no terminator was found within the
    // limit, so an overlong or unterminated name is refused without reading further.
    const size_t length = strnlen(name, kMaxInputNameBytes + 1);
    return length > 0 && length <= kMaxInputNameBytes;
}

// Later code relies on these tests: key codes index a table without another check, and facts
// treats any kind that is neither key nor mouse as a pad button. The scale must be finite because
// a NaN would spread through the whole sum.
bool validBinding(const SVInputBinding& binding)
{
    if (binding.reserved != 0 || !std::isfinite(binding.scale))
        return false;
    switch (binding.kind) {
    case SV_INPUT_KEY:
        return binding.code >= 1 && binding.code <= kModuleKeys.size();
    case SV_INPUT_MOUSE_BUTTON:
        return binding.code <= 2;
    case SV_INPUT_PAD_BUTTON:
        return binding.code < InputManager::kGamepadButtonCount;
    default:
        return false;
    }
}

bool bindInputAction(uint64_t owner, const char* name, const SVInputBinding* bindings, uint32_t count)
{
    return run<bool>(false, [&] {
        if (!ModuleHost::canMutate(owner) || !validInputName(name) || count == 0 || count > kMaxBindings
            || !bindings)
            return false;
        // Copied before validation, so the values checked are exactly the values stored.
        std::vector<SVInputBinding> copied(bindings, bindings + count);
        for (const SVInputBinding& binding : copied) {
            if (!validBinding(binding))
                return false;
        }
        // Binding a name again replaces its whole list. One bad binding returns before this point
        // and leaves the earlier list as it was.
        actions()[owner][std::string(name)] = std::move(copied);
        return true;
    });
}

// Held now, went down this frame, went up this frame; the caller passed owner resolution, so the
// thread is the scene execution thread.
struct Facts {
    bool held = false, down = false, up = false;
};

Facts facts(const InputManager& input, const SVInputBinding& binding)
{
    // The three answer functions share one signature, so the same reader fills all facts for
    // whichever device the binding names.
    const auto read = [&](bool (*state)(const InputManager&, uint32_t, uint32_t)) {
        return Facts {state(input, binding.code, SV_INPUT_HELD),
            state(input, binding.code, SV_INPUT_WENT_DOWN), state(input, binding.code, SV_INPUT_WENT_UP)};
    };
    switch (binding.kind) {
    case SV_INPUT_KEY:
        return read(&keyAnswer);
    case SV_INPUT_MOUSE_BUTTON:
        return read(&mouseAnswer);
    default:
        return read(&padAnswer);
    }
}

// The bindings of the owner's action of that name, or null.
const std::vector<SVInputBinding>* actionOf(uint64_t owner, const char* name)
{
    // Uses find rather than indexing, so asking about an unknown owner or name does not create an
    // entry.
    Actions& map = actions();
    const auto names = map.find(owner);
    if (names == map.end())
        return nullptr;
    // The transparent comparator lets the lookup take a view without building a string.
    const auto action = names->second.find(std::string_view(name));
    return action == names->second.end() ? nullptr : &action->second;
}

bool readInputAction(uint64_t owner, const char* name, SVActionState* state)
{
    return run<bool>(
        false,
        [&] {
            if (!state || !name || !ModuleHost::canMutate(owner))
                return false;
            const auto* bindings = actionOf(owner, name);
            if (!bindings)
                return false;
            // The previous frame's value is rebuilt from this frame's edges.
            const InputManager& input = InputManager::getInstance();
            double current = 0.0, previous = 0.0;
            // Suppose D has scale 1 and A has scale -1. A was held last frame and still is, and D
            // goes down now: current is 0 and previous is -1, so the action reports a release
            // although A is still held.
            for (const SVInputBinding& binding : *bindings) {
                const Facts f = facts(input, binding);
                if (f.held)
                    current += binding.scale;
                // Held without a down edge means it was already held last frame; an up edge means
                // it was held until this one.
                if ((f.held && !f.down) || f.up)
                    previous += binding.scale;
            }
            // Opposing scales can leave a tiny rounding residue instead of zero, which must not
            // count as active. Both tests use the sums before clamping: two held bindings of scale
            // 1 sum to 2 but report 1, and letting go of one leaves the action active with no
            // release edge.
            const bool active = std::fabs(current) > 1e-6;
            const bool wasActive = std::fabs(previous) > 1e-6;
            *state = SVActionState {static_cast<float>(std::clamp(current, -1.0, 1.0)), active ? 1u : 0u,
                active && !wasActive ? 1u : 0u, wasActive && !active ? 1u : 0u};
            return true;
        },
        state);
}

bool unbindInputAction(uint64_t owner, const char* name)
{
    return run<bool>(false, [&] {
        if (!name || !ModuleHost::canMutate(owner))
            return false;
        const auto names = actions().find(owner);
        // False when the name was not bound. An owner whose last action is removed keeps an empty
        // inner map until it is forgotten.
        return names != actions().end() && names->second.erase(std::string(name)) == 1;
    });
}

bool keySlot(uint32_t key, uint32_t query)
{
    return run<bool>(false, [&] { return ModuleInput::keyState(key, query); });
}

// Filled by position, so the order must match the slots declared in SVInputService.
const SVInputService kInputTable {sizeof(SVInputService), 1, keySlot, mouseState, padState, readInputState,
    bindInputAction, readInputAction, unbindInputAction};

} // namespace

bool ModuleInput::keyState(uint32_t key, uint32_t query)
{
    // The key range is checked here because keyAnswer indexes its table without a check.
    if (query > kMaxQuery || !ModuleHost::onOwnerThread() || key < 1 || key > kModuleKeys.size())
        return false;
    return keyAnswer(InputManager::getInstance(), key, query);
}

void ModuleInput::forgetOwner(uint64_t owner)
{
    // Erasing an owner that never bound anything does nothing.
    actions().erase(owner);
}

const SVInputService* ModuleInput::api() { return &kInputTable; }

} // namespace Solvarin
