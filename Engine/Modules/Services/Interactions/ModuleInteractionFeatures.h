#pragma once

#include <cstdint>
#include <string>

namespace Solvarin::ModuleReadables {

/// Records that the host closed the document `id`: ignored off the scene execution thread, for an
/// empty id and for one of 256 bytes or more; otherwise it becomes the last closed id and the closed
/// revision rises. Process-wide; survives scene changes.
void notifyClosed(const std::string& id);
/// How often a document was closed; starts at 0 and only grows.
uint64_t closedRevision();
/// The id of the document closed last; empty before the first.
const std::string& lastClosedId();

} // namespace Solvarin::ModuleReadables

namespace Solvarin::ModuleWorldFacilities {

/// The constant version-1 tables of "Solvarin.Readables", "Solvarin.BoardInteractions",
/// "Solvarin.Doorways", "Solvarin.Instruments" and "Solvarin.Collectibles".
const void* readables();
const void* boardInteractions();
const void* doorways();
const void* instruments();
const void* collectibles();

} // namespace Solvarin::ModuleWorldFacilities
