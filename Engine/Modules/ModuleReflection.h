#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace Solvarin::ModuleReflection {

/// One codec of a module's reflection catalog: the module's entry (its callbacks and key strings point into
/// the module library) and the field's property schema document. Immutable once made.
struct Codec {
    SVReflectionCodec entry {};
    nlohmann::json schema;
};

/// Codecs by (component type, field name), compared as byte strings.
using Catalog = std::map<std::pair<std::string, std::string>, std::shared_ptr<const Codec>>;
/// A copy of each component type's migration entry, by component type.
using MigrationCatalog = std::map<std::string, SVComponentMigration>;

/// Reads the module's reflection catalog through `solvarin_reflection_query` of `library` (a dynamic-loader
/// handle); empty without that entry point or codecs. Throws `std::runtime_error` for an invalid catalog.
Catalog discover(void* library, const std::string& moduleId);

/// Looks an entry point of the module up by name; null when absent.
using EntryPoints = std::function<void*(const char* name)>;
/// `discover` over any entry-point lookup (the loader's, or a test's).
Catalog discover(const EntryPoints& entryPoints, const std::string& moduleId);

/// Reads the module's migration catalog through `solvarin_migration_query`; empty without it. Throws
/// `std::runtime_error` for an invalid catalog.
MigrationCatalog discoverMigrations(void* library, const std::string& moduleId);
MigrationCatalog discoverMigrations(const EntryPoints& entryPoints, const std::string& moduleId);

/// The reflection key rule: 1 to 160 ASCII letters, digits, "_" and ".".
bool isKey(const char* text);

} // namespace Solvarin::ModuleReflection
