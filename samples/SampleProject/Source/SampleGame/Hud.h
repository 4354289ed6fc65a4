#pragma once
// "SampleGame.Hud": opens the sample's HUD document, fills it and shows it modally.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor hudDescriptor();

} // namespace SampleGame
