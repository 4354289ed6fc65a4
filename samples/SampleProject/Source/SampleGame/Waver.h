#pragma once
// "SampleGame.Waver": plays the arm's "Wave" clip with an event marker and reaches for the target box through IK.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor waverDescriptor();

} // namespace SampleGame
