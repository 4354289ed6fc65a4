// Render extension discovery: the modules' catalogs read and checked into definitions during a project
// load, ordered into the project's catalog, and the cheap questions the frame asks of that catalog.
#include "Rendering/Resources/MetalExtensions.h"

#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleCall.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleLibrary.h"

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads what a game module declares about its render extensions and turns it into the sorted
// catalog that frames look up. discover runs discoverAll under the module guard: it queries up to
// three catalogs (frame, sorted, refraction), checks their layout, resolves shader libraries from
// the module's JSON and appends definitions. Errors inside travel as exceptions and become false
// plus a message at discover. Once the definitions are collected, prepare sorts them and builds
// the stage mask; has and acceptsData then answer from the catalog the module host keeps for a
// scene. Two hooks connect this to the module loader.
constexpr uint32_t kCatalogBytes = 32;
constexpr uint32_t kFrameDescriptorBytes = 56;
constexpr uint32_t kSortedDescriptorBytes = 48;
constexpr uint32_t kRefractionDescriptorBytes = 56;

// The checks below stop at the first problem by throwing; discover catches it and puts this text
// in its error argument.
[[noreturn]] void raise(const std::string& message) { throw std::runtime_error(message); }

bool identifierCharacters(const std::string& text)
{
    // An empty text is refused here because all_of is true for an empty range.
    if (text.empty() || text.size() > SV_METAL_EXTENSION_ID_MAX)
        return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
    });
}

// The identifier rule every kind shares: the module's prefix and one set of used identifiers per project.
bool claimIdentifier(const char* id, const std::string& moduleId, std::set<std::string>& used)
{
    const std::string text(id);
    const std::string prefix = moduleId + ".";
    if (!identifierCharacters(text) || text.compare(0, prefix.size(), prefix) != 0 || used.count(text))
        return false;
    used.insert(text);
    return true;
}

// The module's own query call; what it raises other than a standard exception reads as a query that threw.
const SVExtensionCatalog* ask(SVExtensionQueryFn query, uint32_t version)
{
    // A standard exception goes on unchanged so that its own message reaches the caller; other
    // thrown types have no message and get a fixed one.
    try {
        return query(version);
    } catch (const std::exception&) {
        throw;
    } catch (...) {
        raise("Metal extension query threw");
    }
}

bool catalogHolds(const SVExtensionCatalog* catalog, uint32_t version, const std::string& moduleId, bool reserved)
{
    // Compares size and version before the other fields are used, since they tell whether the
    // layout is the expected one. A catalog with a count of 0 may have null descriptors. The
    // reserved field is checked for the sorted and refraction catalogs, not for the frame catalog.
    return catalog && catalog->size == kCatalogBytes && catalog->version == version && catalog->moduleId
        && moduleId == catalog->moduleId && (!reserved || catalog->reserved == 0)
        && catalog->count <= SV_METAL_EXTENSION_MAX_DESCRIPTORS && (catalog->count == 0 || catalog->descriptors);
}

// Packaged games keep GameData in the bundle's Resources folder; there is no Contents folder here.
fs::path bundleBase(const fs::path& root)
{
    // For a root of "Game.app/Resources/GameData" the result is "Game.app/Resources"; a root with
    // other folder names raises.
    const fs::path resources = root.parent_path();
    if (root.filename() != "GameData" || resources.filename() != "Resources")
        raise("Bundle shaders require an application GameData directory");
    return resources;
}

// Maps library ids to absolute file paths. A module without a shaderLibraries member gets an empty
// map, which is fine until a descriptor names a library. Every listed entry is checked, so one
// missing file fails the discovery even if no extension uses it.
std::map<std::string, std::string> resolveLibraries(const fs::path& root, const json& moduleJson)
{
    std::map<std::string, std::string> libraries;
    const auto member = moduleJson.find("shaderLibraries");
    if (member == moduleJson.end())
        return libraries;
    if (!member->is_array())
        raise("shaderLibraries must be an array");
    for (const json& entry : *member) {
        const std::string id = entry.at("id").get<std::string>();
        // Entries without a location are looked up in the project folder.
        const std::string location = entry.value("location", std::string("project"));
        fs::path base;
        if (location == "project")
            base = root;
        else if (location == "bundle")
            base = bundleBase(root);
        else
            raise("Unknown shader library location");
        if (!identifierCharacters(id))
            raise("Invalid or duplicate shader library ID: " + id);
        const fs::path binary(entry.at("binary").get<std::string>());
        // Joining a base with an absolute path would discard the base, so a path starting at the
        // root is refused first.
        if (binary.empty() || binary.has_root_directory())
            raise("Shader binary must be a relative path");
        std::error_code ec;
        // Resolves links and ".." before the containment test, so the test sees the real target.
        // If that fails, the path is at least normalised as text.
        fs::path path = fs::weakly_canonical(base / binary, ec);
        if (ec)
            path = (base / binary).lexically_normal();
        const fs::path relative = path.lexically_relative(base);
        // A path outside the base has ".." as its first relative part: with base "/game" and
        // binary "../other/a.metallib" the relative path is "../other/a.metallib" and is refused.
        // The error code overload makes an unreadable file count as missing and not throw.
        if (relative.empty() || *relative.begin() == ".." || !fs::is_regular_file(path, ec))
            raise("Missing or out-of-project shader library: " + path.string());
        // emplace does not overwrite, so a second entry with the same id is noticed here.
        if (!libraries.emplace(id, path.string()).second)
            raise("Invalid or duplicate shader library ID: " + id);
    }
    return libraries;
}

