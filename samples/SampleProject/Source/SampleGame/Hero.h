#pragma once
// "SampleGame.Hero": a third-person driver and weapon grip.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor heroDescriptor();

} // namespace SampleGame
