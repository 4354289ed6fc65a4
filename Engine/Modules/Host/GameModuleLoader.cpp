// The project load: declarations, libraries, module queries, services and the commit.

#include "Modules/Host/GameModules.h"

#include "Core/Json/JsonDocument.h"
#include "Core/Files/DocumentFile.h"
#include "Core/Json/DocumentValues.h"
#include "Core/Json/JsonInteger.h"
#include "Core/Log.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleAudioBanks.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleIdentifiers.h"
#include "Modules/Host/ModuleLibrary.h"
#include "Modules/Host/ModuleModelDeclarations.h"
#include "Modules/Components/Reflection/ModuleReflection.h"
#include "Modules/Host/ModuleRegistrations.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// An artifact manifest names a library and its shader libraries: a few hundred bytes.
constexpr uint64_t kMaxArtifactManifestBytes = 1u << 20;

std::mutex s_hooksMutex;
GameModules::DiscoveryHooks s_hooks;

// Returns a copy made under the lock, so the caller can run the hooks without holding the mutex
// and a later change does not reach a load already under way.
GameModules::DiscoveryHooks discoveryHooks()
{
    std::lock_guard lock(s_hooksMutex);
    return s_hooks;
}

// Compares path components only and never touches the disk, so callers resolve links and ".."
// first. Against base /p, /p/lib/a gives "lib/a" and stays inside, while /q/a gives "../q/a" and
// escapes. An empty result means that no relative path exists, which also counts as escaping.
bool escapes(const fs::path& resolved, const fs::path& base)
{
    const fs::path inside = resolved.lexically_relative(base);
    return inside.empty() || *inside.begin() == "..";
}

// A "gameModules" value of a shape the load cannot read: the message names the key and the kind it must be,
// and the load puts the project file's name before it.
struct DeclarationShape : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using KindTest = bool (json::*)() const noexcept;

void requireKind(const json& value, KindTest is, const char* expected, const std::string& path)
{
    // The test is a pointer to one of the JSON library's is_... members, so one function serves
    // every kind. WrongKind is used only for its wording here; what is thrown is a
    // DeclarationShape, which loadProject reports against the project file.
    if (!(value.*is)())
        throw DeclarationShape(DocumentValues::WrongKind(path, expected, value).what());
}

// An absent member passes unless it is required, but a member that is present must have the right
// kind, so an explicit null is refused even for an optional key. The prefix in where already ends
// with a dot, which makes the reported path read like "gameModules[0].id".
void memberKind(const json& object, const char* key, KindTest is, const char* expected, const std::string& where,
    bool required = false)
{
    const auto it = object.find(key);
    if (it != object.end())
        requireKind(*it, is, expected, where + key);
    else if (required)
        throw DeclarationShape("\"" + where + key + "\" is missing");
}

// Each element of the array `key` (when it is one; its own rule names any other kind) as `check` reads it.
template<typename Check> void elementKinds(const json& entry, const char* key, const std::string& where, Check check)
{
    const auto list = entry.find(key);
    if (list == entry.end() || !list->is_array())
        return;
    for (size_t i = 0; i < list->size(); ++i)
        check((*list)[i], where + key + "[" + std::to_string(i) + "]");
}

