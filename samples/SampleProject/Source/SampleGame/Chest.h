#pragma once
// "SampleGame.Chest": a container whose item slots and item records the engine's inventory view presents.

#include "SolvarinModule.h"

namespace SampleGame {

/// The chest's component descriptor, for the module's descriptor list.
SVComponentDescriptor chestDescriptor();
/// "SampleGame.ItemUse" version 1: the inventory screen's item use, which spends a medkit on the player's health.
extern const SVItemUsePolicy s_itemUse;

} // namespace SampleGame
