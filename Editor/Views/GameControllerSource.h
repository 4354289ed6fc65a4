#pragma once

#include "Views/GamepadState.h"

#include <memory>
#include <optional>
#include <string>

namespace Solvarin {

/// The game controllers a driving view reads: which one is chosen and its state. Main thread.
class GameControllerSource {
public:
    virtual ~GameControllerSource() = default;
    /// Picks the first connected controller again (none when there is none).
    virtual void refresh() = 0;
    /// The chosen controller's state, or nothing when none is chosen. The reading's texts stay valid
    /// until the next call.
    virtual std::optional<ControllerReading> read() = 0;
};

/// The platform's controllers through SDL's game-controller API. When SDL cannot start, one "[Gamepad]"
/// line is logged and no controller is ever read.
std::unique_ptr<GameControllerSource> makeSdlGameControllerSource();

} // namespace Solvarin