// The kinds of every member the load reads from the entries, before any is read, so that a value of the wrong
// kind is named by its path ("gameModules[0].id") rather than by the JSON library's conversion error.
void checkDeclarationKinds(const json& gameModules)
{
    if (!gameModules.is_array())
        throw DeclarationShape("gameModules must be an array");
    for (size_t i = 0; i < gameModules.size(); ++i) {
        const json& entry = gameModules[i];
        const std::string where = "gameModules[" + std::to_string(i) + "]";
        requireKind(entry, &json::is_object, "an object", where);
        const std::string in = where + ".";
        // Presence and kind of the ID are settled here, which is why readEntries can fetch it with
        // at() and get() and meet no conversion error.
        memberKind(entry, "id", &json::is_string, "a string", in, true);
        memberKind(entry, "artifactManifest", &json::is_string, "a string", in);
        // Without a manifest to name it, the entry must.
        memberKind(entry, "binary", &json::is_string, "a string", in, !entry.contains("artifactManifest"));
        memberKind(entry, "location", &json::is_string, "a string", in);
        // The array checks must come before the elementKinds calls below, which silently skip a
        // member that is not an array.
        memberKind(entry, "dependencies", &json::is_array, "an array", in);
        memberKind(entry, "models", &json::is_array, "an array", in);
        memberKind(entry, "assets", &json::is_array, "an array", in);
        elementKinds(entry, "dependencies", in, [](const json& id, const std::string& path) {
            requireKind(id, &json::is_string, "a string", path);
        });
        elementKinds(entry, "models", in, [](const json& model, const std::string& path) {
            requireKind(model, &json::is_object, "an object", path);
            const std::string at = path + ".";
            memberKind(model, "id", &json::is_string, "a string", at, true);
            memberKind(model, "source", &json::is_string, "a string", at, true);
            memberKind(model, "scale", &json::is_number, "a number", at);
            for (const char* flag : {"flipUVs", "onlyLOD0", "mergeStaticMeshes", "preserveNodeHierarchy"})
                memberKind(model, flag, &json::is_boolean, "a boolean", at);
        });
        elementKinds(entry, "assets", in, [](const json& asset, const std::string& path) {
            requireKind(asset, &json::is_object, "an object", path);
            const std::string at = path + ".";
            for (const char* key : {"id", "source", "kind"})
                memberKind(asset, key, &json::is_string, "a string", at, true);
        });
    }
}

// The "gameModules" entries keyed by id, with their models collected into `models`.
std::map<std::string, json> readEntries(const json& gameModules, Modules::Host::ModelMap& models)
{
    // Runs before the model declarations are read and before the loop, since both go through the
    // same entries and the loop relies on their kinds.
    checkDeclarationKinds(gameModules);
    std::string error;
    if (!Modules::Host::readModelDeclarations(gameModules, models, error))
        throw DeclarationShape(error);
    std::map<std::string, json> entries;
    std::map<std::string, size_t> indices;
    for (size_t i = 0; i < gameModules.size(); ++i) {
        const json& entry = gameModules[i];
        const std::string id = entry.at("id").get<std::string>();
        const std::string path = "\"gameModules[" + std::to_string(i) + "].id\"";
        // A dot is refused because readServices takes the text before the first dot of a service
        // ID as its owner: with a module "a.b" beside a module "a", the ID "a.b.c" would carry the
        // prefix of both.
        if (!Modules::Host::validIdentifier(id) || id.find('.') != std::string::npos)
            throw DeclarationShape("Invalid or duplicate module ID: " + id + " (" + path + ")");
        // The index map exists for this message, which names both places: a repeat of entry 0 at
        // entry 2 reports "gameModules[2].id" and "gameModules[0].id".
        if (const auto earlier = indices.find(id); earlier != indices.end())
            throw DeclarationShape("Invalid or duplicate module ID: " + id + " (" + path + " repeats \"gameModules["
                + std::to_string(earlier->second) + "].id\")");
        indices.emplace(id, i);
        entries.emplace(id, entry);
    }
    return entries;
}

