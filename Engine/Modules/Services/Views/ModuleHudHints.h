#pragma once

#include "Modules/SDK/SolvarinModule.h"
#include <cstdint>

struct SVHUDHintsService;

/// "Solvarin.HUDHints": the one titled hint the game's HUD shows, published by modules.
namespace Solvarin::Modules::Views {

/// The HUD's current hint (process-wide, revision 0 and empty at start), its revision and how long
/// it shows (7 seconds at start).
SVHUDHint hudHint();
uint64_t hudHintRevision();
float hudHintDuration();
/// "Solvarin.HUDHints" version 1 / version 2 (built on first use).
const SVHUDHintsService* hudHints();
const SVHUDHintsService* hudHintsV2();

} // namespace Solvarin::Modules::Views
