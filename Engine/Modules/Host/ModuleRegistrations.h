#pragma once
// Internal: what one module load reads from a module beyond its libraries and services: reflection
// catalogs, component descriptors, registration queries, aliases and checkpoint data.

#include "Modules/SDK/SolvarinModule.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Solvarin {

class ModuleLibrary;
struct AuthoringAlias;
struct GameComponentType;

namespace Modules::Host {

/// What one project load has built so far; nothing of it is visible before the load commits.
struct Load {
    /// Component types of every module loaded so far in this load, by component id.
    std::map<std::string, std::shared_ptr<GameComponentType>> types;
    /// Scene authoring aliases of every module so far, in load order; published with the types.
    std::vector<AuthoringAlias> aliases;
    /// Checkpoint record names taken by any mapping, alias or import of this load.
    std::set<std::string> checkpointRecords;
    /// The module that registered each checkpoint mapping record name.
    std::map<std::string, std::string> mappingOwners;
    /// Component ids that already have a scene authoring alias.
    std::set<std::string> aliasedComponents;
    /// Looks a module's entry point up; unset, the library's own symbol table. A test seam.
    std::function<void*(const ModuleLibrary&, const char* name)> entryPoints;
};

/// Reads one module after its services: reflection catalogs and migrations, the component descriptors of
/// its module query (`catalog`, already checked by the loader), every registration query, and the close-out
/// checks. Throws `ModuleLoadError` with the message of the first violation.
void readModule(Load& load, const std::shared_ptr<ModuleLibrary>& library, const SVModuleCatalog& catalog);

} // namespace Modules::Host
} // namespace Solvarin