// The entry with its artifact manifest's "binary" and "shaderLibraries" applied.
json effectiveEntry(const json& entry, const std::string& moduleId, const fs::path& root)
{
    // Works on a copy, so the pending entry keeps its declared form. loadModules calls this on
    // each visit to a waiting module, so a manifest can be read more than once in a load.
    json effective = entry;
    const auto manifestKey = entry.find("artifactManifest");
    if (manifestKey == entry.end())
        return effective;
    const fs::path relative(manifestKey->get<std::string>());
    // Joining a rooted path onto root would drop root altogether, so such a path is refused before
    // the join.
    if (relative.empty() || relative.has_root_directory())
        throw std::runtime_error("Module artifact manifest escapes the project");
    // Resolving links and ".." before the test means that a link inside the project that points
    // outside it is caught as well. The part of the path that does not exist yet is only
    // normalised, so a missing manifest gets as far as the read below and its own message.
    const fs::path path = fs::weakly_canonical(root / relative);
    if (escapes(path, root))
        throw std::runtime_error("Module artifact manifest escapes the project");
    std::vector<uint8_t> bytes;
    std::string problem;
    const FileReadStatus read = ReadDocumentFile(path.string(), bytes, kMaxArtifactManifestBytes, problem);
    if (read == FileReadStatus::NotOpened)
        throw std::runtime_error("Build the game module first; artifact manifest missing: " + path.string());
    if (read == FileReadStatus::TooLarge)
        throw std::runtime_error("Module artifact manifest refused: " + problem);
    const json manifest = JsonDocument::parseOrThrow(bytes);
    const std::string incompatible = "Incompatible module artifact manifest: " + path.string();
    if (!manifest.is_object())
        throw std::runtime_error(incompatible);
    const auto version = DocumentValues::integerField<int64_t>(manifest, "version", int64_t(0));
    if (!version.ok())
        throw std::runtime_error(incompatible + " (" + version.problem + ")");
    std::string module;
    try {
        DocumentValues::readFieldInto(manifest, "module", module);
    } catch (const DocumentValues::WrongKind& e) {
        throw std::runtime_error(incompatible + " (" + e.what() + ")");
    }
    // The manifest must name the module that refers to it; one built for another module is refused
    // even when its version fits.
    if (version.value != SV_MODULE_MANIFEST_VERSION || module != moduleId)
        throw std::runtime_error(incompatible);
    // checkDeclarationKinds saw only the project entry, so the manifest's own "binary" needs its
    // presence and kind checked here before libraryPath reads it as a string.
    const auto binary = manifest.find("binary");
    if (binary == manifest.end())
        throw std::runtime_error(incompatible + " (\"binary\" is missing)");
    if (!binary->is_string())
        throw std::runtime_error(
            incompatible + " (" + DocumentValues::WrongKind("binary", "a string", *binary).what() + ")");
    // The manifest wins over the entry: a "binary" declared beside it is replaced, and so is
    // "shaderLibraries", which becomes an empty array when the manifest has none.
    effective["binary"] = manifest.at("binary");
    effective["shaderLibraries"] = manifest.value("shaderLibraries", json::array());
    return effective;
}

// The base folder of a "bundle" module: packaged games keep GameData in a "Resources" folder and the
// libraries in the "Frameworks" folder beside it.
fs::path bundleBase(const fs::path& root)
{
    // For /App/Contents/Resources/GameData the result is /App/Contents/Frameworks. Both folder
    // names must match exactly, so a project opened from an ordinary folder cannot use the
    // "bundle" location.
    const fs::path resources = root.parent_path();
    if (root.filename() != "GameData" || resources.filename() != "Resources")
        throw std::runtime_error("Bundle modules require an application GameData directory");
    return fs::weakly_canonical(resources.parent_path() / "Frameworks");
}

// Turns the effective entry into an existing file below its base folder. The entry must already
// have its manifest applied, because "binary" may come from there alone.
fs::path libraryPath(const json& entry, const fs::path& root)
{
    const fs::path binary(entry.at("binary").get<std::string>());
    if (binary.empty() || binary.has_root_directory())
        throw std::runtime_error("Module binary must be project-relative");
    const std::string location = entry.value("location", std::string("project"));
    fs::path base;
    if (location == "project")
        base = root;
    else if (location == "bundle")
        base = bundleBase(root);
    else
        throw std::runtime_error("Unknown module location");
    // The base is the canonical project root or the resolved Frameworks folder, so both sides of
    // the test below are in the same form. A relative "../other/lib" resolves outside the base and
    // is refused.
    const fs::path resolved = fs::weakly_canonical(base / binary);
    std::error_code ec;
    // The overload with an error code returns false when the file cannot be examined, so that case
    // ends in the message below instead of a filesystem exception.
    if (escapes(resolved, base) || !fs::is_regular_file(resolved, ec))
        throw std::runtime_error("Missing or out-of-project module binary: " + resolved.string());
    return resolved;
}

// Fetches and checks the module's component catalog. The reference points into memory the module
// provides, so it may be used only while the library stays open; loadModule holds the library for
// that long.
const SVModuleCatalog& moduleQuery(const ModuleLibrary& library, const std::string& moduleId)
{
    const std::string incompatible = "Incompatible module ABI or module ID: " + moduleId;
    const auto query = reinterpret_cast<SVModuleQueryFn>(library.symbol(SV_MODULE_QUERY_SYMBOL));
    if (!query)
        throw ModuleLoadError(incompatible);
    const SVModuleCatalog* catalog
        = Modules::Host::query(moduleId, [&] { return query(SV_MODULE_QUERY_VERSION); });
    // The order matters: the pointer is tested first, then size and version, and only then are the
    // other fields trusted to have the expected layout. An empty catalog may have null entries,
    // but a positive count may not.
    if (!catalog || catalog->size != sizeof(SVModuleCatalog) || catalog->version != SV_MODULE_QUERY_VERSION
        || !catalog->module || moduleId != catalog->module || catalog->count > SV_MODULE_MAX_COMPONENTS
        || (catalog->count > 0 && !catalog->entries))
        throw ModuleLoadError(incompatible);
    return *catalog;
}

