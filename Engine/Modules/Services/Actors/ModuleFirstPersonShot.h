#pragma once

struct SVFirstPersonShotHost;

namespace Solvarin {

/// The host operations a module's `shot` entry calls back: trace, prepare, commit and impact audio
/// of the shot it was handed (`FirstPersonController::FireShot`). Each runs as a host slot: the
/// crash guard is off, outputs are zeroed first and anything thrown answers 0.
namespace Modules::Actors {

/// The table handed with every shot; static, never null.
const SVFirstPersonShotHost* hostTable();

} // namespace Modules::Actors
} // namespace Solvarin
