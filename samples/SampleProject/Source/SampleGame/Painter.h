#pragma once
// "SampleGame.Painter": uploads a green and black checker texture and sets it on the crate's material.

#include "SolvarinModule.h"

namespace SampleGame {

SVComponentDescriptor painterDescriptor();

} // namespace SampleGame
