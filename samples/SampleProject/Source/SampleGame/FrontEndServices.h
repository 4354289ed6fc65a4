#pragma once
// The sample's front-end project services: "SampleGame.Recovery" (what a death offers) and "SampleGame.Hud"
// (the objective line of the project HUD, and the fade out of the black a new game or a load starts from).

#include "SolvarinModule.h"

namespace SampleGame {

SVProjectServiceDescriptor recoveryService();
SVProjectServiceDescriptor objectiveHudService();

} // namespace SampleGame
