#pragma once
// "SampleGame.Terminal": a pump-station terminal, a readable shown in the terminal style.

#include "SolvarinModule.h"

namespace SampleGame {

/// The terminal's component descriptor, for the module's descriptor list.
SVComponentDescriptor terminalDescriptor();
/// The terminal's interaction: it answers with its readable.
SVInteractionCapability terminalInteraction();
/// Its readable callbacks, for the module's readable list.
SVReadableCapability terminalReadable();

} // namespace SampleGame
