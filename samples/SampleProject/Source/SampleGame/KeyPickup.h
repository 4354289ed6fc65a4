#pragma once
// "SampleGame.KeyPickup": the cellar key lying in the world, a collectible the player picks up.

#include "SolvarinModule.h"

namespace SampleGame {

/// The pickup's component descriptor, for the module's descriptor list.
SVComponentDescriptor keyPickupDescriptor();
/// The pickup's interaction: it answers with its collectible.
SVInteractionCapability keyPickupInteraction();

} // namespace SampleGame
