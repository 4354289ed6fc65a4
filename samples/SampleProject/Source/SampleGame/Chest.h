#pragma once
// "SampleGame.Chest": a container whose item slots and item records the engine's inventory view presents.

#include "SolvarinModule.h"

namespace SampleGame {

/// The chest's component descriptor, for the module's descriptor list.
SVComponentDescriptor chestDescriptor();

} // namespace SampleGame
