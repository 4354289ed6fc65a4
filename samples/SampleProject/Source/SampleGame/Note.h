#pragma once
// "SampleGame.Note": a note by the cellar door, a readable document.

#include "SolvarinModule.h"

namespace SampleGame {

/// The note's component descriptor, for the module's descriptor list.
SVComponentDescriptor noteDescriptor();
/// The note's interaction: it answers with its readable.
SVInteractionCapability noteInteraction();

} // namespace SampleGame
