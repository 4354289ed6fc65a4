#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

/// Defined in `ModuleReflection.cpp`, `ModuleReflectionMetadata.cpp` beside this header.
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

/// Per-thread observation depth: while it is above zero no module entity handle resolves, so every service
/// slot refuses. Open one around module callbacks called for the host's own purposes.
class ObservationScope {
public:
    ObservationScope();
    ~ObservationScope();
    ObservationScope(const ObservationScope&) = delete;
    ObservationScope& operator=(const ObservationScope&) = delete;
};
/// The calling thread's observation depth is above zero.
bool busy();
/// The calling thread's reflection I/O depth, the counter `ObservationScope` raises (kept by the host,
/// whose resolver reads it). Thread-local, no lock.
int& ioDepth();

/// Obtains a structured field's value from the module through the codec's read callback, checked against
/// its schema; on success replaces `out`. False (out unchanged) for every refusal and every exception.
bool read(const Codec& codec, const void* instance, nlohmann::json& out);
/// Hands the module a new value for the field through the codec's write callback; false when refused.
bool write(const Codec& codec, void* instance, const nlohmann::json& value);

/// The asset list ("id", "kind" objects) of a value, walked along its schema document.
nlohmann::json assets(const nlohmann::json& value, const nlohmann::json& schemaDocument);
bool validAssets(const nlohmann::json& list);
/// The entity reference schema of a schema document, or null when it holds no entity reference.
nlohmann::json references(const nlohmann::json& schemaDocument);
bool validReferences(const nlohmann::json& referenceSchema);
/// Rewrites one entity reference value (or every reference of a value) through old-to-new UUID texts;
/// `clearMissing` clears references whose UUID the map lacks.
void remapReference(
    nlohmann::json& value, const std::unordered_map<std::string, std::string>& uuidTexts, bool clearMissing);
void remap(nlohmann::json& value, const nlohmann::json& referenceSchema,
    const std::unordered_map<std::string, std::string>& uuidTexts, bool clearMissing);

/// Runs a component migration from `fromVersion` to `toVersion` over a record's "fields"; on success `out`
/// holds the migrated fields.
bool transform(const SVComponentMigration& migration, uint32_t fromVersion, uint32_t toVersion,
    const nlohmann::json& fields, nlohmann::json& out);
/// Converts an older checkpoint's record through the module's import callback.
bool importCheckpoint(const SVCheckpointImport& import, SVVec3 position, const nlohmann::json& record,
    nlohmann::json& out);

} // namespace Solvarin::ModuleReflection
