#pragma once
// "SampleGame.Crowd": draws the crate's mesh 100 times in a 10 x 10 grid through one static instance batch.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor crowdDescriptor();

} // namespace SampleGame
