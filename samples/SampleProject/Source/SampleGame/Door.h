#pragma once
// "SampleGame.Door": a door that other components open through its "open" action, and that the player opens
// with the cellar key through its interaction and item use.

#include "SolvarinModule.h"

#include <cstdint>

namespace SampleGame {

/// The door's component descriptor, for the module's descriptor list.
SVComponentDescriptor doorDescriptor();
/// The "open" action: the door is fully open (its "openness" parameter reads 1); answers 1.
uint32_t openDoor(void* instance);
/// The "door.lock" action: the door stays shut to doorway requests; answers 1.
uint32_t lockDoor(void* instance);
/// The openness of this module's door on module entity `entity`; false when that entity has none.
bool doorOpenness(uint64_t entity, float& value);
/// The door's interaction: while shut it answers with its item use.
SVInteractionCapability doorInteraction();

} // namespace SampleGame