void readServices(
    const std::shared_ptr<ModuleLibrary>& library, const std::string& moduleId, ProjectServiceMap& services)
{
    const auto query
        = reinterpret_cast<SVModuleServicesQueryFn>(library->symbol(SV_MODULE_SERVICES_QUERY_SYMBOL));
    // Services are optional: a library without this symbol simply adds none, whereas moduleQuery
    // treats a missing symbol as an incompatible module.
    if (!query)
        return;
    const SVModuleCatalog* catalog
        = Modules::Host::query(moduleId, [&] { return query(SV_MODULE_SERVICES_VERSION); });
    if (!catalog || catalog->size != sizeof(SVModuleCatalog) || catalog->version != SV_MODULE_SERVICES_VERSION
        || !catalog->module || moduleId != catalog->module || catalog->count > SV_MODULE_MAX_SERVICES
        || (catalog->count > 0 && !catalog->entries))
        throw ModuleLoadError("Incompatible project service catalog in " + moduleId);
    const auto* descriptors = static_cast<const SVProjectServiceDescriptor*>(catalog->entries);
    const std::string prefix = moduleId + ".";
    for (uint32_t i = 0; i < catalog->count; ++i) {
        const SVProjectServiceDescriptor& d = descriptors[i];
        // The pointers and the table size are checked before the ID is read or the table header
        // copied, as both steps below dereference module memory.
        if (d.size != sizeof(SVProjectServiceDescriptor) || !d.id || d.version == 0 || !d.table
            || d.tableSize < SV_SERVICE_TABLE_MIN_SIZE || d.tableSize > SV_SERVICE_TABLE_MAX_SIZE)
            throw ModuleLoadError("Invalid project service descriptor in " + moduleId);
        // Bounded read: the id is module memory.
        const std::string id(d.id, strnlen(d.id, Modules::Host::kMaxIdLength + 1));
        // The ID must start with the module's own prefix and have something after it. For module
        // "combat", "combat.aim" passes, while "combat." and "audio.aim" are refused, so one
        // module cannot register a service under another's name.
        if (!Modules::Host::validIdentifier(id) || id.compare(0, prefix.size(), prefix) != 0
            || id.size() == prefix.size())
            throw ModuleLoadError("Invalid project service ID: " + id);
        // Copying the header out avoids any demand on the alignment of the module's table.
        SVServiceTableHeader header;
        std::memcpy(&header, d.table, sizeof(header));
        // The table's own header must agree with its descriptor. Uniqueness is by ID and version
        // together, so versions 1 and 2 of the same service can stand side by side, while a second
        // version 1 stops the load.
        if (header.size != d.tableSize || header.version != d.version || services.count({id, d.version}))
            throw ModuleLoadError("Incompatible or duplicate project service: " + id);
        // The library is stored with the table because the table lies in module memory and must
        // not outlive the mapping.
        services.emplace(std::make_pair(id, d.version), ProjectService {library, d.table, d.tableSize});
    }
}

// Everything one load builds; published whole at the commit, dropped whole on failure.
struct LoadState {
    // Canonical form of the project root. The escape tests compare paths against it component by
    // component, so an unresolved root would make them fail for files that are inside.
    std::string root;
    std::shared_ptr<Modules::Host::ModelMap> models = std::make_shared<Modules::Host::ModelMap>();
    std::shared_ptr<const ModuleAudioBanks::Catalog> audioBanks;
    std::shared_ptr<ProjectServiceMap> services = std::make_shared<ProjectServiceMap>();
    std::shared_ptr<MaterialShaderCatalog> materialShaders = std::make_shared<MaterialShaderCatalog>();
    std::vector<std::shared_ptr<const void>> extensions;
    Modules::Host::Load registrations;
    // Module ID and binary path, in the order of loading, so a dependency stands before the
    // modules that need it.
    std::vector<std::pair<std::string, std::string>> loaded;
    /// The module being loaded, when the load stops.
    std::string failing;
};

