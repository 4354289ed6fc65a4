#pragma once
// "SampleGame.Driver": drives a wheeled vehicle on its own body.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor driverDescriptor();

} // namespace SampleGame
