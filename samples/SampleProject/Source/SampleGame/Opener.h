#pragma once
// "SampleGame.Opener": opens the scene's "Door" through the host's component actions.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor openerDescriptor();

} // namespace SampleGame
