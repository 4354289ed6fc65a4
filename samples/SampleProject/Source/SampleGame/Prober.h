#pragma once
// "SampleGame.Prober": queries the physics world and drives a dynamic body and a character it configures.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor proberDescriptor();

} // namespace SampleGame
