#pragma once
// "SampleGame.Switcher": asks the host to play another scene of the project.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor switcherDescriptor();

} // namespace SampleGame
