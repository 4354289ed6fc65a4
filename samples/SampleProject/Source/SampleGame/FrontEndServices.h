#pragma once
// The sample's front-end project services: "SampleGame.Recovery" (what a death offers) and "SampleGame.Hud"
// (the objective line of the project HUD).

#include "SolvarinModule.h"

namespace SampleGame {

SVProjectServiceDescriptor recoveryService();
SVProjectServiceDescriptor objectiveHudService();

} // namespace SampleGame
