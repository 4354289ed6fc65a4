#pragma once
// "SampleGame.Saver": saves a checkpoint slot, loads it back and lists the slots.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor saverDescriptor();

} // namespace SampleGame
