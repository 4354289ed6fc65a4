#pragma once
// "SampleGame.Player": the interaction driver of the Interactions scene, playing a fixed timeline; and
// "SampleGame.Reach", the played player's: F takes what is in reach.

#include "SolvarinModule.h"

#include <cstdint>

namespace SampleGame {

/// The Player's component descriptor, for the module's descriptor list.
SVComponentDescriptor playerDescriptor();
/// The "interaction.clear" action that makes the Player the scene's interaction driver: clears its prompt.
uint32_t clearPlayerPrompt(void* instance);
/// "SampleGame.Reach": the nearest interactable within 1.6 m shows its prompt; F uses it.
SVComponentDescriptor reachDescriptor();
/// Its "interaction.clear" action: clears its prompt.
uint32_t clearReachPrompt(void* instance);

} // namespace SampleGame