const std::string* libraryOf(const std::map<std::string, std::string>& libraries, const char* id)
{
    const auto it = libraries.find(id);
    return it == libraries.end() ? nullptr : &it->second;
}

// Fills the fields the three kinds have in common. The functions a kind does not set keep their
// defaults, and encodeFrame relies on that: it skips a definition whose encode or encodeRefraction
// is null.
std::shared_ptr<MetalExtensionDefinition> baseDefinition(const std::shared_ptr<const void>& module,
    ModuleLibrary* guardLibrary, const std::string& moduleId, const char* id, const std::string& libraryPath)
{
    auto definition = std::make_shared<MetalExtensionDefinition>();
    // Keeps the module alive as long as a definition exists, because the function pointers stored
    // later point into its code.
    definition->module = module;
    definition->guardLibrary = guardLibrary;
    definition->moduleId = moduleId;
    definition->id = id;
    definition->libraryPath = libraryPath;
    return definition;
}

// The stage mask of a frame descriptor: the field itself with the shared flag, else one stage's bit.
uint32_t frameStageMask(const SVMetalExtensionDescriptor& descriptor)
{
    // With the shared flag, a field of 6 means stages 1 and 2. Without it, a field of 2 gives the
    // single bit 4. Stage numbers outside 1 to 31 give 0, which the caller rejects.
    if (descriptor.flags & SV_METAL_EXTENSION_SHARED_INSTANCE)
        return descriptor.stage;
    return descriptor.stage >= 1 && descriptor.stage <= 31 ? 1u << descriptor.stage : 0u;
}

