#pragma once
// "SampleGame.Optics": logs the scene's lens settings and the renderer's environment lighting.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor opticsDescriptor();

} // namespace SampleGame
