/*
 * Defines readModule with an empty body, so calling it changes nothing.
 */
#include "Modules/ModuleRegistrations.h"

#include "Modules/ModuleLibrary.h"

namespace Solvarin::ModuleRegistrations {

void readModule(Load&, const std::shared_ptr<ModuleLibrary>&, const SVModuleCatalog&) {}

} // namespace Solvarin::ModuleRegistrations
