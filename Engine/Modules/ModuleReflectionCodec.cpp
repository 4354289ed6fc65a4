// Placeholder answers of the value codec entry points until the codec lands: every structured read and
// write is refused, nothing is observed.
#include "Modules/ModuleReflection.h"

namespace Solvarin::ModuleReflection {

namespace {
// Counts the observation scopes open on this thread, so scopes can nest: after the inner of two
// closes the depth is 1 and busy() still answers true. Other threads have their own count and are
// unaffected.
thread_local int t_depth = 0;
}

ObservationScope::ObservationScope() { ++t_depth; }
ObservationScope::~ObservationScope() { --t_depth; }
bool busy() { return t_depth != 0; }

// Returns false without touching the output document.
bool read(const Codec&, const void*, nlohmann::json&) { return false; }
bool write(const Codec&, void*, const nlohmann::json&) { return false; }
nlohmann::json assets(const nlohmann::json&, const nlohmann::json&) { return nlohmann::json::array(); }
// Accepts only an empty array, which is exactly what `assets` returns.
bool validAssets(const nlohmann::json& list) { return list.is_array() && list.empty(); }
nlohmann::json references(const nlohmann::json&) { return nullptr; }
bool validReferences(const nlohmann::json&) { return false; }
// Leaves the document as it was.
void remapReference(nlohmann::json&, const std::unordered_map<std::string, std::string>&, bool) { }
void remap(nlohmann::json&, const nlohmann::json&, const std::unordered_map<std::string, std::string>&, bool) { }
bool transform(const SVComponentMigration&, uint32_t, uint32_t, const nlohmann::json&, nlohmann::json&)
{
    return false;
}
bool importCheckpoint(const SVCheckpointImport&, SVVec3, const nlohmann::json&, nlohmann::json&) { return false; }

} // namespace Solvarin::ModuleReflection
