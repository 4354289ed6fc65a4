#pragma once
// "SampleGame.Limb": the component of a severed limb; logs the launch values the engine gives it.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor limbDescriptor();

} // namespace SampleGame