// Opens one library and adds what it offers to the state. The component catalog is checked first,
// so the hooks and the service query never run for a module with the wrong ABI or ID. A failure
// part way leaves the state half filled, which is harmless because loadProject then drops it
// whole.
void loadModule(LoadState& state, const std::string& moduleId, const json& entry,
    const GameModules::DiscoveryHooks& hooks)
{
    const fs::path path = libraryPath(entry, state.root);
    const std::shared_ptr<ModuleLibrary> library = ModuleLibrary::open(path.string(), moduleId);
    try {
        const SVModuleCatalog& catalog = moduleQuery(*library, moduleId);
        if (hooks.materialShaders)
            hooks.materialShaders(library->handle(), state.root, moduleId, entry, *state.materialShaders);
        if (hooks.renderExtensions) {
            std::string error;
            // This hook reports failure through its return value and error text; turning that into
            // an exception gives it the same path as the other failures.
            if (!hooks.renderExtensions(
                    library->handle(), library, state.root, moduleId, entry, state.extensions, error))
                throw std::runtime_error(error);
        }
        readServices(library, moduleId, *state.services);
        Modules::Host::readModule(state.registrations, library, catalog);
    } catch (const ModuleCrashError&) {
        // Its code may still be on a stack or in a table somewhere: it is never unmapped.
        library->leakOnRelease();
        throw;
    }
    // Reached only when each step has succeeded. The entry is the effective one, so the recorded
    // path is the manifest's when there is a manifest.
    state.loaded.emplace_back(moduleId, entry.at("binary").get<std::string>());
}

// Load sweeps in ascending id order until every module is loaded.
void loadModules(
    LoadState& state, std::map<std::string, json> pending, const GameModules::DiscoveryHooks& hooks)
{
    // With a needing c, and b and c needing nothing, the first sweep postpones a and loads b and
    // c, and the second loads a. A module loaded earlier in a sweep already counts for later ones
    // in the same sweep.
    std::set<std::string> loaded;
    while (!pending.empty()) {
        bool progressed = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const std::string& moduleId = it->first;
            // Set before the manifest is read, so that a bad manifest or a missing dependency is
            // also reported against this module.
            state.failing = moduleId;
            const json entry = effectiveEntry(it->second, moduleId, state.root);
            bool ready = true;
            for (const json& dependency : entry.value("dependencies", json::array())) {
                const std::string id = dependency.get<std::string>();
                if (loaded.count(id))
                    continue;
                // The loop goes on after a dependency that is merely waiting, so an undeclared one
                // is found on the first visit.
                if (!pending.count(id))
                    throw std::runtime_error("Missing module dependency: " + id);
                ready = false;
            }
            if (!ready) {
                // A postponed module has not failed. Without this reset, the cycle error below
                // would blame whichever module was visited last.
                state.failing.clear();
                ++it;
                continue;
            }
            loadModule(state, moduleId, entry, hooks);
            state.failing.clear();
            // Must come before the erase: moduleId refers to the key inside the map node that the
            // erase destroys.
            loaded.insert(moduleId);
            it = pending.erase(it);
            progressed = true;
        }
        // A whole sweep without a load means that each remaining module waits for another
        // remaining one or for itself, so further sweeps would never end.
        if (!progressed)
            throw std::runtime_error("Cyclic game module dependencies");
    }
}

// The registry's current project state, as a load publishes it and `clear` empties it.
struct ProjectState {
    // loadProject fills this aggregate by position, so a member that is added or moved here must
    // be matched in that initialiser and in exchangeProjectState.
    std::string root;
    ComponentTypeMap types;
    std::shared_ptr<const void> renderCatalog;
    std::shared_ptr<const ProjectServiceMap> services;
    std::shared_ptr<const Modules::Host::ModelMap> models;
    std::shared_ptr<const MaterialShaderCatalog> materialShaders;
    std::shared_ptr<const ModuleAudioBanks::Catalog> audioBanks;
    std::vector<std::pair<std::string, std::string>> loaded;
    std::shared_ptr<const AuthoringAliasList> authoringAliases;
    std::shared_ptr<const ModuleAssets::Catalog> assetCatalog;
    std::shared_ptr<const ModuleSaveConfig> saveConfig;
};

