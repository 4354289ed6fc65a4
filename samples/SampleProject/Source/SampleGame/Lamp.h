#pragma once
// "SampleGame.Lamp": a spot light on its own entity and a dark decal projected onto the floor below it.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor lampDescriptor();

} // namespace SampleGame
