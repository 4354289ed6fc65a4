#pragma once
// "SampleGame.Probe": tries the host's core services once and logs what each answered.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor probeDescriptor();

} // namespace SampleGame