// Swaps `state` with the registry's under the lock; the caller releases what comes back after it, which
// may close the previous project's libraries.
void exchangeProjectState(ModuleRegistry& registry, ProjectState& state, bool clearError)
{
    // Only swaps happen under the mutex. Closing a library can run its static destructors, and
    // that should not happen while other threads wait for the registry.
    std::lock_guard lock(registry.mutex);
    registry.root.swap(state.root);
    registry.componentTypes.swap(state.types);
    registry.renderCatalog.swap(state.renderCatalog);
    registry.services.swap(state.services);
    registry.models.swap(state.models);
    registry.materialShaders.swap(state.materialShaders);
    registry.audioBankCatalog.swap(state.audioBanks);
    registry.loadedModules.swap(state.loaded);
    registry.authoringAliases.swap(state.authoringAliases);
    registry.assetCatalog.swap(state.assetCatalog);
    registry.saveConfig.swap(state.saveConfig);
    if (clearError)
        registry.lastError.clear();
}

// Another thread may load while no module entity handle is issued or it runs inside an execution scope;
// the caller becomes the owner thread whenever it passes.
bool claimLoadThread(ModuleRegistry& registry)
{
    std::lock_guard lock(registry.mutex);
    // Live handles tie the project to its owner thread, so the owner decides whether this thread
    // may take over. Without any, the current thread is registered unconditionally.
    if (!registry.entityHandles.empty())
        return registry.owner.claim();
    registry.owner.registerCurrent();
    return true;
}

std::string canonicalRoot(const std::string& root)
{
    // Falls back to a purely textual clean-up when the file system cannot resolve the path:
    // "game/./x/../data" becomes "game/data".
    std::error_code ec;
    auto path = fs::weakly_canonical(root, ec);
    if (ec)
        return fs::path(root).lexically_normal().string();
    return path.string();
}

} // namespace

void GameModules::setDiscoveryHooks(const DiscoveryHooks& hooks)
{
    std::lock_guard lock(s_hooksMutex);
    s_hooks = hooks;
}

GameModules::DiscoveryHooks GameModules::discoveryHooks()
{
    // The qualification is needed: an unqualified call would find this member itself and recurse
    // without end.
    return Solvarin::discoveryHooks();
}

// Builds the whole project in local state and publishes it as the last step, so a failed load
// leaves the previous project in place. On failure, error gets the text and failedModule the
// module being loaded, or an empty string when no single module is to blame.
bool GameModules::loadProject(const std::string& projectRoot, const json& gameModules, std::string& error,
    std::string* failedModule, const std::string& projectFile, const json* projectDocument)
{
    error.clear();
    if (failedModule)
        failedModule->clear();
    auto& registry = moduleRegistry();
    std::string text;
    std::string module;
    {
        // Built values die at the end of this block, closing what this load opened, before the error line.
        LoadState state;
        // The state is declared outside the try so that the handlers can still read which module
        // was failing.
        try {
            if (!claimLoadThread(registry))
                throw std::runtime_error("Project modules must be loaded on the scene execution thread");
            // Declarations, assets, audio banks and save settings are all read before any library
            // is opened, so a mistake there stops the load before module code runs.
            std::map<std::string, json> pending = readEntries(gameModules, *state.models);
            decltype(ModuleAssets::prepare(gameModules, projectRoot)) assetCatalog;
            try {
                assetCatalog = ModuleAssets::prepare(gameModules, projectRoot);
            } catch (const std::exception& e) {
                // Every refusal here is of a declaration in the project file.
                throw DeclarationShape(e.what());
            }
            state.audioBanks = ModuleAudioBanks::prepare(gameModules, projectRoot);
            auto saveConfig = projectDocument ? ModuleSaveConfig::fromDocument(projectRoot, *projectDocument)
                                              : ModuleSaveConfig::prepare(projectRoot);
            state.root = canonicalRoot(projectRoot);
            const DiscoveryHooks hooks = discoveryHooks();
            loadModules(state, std::move(pending), hooks);

            // Prepared after the last module, since it is built from the extensions of all of them
            // together.
            std::shared_ptr<const void> renderCatalog;
            if (hooks.prepareRenderCatalog)
                renderCatalog = hooks.prepareRenderCatalog(state.extensions);
            ComponentTypeMap types(state.registrations.types.begin(), state.registrations.types.end());

            ProjectState next {std::move(state.root), std::move(types), std::move(renderCatalog),
                std::move(state.services), std::move(state.models), std::move(state.materialShaders),
                std::move(state.audioBanks), std::move(state.loaded),
                std::make_shared<const AuthoringAliasList>(std::move(state.registrations.aliases)),
                std::move(assetCatalog), std::move(saveConfig)};
            // The commit. Afterwards next holds the previous project, which is released when it
            // goes out of scope at the return, with the registry mutex no longer held.
            exchangeProjectState(registry, next, true);
            return true;
        } catch (const DeclarationShape& e) {
            // This handler has to stand before the one for std::exception, from which
            // DeclarationShape derives. It leaves module empty, as the fault lies in the project
            // file and not in a library.
            text = projectFile.empty() ? e.what() : projectFile + ": " + e.what();
        } catch (const std::exception& e) {
            text = e.what();
            module = state.failing;
        } catch (...) {
            text = "Game module query threw an exception";
            module = state.failing;
        }
    }
    error = text;
    if (failedModule)
        *failedModule = module;
    {
        // The lock has a block of its own so that the log call below runs without the registry
        // mutex.
        std::lock_guard lock(registry.mutex);
        registry.lastError = text;
    }
    Log::error("GameModule", text);
    return false;
}

