#pragma once
// "SampleGame.Speaker": reads the audio bank catalog, tries an emitter and sets the mix of an authored voice.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor speakerDescriptor();

} // namespace SampleGame
