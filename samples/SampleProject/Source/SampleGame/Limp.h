#pragma once
// "SampleGame.Limp": builds and pushes a three-part ragdoll.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor limpDescriptor();

} // namespace SampleGame
