/*
 * Looks up the reflection and migration entry points of a module and turns the catalogs they
 * return into checked maps. Both discover functions go through catalogEntries, which checks the
 * catalog header before any entry is read. Each reflection entry then has its schema copied into
 * JSON, measured against the node budget and counted against the byte limits, while migration
 * entries are stored as they are. The first violation throws, so a caller gets a complete catalog
 * or none. The stored entries still hold pointers supplied by the module, so its library must stay
 * loaded while they are used.
 */
#include "Modules/Components/Reflection/ModuleReflection.h"

#include "Modules/Host/ModuleCall.h"
#include "Modules/Components/Reflection/ModuleReflectionCodec.h"

#include <cstring>
#include <dlfcn.h>
#include <span>
#include <stdexcept>
#include <vector>

namespace Solvarin::ModuleReflection {

namespace {

constexpr uint32_t kMaxCodecs = 4096;
constexpr uint32_t kMaxSchemaNodes = 4096;
constexpr size_t kMaxSchemaNesting = 16;
constexpr uint32_t kMaxMembers = 256;
constexpr uint32_t kMaxArrayElements = 4096;
constexpr size_t kMaxDocumentBytes = 1048576;
constexpr size_t kMaxCatalogBytes = 16777216;
constexpr size_t kMaxDisplayName = 4096;

[[noreturn]] void refuse(const std::string& message) { throw std::runtime_error(message); }

// The lengths are compared first, which keeps memcmp inside both strings.
bool sameModule(const char* id, const std::string& moduleId)
{
    return id && std::strlen(id) == moduleId.size() && std::memcmp(id, moduleId.data(), moduleId.size()) == 0;
}

// isKey runs first because it rejects null and bounds the length. For module "game", "game.door"
// passes, while "gamedoor" and plain "game" fail at the dot test.
bool keyWithPrefix(const char* text, const std::string& moduleId)
{
    return isKey(text) && std::strncmp(text, moduleId.c_str(), moduleId.size()) == 0
        && text[moduleId.size()] == '.';
}

// Accepts an empty name but not null, and reads at most one byte past the limit.
bool displayName(const char* text) { return text && strnlen(text, kMaxDisplayName + 1) <= kMaxDisplayName; }

// Copies a schema tree depth first. The path holds the ancestors of the current node, and the node
// count runs across the whole tree, so both must be passed on unchanged through the recursion.
nlohmann::json copySchema(
    const SVPropertySchema* source, std::vector<const SVPropertySchema*>& path, uint32_t& nodes)
{
    if (!source)
        refuse("Missing property schema");
    // The size is read alone first, since it tells how many bytes may be copied. With 48 bytes the
    // rest of the zero-initialized local stays zero, and the checks below work on that local.
    uint32_t size = 0;
    std::memcpy(&size, source, sizeof(size));
    if (size != 48 && size != 56)
        refuse("Unsupported property schema size");
    SVPropertySchema schema {};
    std::memcpy(&schema, source, size);
    static const char* kExcessive = "Invalid, cyclic or excessive property schema";
    // The root is entered with an empty path, so 16 nested levels pass and a seventeenth is
    // refused.
    if (path.size() > kMaxSchemaNesting - 1 || ++nodes > kMaxSchemaNodes)
        refuse(kExcessive);
    // Only ancestors are compared, so two sibling members may share one schema, but a schema
    // cannot contain itself.
    for (const auto* held : path) {
        if (held == source)
            refuse(kExcessive);
    }
    const uint32_t kind = schema.kind;
    if (kind < SV_KIND_BOOL || kind > SV_KIND_ASSET)
        refuse(kExcessive);
    if (kind == SV_KIND_ARRAY) {
        if (schema.memberCount != 0)
            refuse(kExcessive);
    } else if (schema.element || schema.minimum || schema.maximum
        || (kind != SV_KIND_RECORD && schema.memberCount != 0)) {
        refuse(kExcessive);
    }
    if (kind != SV_KIND_INTEGER && schema.choiceCount != 0)
        refuse(kExcessive);
    if (schema.reserved != 0 || (kind == SV_KIND_ASSET && (schema.assetKind < 1 || schema.assetKind > 5))
        || (kind != SV_KIND_ASSET && schema.assetKind != 0))
        refuse("Invalid asset schema metadata");

    path.push_back(source);
    nlohmann::json document = nlohmann::json::object();
    document["kind"] = kind;
    if (kind == SV_KIND_ASSET)
        document["assetKind"] = schema.assetKind;
    if (kind == SV_KIND_ARRAY) {
        if (schema.minimum > schema.maximum || schema.maximum > kMaxArrayElements)
            refuse("Invalid array bounds");
        document["minimum"] = schema.minimum;
        document["maximum"] = schema.maximum;
        document["element"] = copySchema(schema.element, path, nodes);
    }
    if (kind == SV_KIND_RECORD) {
        if (schema.memberCount > kMaxMembers || (schema.memberCount != 0 && !schema.members))
            refuse("Invalid record members");
        auto& members = document["members"] = nlohmann::json::array();
        for (uint32_t i = 0; i < schema.memberCount; ++i) {
            const SVPropertyMember& member = schema.members[i];
            bool repeated = false;
            // The isKey condition keeps a null or malformed id away from strcmp; earlier ids have
            // already passed the same test.
            for (uint32_t j = 0; j < i && isKey(member.id); ++j)
                repeated = repeated || std::strcmp(schema.members[j].id, member.id) == 0;
            if (!isKey(member.id) || !displayName(member.name) || repeated)
                refuse("Invalid or duplicate record member");
            members.push_back({{"id", member.id}, {"name", member.name},
                {"schema", copySchema(member.schema, path, nodes)}});
        }
    }
    if (kind == SV_KIND_INTEGER && schema.choiceCount != 0) {
        if (schema.choiceCount > kMaxMembers || !schema.choices)
            refuse("Invalid enum choices");
        auto& choices = document["choices"] = nlohmann::json::array();
        for (uint32_t i = 0; i < schema.choiceCount; ++i) {
            const SVPropertyChoice& choice = schema.choices[i];
            bool repeated = false;
            // Both the id and the value of a choice must be unique within the enum.
            for (uint32_t j = 0; j < i && isKey(choice.id); ++j)
                repeated = repeated || schema.choices[j].value == choice.value
                    || std::strcmp(schema.choices[j].id, choice.id) == 0;
            if (!isKey(choice.id) || !displayName(choice.name) || repeated)
                refuse("Invalid or duplicate enum choice");
            choices.push_back({{"id", choice.id}, {"name", choice.name}, {"value", choice.value}});
        }
    }
    path.pop_back();
    return document;
}

// Computes the fewest value nodes that data of this schema can have, and refuses a schema whose
// minimum already exceeds the budget. A record of two booleans needs 3, so an array of at least 3
// such records needs 3 * 3 + 1 = 10. An array with minimum 0 counts 1, yet its element must still
// fit.
uint64_t minimumNodes(const nlohmann::json& document)
{
    static const char* kBudget = "Property schema cannot fit the node budget";
    const uint64_t kind = document["kind"].get<uint64_t>();
    uint64_t count = 1;
    if (kind == SV_KIND_ARRAY) {
        count = document["minimum"].get<uint64_t>() * minimumNodes(document["element"]) + 1;
    } else if (kind == SV_KIND_RECORD) {
        for (const auto& member : document["members"]) {
            count += minimumNodes(member["schema"]);
            // Stops adding early; the test after the branches then refuses.
            if (count > kMaxValueNodes)
                break;
        }
    }
    if (count > kMaxValueNodes)
        refuse(kBudget);
    return count;
}

/// The entries of a module catalog (reflection or migration) after its header check; empty without the
/// entry point or entries.
template<class Entry, class Answer>
std::span<const Entry> catalogEntries(const EntryPoints& entryPoints, const char* symbol,
    const std::string& moduleId, const std::string& invalid, const Entry* Answer::*entries)
{
    using QueryFn = const Answer* (*)(uint32_t);
    const auto query = reinterpret_cast<QueryFn>(entryPoints(symbol));
    if (!query)
        return {};
    const Answer* answer = Modules::Host::query(moduleId, [&] { return query(1); });
    if (!answer || answer->size != 32 || answer->version != 1 || answer->reserved != 0
        || !sameModule(answer->module, moduleId) || answer->count > kMaxCodecs)
        refuse(invalid);
    // An empty catalog may carry a null entry pointer, so the count is tested before the pointer.
    if (answer->count == 0)
        return {};
    if (!(answer->*entries))
        refuse(invalid);
    // The span refers to the module's own memory and copies nothing.
    return {answer->*entries, answer->count};
}

// The lookup keeps the raw handle, which must still be open when it is called. A null handle finds
// no symbol, which leads to an empty catalog.
EntryPoints dynamicLoader(void* library)
{
    return [library](const char* name) { return library ? dlsym(library, name) : nullptr; };
}

} // namespace

bool isKey(const char* text)
{
    if (!text)
        return false;
    // Looking at 161 bytes is enough to tell a full key of 160 from a longer one without scanning
    // unbounded text.
    const size_t length = strnlen(text, 161);
    if (length == 0 || length > 160)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'
                || c == '.'))
            return false;
    }
    return true;
}

