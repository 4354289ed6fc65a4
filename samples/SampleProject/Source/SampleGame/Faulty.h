#pragma once
// "SampleGame.Faulty": a component whose update throws, to show a faulted component.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor faultyDescriptor();

} // namespace SampleGame
