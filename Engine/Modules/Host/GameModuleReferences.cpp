// Entity references inside game-component records, rewritten when entities are
// copied under fresh identifiers.
#include "Modules/Components/GameComponentType.h"
#include "Modules/Components/Records/GameComponentRecordFields.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Modules/Host/SVValue.h"

#include "Scene/Entity.h"

#include <algorithm>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

using RemapTable = std::unordered_map<std::string, std::string>;

/// Rewrites a structured value where its reference schema says references lie; a schema that is not a
/// bounded reference schema (stored metadata may be anything) rewrites nothing.
void remapStructured(nlohmann::json& value, const nlohmann::json& schema, const RemapTable& remap, bool clear)
{
    if (ModuleReflection::validReferences(schema))
        ModuleReflection::remap(value, schema, remap, clear);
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
    uint64_t version = 1;
    if (const auto it = record.find("version"); it != record.end()) {
        if (!it->is_number_integer() || it->get<int64_t>() < 1)
            return nullptr;
        version = it->get<uint64_t>();
    }
    // An older record of a migrating type still has the old fields: its own metadata knows them.
    const bool current = found->migration.migrate ? version == found->version : version <= found->version;
    return current ? found : nullptr;
}

/// The entity reference schema of a field's codec, or null.
nlohmann::json referenceSchema(const GameComponentType::Field& field)
{
    return field.codec ? Modules::Records::reflection().references(field.codec->schema) : nlohmann::json();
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

        std::set<std::string> names;
        if (const auto refs = record.find("entityReferences"); refs != record.end() && refs->is_array()) {
            for (const auto& name : *refs) {
                if (name.is_string())
                    names.insert(name.get<std::string>());
            }
        }
        if (const auto type = currentSchemaType(record)) {
            for (const GameComponentType::Field& field : type->fields) {
                names.erase(field.id);
                if (field.kind == SVValueEntity)
                    names.insert(field.id);
            }
        }
        for (const std::string& name : names) {
            const auto value = fields->find(name);
            if (value != fields->end() && value->is_string())
                ModuleReflection::remapReference(*value, remap, clear);
        }

        // Structured fields: a loaded type's codecs decide, else the schemas the record was saved with.
        nlohmann::json schemas = record.value("entityReferenceSchemas", nlohmann::json::object());
        if (!schemas.is_object())
            continue;
        if (const auto type = currentSchemaType(record)) {
            for (const GameComponentType::Field& field : type->fields) {
                schemas.erase(field.id);
                if (nlohmann::json schema = referenceSchema(field); !schema.is_null())
                    schemas[field.id] = std::move(schema);
            }
        }
        for (auto it = schemas.begin(); it != schemas.end(); ++it) {
            // A plain reference of that name was rewritten above already.
            if (names.count(it.key()) && it->is_object() && it->contains("kind") && (*it)["kind"] == 6)
                continue;
            if (const auto value = fields->find(it.key()); value != fields->end())
                remapStructured(*value, *it, remap, clear);
        }
    }
}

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
        if (!type || (type->migration.migrate && alias.schemaVersion < type->version))
            continue;
        for (const GameComponentType::Field& field : type->fields) {
            const auto value = authored->find(field.id);
            if (value == authored->end()
                || std::find(alias.fields.begin(), alias.fields.end(), field.id) == alias.fields.end()
                || rewritten.count({alias.alias, field.id}))
                continue;
            if (field.kind == SVValueEntity && value->is_string()) {
                ModuleReflection::remapReference(*value, remap, false);
            } else if (nlohmann::json schema = referenceSchema(field); !schema.is_null()) {
                remapStructured(*value, schema, remap, false);
            } else {
                continue;
            }
            rewritten.insert({alias.alias, field.id});
        }
    }
}

} // namespace Solvarin
