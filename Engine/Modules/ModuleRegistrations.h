#pragma once
// Internal: what one module load reads from a module beyond its libraries and services: reflection
// catalogs, component descriptors, registration queries, aliases and checkpoint data.

#include "Modules/SDK/SolvarinModule.h"

#include <map>
#include <memory>
#include <string>

namespace Solvarin {

class ModuleLibrary;
struct GameComponentType;

namespace ModuleRegistrations {

/// What one project load has built so far; nothing of it is visible before the load commits.
struct Load {
    /// Component types of every module loaded so far in this load, by component id.
    std::map<std::string, std::shared_ptr<GameComponentType>> types;
};

/// Reads one module after its services: reflection catalogs and migrations, the component descriptors of
/// its module query (`catalog`, already checked by the loader), every registration query, and the close-out
/// checks. Throws `ModuleLoadError` with the message of the first violation.
void readModule(Load& load, const std::shared_ptr<ModuleLibrary>& library, const SVModuleCatalog& catalog);

} // namespace ModuleRegistrations
} // namespace Solvarin
