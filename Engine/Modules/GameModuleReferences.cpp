// Entity references inside game-component records, rewritten when entities are
// copied under fresh identifiers.
#include "Modules/GameComponentType.h"
#include "Modules/GameComponentRecordFields.h"
#include "Modules/GameModules.h"
#include "Modules/ModuleHost.h"
#include "Modules/ModuleRegistry.h"
#include "Modules/SVValue.h"

#include "Scene/Entity.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

using RemapTable = std::unordered_map<std::string, std::string>;

// Exact match first; a 16-digit hexadecimal text with upper-case letters is
// looked up by its lower-case form, as UUID text is always written lower case.
void remapReference(nlohmann::json& value, const RemapTable& remap, bool clear)
{
    // `text` refers into `value`, so it is not valid as the old text once `value` is assigned.
    // Callers check for a string first, because get_ref throws on any other type.
    const std::string& text = value.get_ref<const std::string&>();
    if (const auto it = remap.find(text); it != remap.end()) {
        value = it->second;
        return;
    }
    const bool hex = text.size() == 16
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    // Text without upper-case letters is its own lower-case form and has already missed above.
    // With the table key 00000000000000ab, the text 00000000000000AB misses the exact lookup and
    // is found here.
    if (hex && std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isupper(c) != 0; })) {
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (const auto it = remap.find(lower); it != remap.end()) {
            value = it->second;
            return;
        }
    }
    // With `clear` set, a reference to an entity outside the table becomes an empty string;
    // otherwise it keeps its old text.
    if (clear)
        value = std::string();
}

bool reflectionKey(const std::string& text)
{
    // The parameter is unsigned char because std::isalnum is undefined for negative char values,
    // which bytes above 127 can give.
    return !text.empty() && text.size() <= 160 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '_' || c == '.';
    });
}

