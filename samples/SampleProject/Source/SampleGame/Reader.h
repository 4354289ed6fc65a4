#pragma once
// "SampleGame.Reader": reads the input action "Jump" it binds to Space.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor readerDescriptor();

} // namespace SampleGame
