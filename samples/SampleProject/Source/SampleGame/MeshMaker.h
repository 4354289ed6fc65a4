#pragma once
// "SampleGame.MeshMaker": builds a 1 m quad and paints it with the module's own "SampleGame.Stripes" shader.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor meshMakerDescriptor();

} // namespace SampleGame
