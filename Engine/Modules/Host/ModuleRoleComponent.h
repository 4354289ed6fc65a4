#pragma once

#include "Modules/SDK/SolvarinModule.h"

namespace Solvarin {

class GameComponent;

namespace Modules::Host {

/// The chain every role resolver starts with: owner resolution, not editor-only, (active in hierarchy,) and
/// a game component of the handle's id that is (enabled,) not marked for removal, holds its instance and is
/// not destroyed; null otherwise. The resolvers add their role's callbacks.
GameComponent* roleComponent(const SVComponentHandle& handle, bool requireActive);

} // namespace Modules::Host
} // namespace Solvarin