// Reads the catalogs in a fixed order: frame, sorted, refraction. Must run under discover's guard,
// since it calls into the module and reads its memory. The definitions passed in are those already
// found, and their ids are taken into account for duplicates.
void discoverAll(const MetalExtensions::SymbolLookup& symbol, const std::shared_ptr<const void>& module,
    const std::string& projectRoot, const json& moduleJson, MetalExtensions::Definitions& definitions,
    ModuleLibrary* guardLibrary)
{
    const auto lookup = [&symbol](const char* name) {
        return symbol ? reinterpret_cast<SVExtensionQueryFn>(symbol(name)) : nullptr;
    };
    const SVExtensionQueryFn frameQuery = lookup(SV_METAL_EXTENSIONS_QUERY_SYMBOL);
    const SVExtensionQueryFn sortedQuery = lookup(SV_SORTED_METAL_EXTENSIONS_QUERY_SYMBOL);
    const SVExtensionQueryFn refractionQuery = lookup(SV_SCENE_REFRACTION_QUERY_SYMBOL);
    // A module with none of the three query functions is not an error: it returns before the JSON
    // is read, so it needs no shader library entries.
    if (!frameQuery && !sortedQuery && !refractionQuery)
        return;

    // Versions 2 and 1 are asked only after a null answer; the version asked last is the one expected.
    const SVExtensionCatalog* frameCatalog = nullptr;
    uint32_t version = 0;
    if (frameQuery) {
        // Counts down from the newest version. If version 3 gives null and version 2 a catalog,
        // the loop stops with version at 2 and the catalog has to state 2 as well. Stopping at 1
        // keeps version at a number that was really asked.
        for (version = SV_METAL_EXTENSIONS_VERSION; version >= 1; --version) {
            frameCatalog = ask(frameQuery, version);
            if (frameCatalog || version == 1)
                break;
        }
    }
    const std::string moduleId = moduleJson.at("id").get<std::string>();
    // A query that answers null for every version also ends here, because catalogHolds refuses a
    // null catalog.
    if (frameQuery && !catalogHolds(frameCatalog, version, moduleId, false))
        raise("Incompatible Metal extension ABI: " + moduleId);

    std::error_code ec;
    // Made canonical once, so that library paths, which are canonical too, can be compared with it
    // part by part.
    fs::path root = fs::weakly_canonical(projectRoot, ec);
    if (ec)
        root = fs::path(projectRoot).lexically_normal();
    const std::map<std::string, std::string> libraries = resolveLibraries(root, moduleJson);

    // Starts with the ids already in the list, so a duplicate is caught across modules as well as
    // within the three catalogs of this one.
    std::set<std::string> used;
    for (const auto& definition : definitions)
        used.insert(definition->id);

    if (frameCatalog) {
        // 0x6 admits stages 1 and 2, and 0xE stage 3 as well, which therefore needs version 3.
        const uint32_t allowed = version == 3 ? 0xEu : 0x6u;
        const auto* descriptors = static_cast<const SVMetalExtensionDescriptor*>(frameCatalog->descriptors);
        for (uint32_t i = 0; i < frameCatalog->count; ++i) {
            const SVMetalExtensionDescriptor& descriptor = descriptors[i];
            // Tested before the other fields, because a different size means they may not be where
            // this code expects them.
            if (descriptor.size != kFrameDescriptorBytes)
                raise("Invalid Metal extension descriptor size in " + moduleId);
            const uint32_t mask = frameStageMask(descriptor);
            // All functions and names are required, so later code can call create and encode
            // without testing them. Flags other than 0 and 1 are refused, and the shared flag
            // needs version 3. The last two tests reject an empty mask and bits outside the
            // allowed stages.
            if (!descriptor.id || !descriptor.shaderLibrary || !descriptor.create || !descriptor.destroy
                || !descriptor.encode || descriptor.flags > 1
                || ((descriptor.flags & SV_METAL_EXTENSION_SHARED_INSTANCE) && version != 3) || mask == 0
                || (mask & ~allowed) != 0)
                raise("Invalid Metal extension descriptor in " + moduleId);
            if (!claimIdentifier(descriptor.id, moduleId, used))
                raise("Invalid or duplicate render extension ID: " + std::string(descriptor.id));
            const std::string* library = libraryOf(libraries, descriptor.shaderLibrary);
            if (!library)
                raise("Undeclared shader library in " + std::string(descriptor.id));
            auto definition = baseDefinition(module, guardLibrary, moduleId, descriptor.id, *library);
            definition->abiVersion = version;
            definition->stages = mask;
            definition->sharedInstance = (descriptor.flags & SV_METAL_EXTENSION_SHARED_INSTANCE) != 0;
            // The field as the module wrote it: for a shared instance it holds a mask, not a stage
            // number. The frame code goes by stages.
            definition->stage = descriptor.stage;
            definition->order = descriptor.order;
            definition->create = descriptor.create;
            definition->destroy = descriptor.destroy;
            definition->encode = descriptor.encode;
            definitions.push_back(std::move(definition));
        }
    }

    if (sortedQuery) {
        // Asked for a single version, with no fallback to older ones: a null answer is an error
        // here.
        const SVExtensionCatalog* catalog = ask(sortedQuery, SV_SORTED_METAL_EXTENSIONS_VERSION);
        if (!catalogHolds(catalog, SV_SORTED_METAL_EXTENSIONS_VERSION, moduleId, true))
            raise("Incompatible sorted Metal extension ABI: " + moduleId);
        const auto* descriptors = static_cast<const SVSortedMetalDescriptor*>(catalog->descriptors);
        for (uint32_t i = 0; i < catalog->count; ++i) {
            const SVSortedMetalDescriptor& descriptor = descriptors[i];
            if (descriptor.size != kSortedDescriptorBytes || descriptor.reserved != 0 || !descriptor.id
                || !descriptor.shaderLibrary || !descriptor.create || !descriptor.destroy || !descriptor.encodeSorted)
                raise("Invalid sorted Metal descriptor: " + moduleId);
            if (!claimIdentifier(descriptor.id, moduleId, used))
                raise("Invalid/duplicate sorted extension ID: " + std::string(descriptor.id));
            const std::string* library = libraryOf(libraries, descriptor.shaderLibrary);
            if (!library)
                raise("Undeclared sorted shader library: " + std::string(descriptor.id));
            auto definition = baseDefinition(module, guardLibrary, moduleId, descriptor.id, *library);
            // Treated as version 3, so createInstance gives the module the 56-byte create info
            // with services and storage, and its contexts carry packets.
            definition->abiVersion = 3;
            definition->stages = 1u << SV_METAL_STAGE_SORTED_TRANSPARENT;
            definition->stage = SV_METAL_STAGE_SORTED_TRANSPARENT;
            // Sorted descriptors supply no order value here, so prepare sees the definition's
            // default for them.
            definition->create = descriptor.create;
            definition->destroy = descriptor.destroy;
            definition->encodeSorted = descriptor.encodeSorted;
            definitions.push_back(std::move(definition));
        }
    }

    if (refractionQuery) {
        const SVExtensionCatalog* catalog = ask(refractionQuery, SV_SCENE_REFRACTION_VERSION);
        if (!catalogHolds(catalog, SV_SCENE_REFRACTION_VERSION, moduleId, true))
            raise("Incompatible scene refraction ABI: " + moduleId);
        const auto* descriptors = static_cast<const SVSceneRefractionDescriptor*>(catalog->descriptors);
        // Appended together after the last descriptor.
        MetalExtensions::Definitions collected;
        for (uint32_t i = 0; i < catalog->count; ++i) {
            const SVSceneRefractionDescriptor& descriptor = descriptors[i];
            if (descriptor.size != kRefractionDescriptorBytes || descriptor.reserved[0] != 0
                || descriptor.reserved[1] != 0 || !descriptor.id || !descriptor.shaderLibrary || !descriptor.create
                || !descriptor.destroy || !descriptor.encodeRefraction)
                raise("Invalid scene refraction descriptor: " + moduleId);
            if (!claimIdentifier(descriptor.id, moduleId, used))
                raise("Invalid/duplicate scene refraction ID: " + std::string(descriptor.id));
            const std::string* library = libraryOf(libraries, descriptor.shaderLibrary);
            if (!library)
                raise("Undeclared scene refraction shader: " + std::string(descriptor.id));
            auto definition = baseDefinition(module, guardLibrary, moduleId, descriptor.id, *library);
            // As with sorted definitions, version 3 brings the resource services and the packets,
            // without which encodeFrame skips a refraction extension.
            definition->abiVersion = 3;
            definition->stages = 1u << SV_METAL_STAGE_SCENE_REFRACTION;
            definition->stage = SV_METAL_STAGE_SCENE_REFRACTION;
            definition->order = descriptor.order;
            definition->create = descriptor.create;
            definition->destroy = descriptor.destroy;
            definition->encodeRefraction = descriptor.encodeRefraction;
            collected.push_back(std::move(definition));
        }
        // Reached only if every refraction descriptor was valid, so a bad one leaves none of this
        // catalog's definitions in the list.
        definitions.insert(definitions.end(), collected.begin(), collected.end());
    }
}

