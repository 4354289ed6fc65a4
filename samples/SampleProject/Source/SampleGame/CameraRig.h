#pragma once
// "SampleGame.CameraRig": makes the game view look through its own camera and turns that view grayscale.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor cameraRigDescriptor();

} // namespace SampleGame