Catalog discover(void* library, const std::string& moduleId)
{
    return discover(dynamicLoader(library), moduleId);
}

Catalog discover(const EntryPoints& entryPoints, const std::string& moduleId)
{
    Catalog catalog;
    const auto entries = catalogEntries(entryPoints, "solvarin_reflection_query", moduleId,
        "Invalid reflection catalog in " + moduleId, &SVReflectionCatalog::codecs);
    size_t total = 0;
    for (const SVReflectionCodec& entry : entries) {
        if (entry.size != 48 || !keyWithPrefix(entry.component, moduleId) || !isKey(entry.field)
            || !entry.read || !entry.write)
            refuse("Invalid reflection codec in " + moduleId);
        // Path and node count start anew here, so the node limit applies to each codec, not to the
        // catalog.
        std::vector<const SVPropertySchema*> path;
        uint32_t nodes = 0;
        auto codec = std::make_shared<Codec>();
        codec->entry = entry;
        codec->schema = copySchema(entry.schema, path, nodes);
        // Called only for its refusal; the result is not needed.
        minimumNodes(codec->schema);
        // dump() also throws on text that is not valid UTF-8, which the display name check does
        // not test.
        const size_t length = codec->schema.dump().size();
        // Sixteen documents of the maximum 1048576 bytes fill the catalog limit of 16777216
        // exactly; one more is refused.
        if (length > kMaxDocumentBytes || total + length > kMaxCatalogBytes)
            refuse("Reflection metadata exceeds its byte budget");
        if (!catalog
                 .emplace(
                     std::make_pair(std::string(entry.component), std::string(entry.field)), std::move(codec))
                 .second)
            refuse("Duplicate reflection codec in " + moduleId);
        total += length;
    }
    return catalog;
}

MigrationCatalog discoverMigrations(void* library, const std::string& moduleId)
{
    return discoverMigrations(dynamicLoader(library), moduleId);
}

MigrationCatalog discoverMigrations(const EntryPoints& entryPoints, const std::string& moduleId)
{
    MigrationCatalog catalog;
    for (const SVComponentMigration& entry : catalogEntries(entryPoints, "solvarin_migration_query", moduleId,
             "Invalid migration catalog in " + moduleId, &SVMigrationCatalog::migrations)) {
        // The insertion comes last in the condition, so only an entry that passed the other checks
        // is stored, and a second migration for the same component is refused.
        if (entry.size != 24 || entry.reserved != 0 || !keyWithPrefix(entry.component, moduleId)
            || !entry.migrate || !catalog.emplace(entry.component, entry).second)
            refuse("Invalid or duplicate component migration in " + moduleId);
    }
    return catalog;
}

} // namespace Solvarin::ModuleReflection
