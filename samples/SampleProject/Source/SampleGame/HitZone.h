#pragma once
// "SampleGame.HitZone": names the body region a shot through its entity strikes.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor hitZoneDescriptor();

} // namespace SampleGame
