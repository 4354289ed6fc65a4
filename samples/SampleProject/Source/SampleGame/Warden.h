#pragma once
// "SampleGame.Warden": scripts the sleeper's encounter, survival and possession through the legacy actor services.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor wardenDescriptor();

} // namespace SampleGame