// The loader's side of discovery: its lists hold definitions as opaque shared pointers, and the library it
// keeps alive is the module's `ModuleLibrary`.
bool discoverForLoader(void* library, const std::shared_ptr<const void>& keepAlive, const std::string& projectRoot,
    const std::string&, const json& entry, std::vector<std::shared_ptr<const void>>& definitions, std::string& error)
{
    // A typed copy of the loader's list, needed so that discovery can see the ids other modules
    // have claimed.
    MetalExtensions::Definitions typed;
    typed.reserve(definitions.size());
    for (const auto& definition : definitions)
        typed.push_back(std::static_pointer_cast<const MetalExtensionDefinition>(definition));
    const size_t before = typed.size();
    auto* guardLibrary = const_cast<ModuleLibrary*>(static_cast<const ModuleLibrary*>(keepAlive.get()));
    const bool ok = MetalExtensions::discover(library, keepAlive, projectRoot, entry, typed, error, guardLibrary);
    // Appends just the new entries: with 4 definitions before and 6 after, those at index 4 and 5
    // are added.
    definitions.insert(definitions.end(), typed.begin() + static_cast<std::ptrdiff_t>(before), typed.end());
    return ok;
}

// Restores the definition type the loader's lists do not know, then leaves the sorting to prepare.
std::shared_ptr<const void> prepareForLoader(const std::vector<std::shared_ptr<const void>>& definitions)
{
    MetalExtensions::Definitions typed;
    typed.reserve(definitions.size());
    for (const auto& definition : definitions)
        typed.push_back(std::static_pointer_cast<const MetalExtensionDefinition>(definition));
    return MetalExtensions::prepare(std::move(typed));
}