// A reference schema says where inside a structured value the references lie:
// {"kind": 6} a reference, {"kind": 8, "element": s} an array, {"kind": 7,
// "members": {id: s}} a record. Bounded, so stored metadata cannot make the walk
// deep or long.
bool validReferenceSchema(const nlohmann::json& schema, int depth, int& nodes)
{
    // The root has depth 0, so 16 nested levels pass and a 17th is refused. `nodes` is shared by
    // the whole walk: {"kind": 8, "element": {"kind": 6}} uses 2 of the 4096. The caller must
    // start it at 0.
    if (!schema.is_object() || depth > 15 || ++nodes > 4096)
        return false;
    const auto kind = schema.find("kind");
    if (kind == schema.end() || !kind->is_number_integer() || kind->get<int64_t>() < 0)
        return false;
    switch (kind->get<int64_t>()) {
    case 6:
        // The exact size tests here and below refuse schemas with additional keys, so {"kind": 6,
        // "element": {}} is not valid.
        return schema.size() == 1;
    case 8: {
        const auto element = schema.find("element");
        return schema.size() == 2 && element != schema.end()
            && validReferenceSchema(*element, depth + 1, nodes);
    }
    case 7: {
        const auto members = schema.find("members");
        if (schema.size() != 2 || members == schema.end() || !members->is_object() || members->size() > 256)
            return false;
        for (auto it = members->begin(); it != members->end(); ++it) {
            if (!reflectionKey(it.key()) || !validReferenceSchema(*it, depth + 1, nodes))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

// Walks value and schema side by side and rewrites only where their shapes agree; a number where
// the schema expects a record is left alone. The schema must have passed validReferenceSchema,
// because the lookups of "element" and "members" on a const value do not check that the key
// exists.
void remapStructured(nlohmann::json& value, const nlohmann::json& schema, const RemapTable& remap, bool clear)
{
    const int64_t kind = schema.value("kind", int64_t(0));
    if (kind == 6) {
        if (value.is_string())
            remapReference(value, remap, clear);
    } else if (kind == 8 && value.is_array()) {
        for (nlohmann::json& element : value)
            remapStructured(element, schema["element"], remap, clear);
    } else if (kind == 7 && value.is_object()) {
        const nlohmann::json& members = schema["members"];
        // Driven by the schema, so members it does not name keep their values, and members missing
        // from the value are not created.
        for (auto it = members.begin(); it != members.end(); ++it) {
            if (const auto member = value.find(it.key()); member != value.end())
                remapStructured(*member, *it, remap, clear);
        }
    }
}

// A loaded type decides which fields are references, unless the record was
// written by a newer schema than the loaded one.
std::shared_ptr<const GameComponentType> currentSchemaType(const nlohmann::json& record)
{
    const auto type = record.find("type");
    if (type == record.end() || !type->is_string())
        return nullptr;
    auto found = GameModules::findComponentType(type->get<std::string>());
    if (!found)
        return nullptr;
    // A record without a version counts as version 1; a version that is not an integer or is below
    // 1 makes the loaded type unusable for it.
    uint64_t version = 1;
    if (const auto it = record.find("version"); it != record.end()) {
        if (!it->is_number_integer() || it->get<int64_t>() < 1)
            return nullptr;
        version = it->get<uint64_t>();
    }
    // An older record of a migrating type still has the old fields: its own metadata knows them.
    const bool current = found->migration.migrate ? version == found->version : version <= found->version;
    // For a loaded version 3 and a record of version 2, a migrating type gives null and the
    // record's own metadata is used, while a type without migration is still returned. A record of
    // version 4 gives null in both cases.
    return current ? found : nullptr;
}

/// The entity reference schema of a field's codec, or null.
nlohmann::json referenceSchema(const GameComponentType::Field& field)
{
    return field.codec ? GameComponentRecordFields::reflection().references(field.codec->schema) : nlohmann::json();
}

} // namespace

void GameModules::remapEntityReferences(
    Entity* /*entity*/, nlohmann::json& gameComponents, const RemapTable& remap, bool clear)
{
    if (!gameComponents.is_array())
        return;
    for (nlohmann::json& record : gameComponents) {
        if (!record.is_object())
            continue;
        const auto fields = record.find("fields");
        if (fields == record.end() || !fields->is_object())
            continue;

        // Starts from the names stored in the record. They remain in force for fields that the
        // loaded type does not declare, or for all fields when no usable type is found.
        std::set<std::string> names;
        if (const auto refs = record.find("entityReferences"); refs != record.end() && refs->is_array()) {
            for (const auto& name : *refs) {
                if (name.is_string())
                    names.insert(name.get<std::string>());
            }
        }
        if (const auto type = currentSchemaType(record)) {
            for (const GameComponentType::Field& field : type->fields) {
                // The loaded type overrules the stored metadata: a declared field leaves the set
                // and returns only if its kind is an entity reference now.
                names.erase(field.id);
                if (field.kind == SVValueEntity)
                    names.insert(field.id);
            }
        }
        for (const std::string& name : names) {
            const auto value = fields->find(name);
            if (value != fields->end() && value->is_string())
                remapReference(*value, remap, clear);
        }

        // Structured fields: a loaded type's codecs decide, else the schemas the record was saved with.
        nlohmann::json schemas = record.value("entityReferenceSchemas", nlohmann::json::object());
        // The plain references of this record are already rewritten at this point; only the
        // structured pass is skipped.
        if (!schemas.is_object())
            continue;
        if (const auto type = currentSchemaType(record)) {
            for (const GameComponentType::Field& field : type->fields) {
                // `schemas` is a copy, so this override does not change the metadata stored in the
                // record. A declared field without a codec schema loses its stored one.
                schemas.erase(field.id);
                if (nlohmann::json schema = referenceSchema(field); !schema.is_null())
                    schemas[field.id] = std::move(schema);
            }
        }
        for (auto it = schemas.begin(); it != schemas.end(); ++it) {
            // A plain reference of that name was rewritten above already.
            if (names.count(it.key()) && it->is_object() && it->contains("kind") && (*it)["kind"] == 6)
                continue;
            const auto value = fields->find(it.key());
            int nodes = 0;
            if (value == fields->end() || !validReferenceSchema(*it, 0, nodes))
                continue;
            // Validation comes before the rewrite, so a malformed schema leaves its whole field
            // untouched.
            remapStructured(*value, *it, remap, clear);
        }
    }
}

// Rewrites references in the authored alias values themselves, not in component records.
// References missing from the table are kept, which is why an empty table means there is nothing
// to do.
void GameModules::remapReplacedAuthoringReferences(
    Entity* entity, nlohmann::json& components, const RemapTable& remap)
{
    if (!entity || !entity->getScene() || !components.is_object() || remap.empty())
        return;
    std::shared_ptr<const std::vector<AuthoringAlias>> aliases;
    {
        auto& registry = moduleRegistry();
        std::lock_guard lock(registry.mutex);
        if (!ModuleHost::onOwnerThread())
            return;
        // Unlike authoringAliasRecords, this takes the list from the scope of the entity's scene.
        // The shared pointer keeps it alive once the lock is released.
        aliases = sceneScopeLocked(registry, entity->getScene()).authoringAliases;
    }
    if (!aliases)
        return;
    // Aliases of one name from several types rewrite one authored value once.
    std::set<std::pair<std::string, std::string>> rewritten;
    for (const AuthoringAlias& alias : *aliases) {
        if (!alias.consumed)
            continue;
        const auto authored = components.find(alias.alias);
        if (authored == components.end() || !authored->is_object())
            continue;
        const auto type = GameModules::findComponentType(alias.componentId);
        // When a migrating type is at version 2 and the alias was written for version 1, the
        // authored fields still have the old layout, so the current field list cannot be applied
        // to them.
        if (!type || (type->migration.migrate && alias.schemaVersion < type->version))
            continue;
        for (const GameComponentType::Field& field : type->fields) {
            // A field is touched only when it is present in the authored value, listed by the
            // alias and not yet rewritten under this alias name.
            const auto value = authored->find(field.id);
            if (value == authored->end()
                || std::find(alias.fields.begin(), alias.fields.end(), field.id) == alias.fields.end()
                || rewritten.count({alias.alias, field.id}))
                continue;
            // An entity field holding something other than a string falls through to the codec's
            // schema, if it has one.
            if (field.kind == SVValueEntity && value->is_string()) {
                remapReference(*value, remap, false);
            } else if (nlohmann::json schema = referenceSchema(field); !schema.is_null()) {
                int nodes = 0;
                if (validReferenceSchema(schema, 0, nodes))
                    remapStructured(*value, schema, remap, false);
            } else {
                continue;
            }
            // Marked by alias name and field, so another type sharing the alias cannot send an
            // already replaced identifier through the table again.
            rewritten.insert({alias.alias, field.id});
        }
    }
}

} // namespace Solvarin
