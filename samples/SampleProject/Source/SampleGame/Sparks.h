#pragma once
// "SampleGame.Sparks": a ring of small glowing cubes drawn as particle instances, turning and rising.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor sparksDescriptor();

} // namespace SampleGame