[[maybe_unused]] const bool s_extensionDiscoveryHooksInstalled = [] {
    // Starts from the hooks already set and changes two of them, so that those installed by others
    // survive.
    GameModules::DiscoveryHooks hooks = GameModules::discoveryHooks();
    hooks.renderExtensions = discoverForLoader;
    hooks.prepareRenderCatalog = prepareForLoader;
    GameModules::setDiscoveryHooks(hooks);
    return true;
}();

} // namespace

bool MetalExtensions::discover(void* moduleHandle, std::shared_ptr<const void> module, const std::string& projectRoot,
    const json& moduleJson, Definitions& definitions, std::string& error, ModuleLibrary* guardLibrary)
{
    // Stays empty for a null handle. discoverAll then finds no query function, and the discovery
    // succeeds without adding anything.
    SymbolLookup lookup;
    if (moduleHandle)
        lookup = [moduleHandle](const char* name) { return dlsym(moduleHandle, name); };
    return discover(lookup, std::move(module), projectRoot, moduleJson, definitions, error, guardLibrary);
}

// Does the work for both overloads; a lookup function in place of a library handle lets the
// symbols come from elsewhere. Returns false with error filled in when anything below threw, and
// leaves error untouched on success.
bool MetalExtensions::discover(const SymbolLookup& lookup, std::shared_ptr<const void> module,
    const std::string& projectRoot, const json& moduleJson, Definitions& definitions, std::string& error,
    ModuleLibrary* guardLibrary)
{
    // The catalogs are module memory: reading them runs guarded, and a crash there reads as a query that
    // threw (the library is marked and never called again).
    try {
        Modules::Host::component(guardLibrary, "render extension discovery", [&] {
            discoverAll(lookup, module, projectRoot, moduleJson, definitions, guardLibrary);
            return 0;
        });
        return true;
    } catch (const ModuleCrashError&) {
        error = "Metal extension query threw";
    } catch (const std::exception& raised) {
        // Covers the messages raised by the checks as well as JSON errors, such as a missing id or
        // a member of the wrong type.
        error = raised.what();
    } catch (...) {
        error = "Metal extension query threw";
    }
    return false;
}

std::shared_ptr<const MetalExtensionCatalog> MetalExtensions::prepare(Definitions definitions)
{
    // Ids are unique within a project, so comparing them on equal order leaves no ties and gives
    // the same sequence on every load. Orders 1, 1 and 0 for "game.b", "game.a" and "game.z" sort
    // to z, a, b.
    std::sort(definitions.begin(), definitions.end(), [](const auto& a, const auto& b) {
        if (a->order != b->order)
            return a->order < b->order;
        return a->id < b->id;
    });
    auto catalog = std::make_shared<MetalExtensionCatalog>();
    // Combines the stages so that has can answer without walking the list: masks 0x2 and 0x8 give
    // 0xA.
    for (const auto& definition : definitions)
        catalog->stageMask |= definition->stages;
    catalog->definitions = std::move(definitions);
    return catalog;
}

// The cast undoes the untyped pointer prepareForLoader returned. Callers keep the shared pointer
// while they use the catalog, which holds it alive, and must expect null.
std::shared_ptr<const MetalExtensionCatalog> MetalExtensions::catalog(uint64_t sceneId)
{
    return std::static_pointer_cast<const MetalExtensionCatalog>(ModuleHost::renderCatalog(sceneId));
}

bool MetalExtensions::has(uint32_t stage) { return has(stage, 0); }

bool MetalExtensions::has(uint32_t stage, uint64_t sceneId)
{
    // Shifting a 32-bit mask by 32 or more is undefined, so such stages are answered before the
    // shift.
    if (stage >= 32)
        return false;
    const auto found = catalog(sceneId);
    // With a mask of 0xA, stage 3 gives 1 and true, stage 2 gives 0 and false.
    return found && (found->stageMask >> stage & 1u) != 0;
}

// Answers whether render data submitted under this name has an extension to receive it. Version 1
// definitions do not count, since moduleContext never passes them packets.
bool MetalExtensions::acceptsData(const char* name, uint64_t sceneId)
{
    if (!name)
        return false;
    const auto found = catalog(sceneId);
    if (!found)
        return false;
    // A view compares with the ids without copying the name into a string.
    const std::string_view text(name);
    return std::any_of(found->definitions.begin(), found->definitions.end(),
        [&](const auto& definition) { return definition->abiVersion >= 2 && definition->id == text; });
}

} // namespace Solvarin
