#pragma once
// "SampleGame.Spawner": loads the crate prefab, spawns two copies and lists what it made.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor spawnerDescriptor();

} // namespace SampleGame
