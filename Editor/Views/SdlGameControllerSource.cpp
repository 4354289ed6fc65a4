/*
 * Reads one game controller through SDL and turns its state into a `ControllerReading` on demand.
 * `refresh` lets go of the current controller and takes the first one in SDL's list that opens.
 * `read` takes the waiting connect and disconnect events first, refreshes if there were some, and
 * only then samples the open controller. Without SDL or an open controller it returns none.
 */
#include "Core/Log.h"
#include "Views/GameControllerSource.h"

#include <SDL2/SDL.h>

#include <mutex>

namespace Solvarin {

namespace {

/// SDL is started once per process, for the game-controller subsystem only.
bool startSdl()
{
    // A failed start is final too: `call_once` has run, `started` stays false, and later calls
    // return false without trying again.
    static bool started = false;
    static std::once_flag once;
    std::call_once(once, [] {
        // SDL looks at this hint while it initialises, so it has to be set first. It keeps SDL
        // from installing its own handlers for signals such as SIGINT.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
            Log::error("Gamepad", std::string("SDL game controllers unavailable: ") + SDL_GetError());
            return;
        }
        started = true;
    });
    return started;
}

const char* categoryOf(SDL_GameController* controller)
{
    switch (SDL_GameControllerGetType(controller)) {
    case SDL_CONTROLLER_TYPE_XBOX360: return "Xbox 360";
    case SDL_CONTROLLER_TYPE_XBOXONE: return "Xbox One";
    case SDL_CONTROLLER_TYPE_PS3: return "PlayStation 3";
    case SDL_CONTROLLER_TYPE_PS4: return "DualShock 4";
    case SDL_CONTROLLER_TYPE_PS5: return "DualSense";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return "Switch Pro Controller";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return "Joy-Con";
    default: return "Gamepad";
    }
}

class SdlGameControllerSource final : public GameControllerSource {
public:
    SdlGameControllerSource()
        : m_started(startSdl())
    {
    }
    ~SdlGameControllerSource() override { close(); }

    void refresh() override
    {
        // Closing comes first because the loop below overwrites `m_controller`, which would leak
        // the old handle. It also leaves no controller when the list is empty.
        close();
        if (!m_started)
            return;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            // A controller that fails to open gives null, and the search goes on with the next
            // index.
            if (SDL_IsGameController(i) && (m_controller = SDL_GameControllerOpen(i)))
                return;
        }
    }

    std::optional<ControllerReading> read() override
    {
        if (!m_started)
            return std::nullopt;
        // Connects and disconnects refresh the choice from the whole list.
        SDL_PumpEvents();
        // The events' contents are not used, as a single one is enough for a full rescan. More
        // than eight stay queued, and the next read refreshes again.
        SDL_Event events[8];
        if (SDL_PeepEvents(events, 8, SDL_GETEVENT, SDL_CONTROLLERDEVICEADDED, SDL_CONTROLLERDEVICEREMOVED) > 0)
            refresh();
        if (!m_controller)
            return std::nullopt;
        SDL_GameControllerUpdate();
        const char* name = SDL_GameControllerName(m_controller);
        m_name = name ? name : "";
        ControllerReading r;
        r.profile = ControllerReading::Profile::Extended;
        r.vendorName = m_name;
        r.productCategory = categoryOf(m_controller);
        auto axis = [&](SDL_GameControllerAxis a) {
            // Stick axes run from -32768 to 32767 and triggers from 0 to 32767, so a fully pulled
            // trigger reads 1.0 and a stick held fully left about -1.00003.
            return static_cast<float>(SDL_GameControllerGetAxis(m_controller, a)) / 32767.0f;
        };
        auto button = [&](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(m_controller, b) != 0; };
        // None means the controller has no such button; false means it has one that is not
        // pressed.
        auto optionalButton = [&](SDL_GameControllerButton b) -> std::optional<bool> {
            if (!SDL_GameControllerHasButton(m_controller, b))
                return std::nullopt;
            return button(b);
        };
        // SDL's y axes grow downwards; the engine's grow upwards, as the platform's do.
        r.leftX = axis(SDL_CONTROLLER_AXIS_LEFTX);
        r.leftY = -axis(SDL_CONTROLLER_AXIS_LEFTY);
        r.rightX = axis(SDL_CONTROLLER_AXIS_RIGHTX);
        r.rightY = -axis(SDL_CONTROLLER_AXIS_RIGHTY);
        r.leftTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        r.rightTrigger = axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        r.buttonA = button(SDL_CONTROLLER_BUTTON_A);
        r.buttonB = button(SDL_CONTROLLER_BUTTON_B);
        r.buttonX = button(SDL_CONTROLLER_BUTTON_X);
        r.buttonY = button(SDL_CONTROLLER_BUTTON_Y);
        r.leftShoulder = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
        r.rightShoulder = button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
        r.leftThumbstickButton = optionalButton(SDL_CONTROLLER_BUTTON_LEFTSTICK);
        r.rightThumbstickButton = optionalButton(SDL_CONTROLLER_BUTTON_RIGHTSTICK);
        r.menu = button(SDL_CONTROLLER_BUTTON_START);
        r.options = optionalButton(SDL_CONTROLLER_BUTTON_BACK);
        r.padUp = button(SDL_CONTROLLER_BUTTON_DPAD_UP);
        r.padDown = button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        r.padLeft = button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        r.padRight = button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        return r;
    }

private:
    void close()
    {
        if (m_controller)
            SDL_GameControllerClose(m_controller);
        // Null again, so that a second close, as from the destructor after a `refresh` that found
        // nothing, does not free the handle twice.
        m_controller = nullptr;
    }

    bool m_started = false;
    SDL_GameController* m_controller = nullptr;
    std::string m_name;
};

} // namespace

std::unique_ptr<GameControllerSource> makeSdlGameControllerSource()
{
    return std::make_unique<SdlGameControllerSource>();
}

} // namespace Solvarin