void GameModules::clear()
{
    // The swapped-out project is released when this local dies at the end of the function, after
    // the lock is gone. The last error is kept, so it can still be read after a clear.
    ProjectState empty;
    exchangeProjectState(moduleRegistry(), empty, false);
}

std::string GameModules::lastError()
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.lastError;
}

json GameModules::catalog(Entity* entity)
{
    auto& registry = moduleRegistry();
    json out = json::array();
    ComponentTypeMap types;
    {
        std::lock_guard lock(registry.mutex);
        // Off the owner thread the result is an empty array, which looks the same as a project
        // without component types.
        if (!registry.owner.isCurrent())
            return out;
        // An entity in a scene gets the types of that scene's scope, which need not be those of
        // the current project. The map is copied so that the JSON can be built after the lock is
        // released.
        types = entity && entity->getScene() ? sceneScopeLocked(registry, entity->getScene()).types
                                             : registry.componentTypes;
    }
    // Sorting by ID gives the output a stable order, whatever the order of the source map.
    const std::map<std::string, std::shared_ptr<const GameComponentType>> ordered(types.begin(), types.end());
    for (const auto& [id, type] : ordered) {
        json fields = json::array();
        for (const auto& field : type->fields) {
            json entry = {{"id", field.id}, {"name", field.name}, {"kind", field.kind},
                {"flags", field.descriptor.flags}};
            if (field.codec)
                entry["schema"] = field.codec->schema;
            fields.push_back(std::move(entry));
        }
        out.push_back({{"id", id}, {"name", type->name}, {"module", type->moduleId},
            {"version", type->version}, {"flags", type->descriptor.flags}, {"fields", std::move(fields)}});
    }
    return out;
}

std::vector<GameModules::ServiceInfo> GameModules::services()
{
    auto& registry = moduleRegistry();
    std::shared_ptr<const ProjectServiceMap> services;
    {
        std::lock_guard lock(registry.mutex);
        // Taking a shared pointer is enough, as the published map is const and a later load swaps
        // in another one. It is null before the first load and after a clear, which gives an empty
        // list.
        services = registry.services;
    }
    std::vector<ServiceInfo> out;
    if (services) {
        for (const auto& [key, service] : *services)
            out.push_back({key.first, key.second, service.size});
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> GameModules::loadedModules()
{
    auto& registry = moduleRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.loadedModules;
}

std::vector<std::pair<std::string, std::string>> GameModules::registrations()
{
    auto& registry = moduleRegistry();
    ComponentTypeMap types;
    {
        std::lock_guard lock(registry.mutex);
        types = registry.componentTypes;
    }
    // Ranks are spread over the types, so the rows are gathered first and then sorted by rank,
    // component ID and query. Rows (2, "a.x", "q1") and (1, "b.y", "q2") come out as ("q2",
    // "b.y"), ("q1", "a.x"): the pair has the query first.
    std::vector<std::tuple<uint32_t, std::string, std::string>> ordered;
    for (const auto& [id, type] : types) {
        for (const auto& [rank, query] : type->registrations)
            ordered.emplace_back(rank, id, query);
    }
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [rank, id, query] : ordered)
        out.emplace_back(query, id);
    return out;
}

} // namespace Solvarin
