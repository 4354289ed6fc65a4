#pragma once
// "SampleGame.Player": the interaction driver of the Interactions scene, playing a fixed timeline.

#include "SolvarinModule.h"

#include <cstdint>

namespace SampleGame {

/// The Player's component descriptor, for the module's descriptor list.
SVComponentDescriptor playerDescriptor();
/// The "interaction.clear" action that makes the Player the scene's interaction driver: clears its prompt.
uint32_t clearPlayerPrompt(void* instance);

} // namespace SampleGame
