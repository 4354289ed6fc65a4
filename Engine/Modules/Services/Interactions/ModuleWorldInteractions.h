#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include <cstddef>
#include <string>

namespace Solvarin::Modules::Interactions {

/// "Solvarin.WorldInteractions" version 1: a module's interaction driver reads its actor's capsule, finds the
/// interactable that carries a hit entity, rates it, copies its prompt and performs the interaction. Built-in
/// interactables and module components are reached alike through `Interactable`. Scene execution thread.
const SVWorldInteractionsService* worldInteractionsApi();

/// Copies at most 255 bytes of `text` into a 256-byte buffer without splitting a UTF-8 character.
void copyText(const std::string& text, char* out);

/// The status and presentation a result code of `Interactable::interact` reports to a module.
struct Outcome {
    uint32_t status;
    uint32_t presentation;
};
Outcome outcomeOf(int code);

} // namespace Solvarin::Modules::Interactions
