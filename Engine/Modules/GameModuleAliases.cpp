// Scene authoring aliases: authored records that address a module component type by a short name.
#include "Modules/GameComponent.h"
#include "Modules/GameModules.h"
#include "Modules/ModuleHost.h"
#include "Modules/ModuleRegistry.h"
#include "Scene/Entity.h"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace Solvarin {

namespace {

// Counts only a component that has a module instance and is not waiting for removal, so a
// component on its way out does not hold back the record for its replacement.
bool hasLiveComponent(const Entity& entity, const std::string& typeId)
{
    for (const auto& component : entity.getComponents()) {
        const auto* game = dynamic_cast<const GameComponent*>(component.get());
        if (game && game->hasModuleInstance() && !game->isRemovalPending() && game->getTypeId() == typeId)
            return true;
    }
    return false;
}

/// The entity's own record of the alias's type, or null.
const nlohmann::json* ownRecord(const nlohmann::json& components, const std::string& typeId)
{
    const auto list = components.find("GameComponents");
    if (list == components.end() || !list->is_array())
        return nullptr;
    // The first record of the type wins. The returned pointer refers into `components`, so it
    // stays usable only while that value is unchanged.
    for (const auto& record : *list) {
        if (!record.is_object())
            continue;
        const auto type = record.find("type");
        if (type != record.end() && type->is_string() && type->get_ref<const std::string&>() == typeId)
            return &record;
    }
    return nullptr;
}

nlohmann::json aliasFields(const AuthoringAlias& alias, const nlohmann::json& authored)
{
    // The defaults are copied because the authored values are written over them. An authored null
    // counts as absent and leaves the default: defaults {"speed": 2} with authored {"speed": null}
    // give 2.
    nlohmann::json fields = alias.defaults ? *alias.defaults : nlohmann::json::object();
    for (const auto& name : alias.fields) {
        const auto value = authored.find(name);
        if (value == authored.end() || value->is_null())
            continue;
        // Older aliases treat an empty text as not authored.
        if (!alias.version3 && value->is_string() && value->get_ref<const std::string&>().empty())
            continue;
        fields[name] = *value;
    }
    return fields;
}

} // namespace

// Turns authored alias values into component records. The result is an array, or null when there
// is nothing to add. `claimedKeys` is filled independently of it, so keys can be claimed even when
// the result is null.
nlohmann::json GameModules::authoringAliasRecords(
    Entity* entity, const nlohmann::json& components, std::vector<std::string>& claimedKeys)
{
    claimedKeys.clear();
    if (!entity || !entity->getScene() || !components.is_object())
        return nullptr;
    std::shared_ptr<const std::vector<AuthoringAlias>> aliases;
    {
        auto& registry = moduleRegistry();
        std::lock_guard lock(registry.mutex);
        if (!ModuleHost::onOwnerThread())
            return nullptr;
        // Copying the shared pointer keeps this alias list alive after the lock is released, so
        // the loop below runs without the lock.
        aliases = registry.authoringAliases;
    }
    if (!aliases || aliases->empty())
        return nullptr;
    nlohmann::json result = nlohmann::json::array();
    for (const AuthoringAlias& alias : *aliases) {
        const auto authored = components.find(alias.alias);
        if (authored == components.end() || !authored->is_object())
            continue;
        const auto consume = [&] {
            if (alias.consumed)
                claimedKeys.push_back(alias.alias);
        };
        // The live component already stands for the alias, so no record is made, but the key still
        // counts as used.
        if (hasLiveComponent(*entity, alias.componentId)) {
            consume();
            continue;
        }
        const nlohmann::json* existing = ownRecord(components, alias.componentId);
        if (existing) {
            const auto version = existing->find("version");
            // A record without a version is taken as version 1, so it matches only an alias whose
            // schema version is 1.
            const bool sameVersion = version == existing->end()
                ? alias.schemaVersion == 1
                : version->is_number_integer() && version->get<int64_t>() == alias.schemaVersion;
            // Without merging, or across schema versions, the entity's own record stands alone,
            // since fields of two versions cannot be mixed.
            if (!alias.merge || !sameVersion) {
                consume();
                continue;
            }
        }
        nlohmann::json fields = aliasFields(alias, *authored);
        nlohmann::json record = {{"type", alias.componentId}, {"version", alias.schemaVersion}};
        if (existing) {
            consume();
            if (const auto own = existing->find("fields"); own != existing->end() && own->is_object()) {
                // The entity's own fields win over alias fields and defaults. With alias fields
                // {"a": 1, "b": 2} and own fields {"a": 5}, only {"b": 2} goes into the added
                // record.
                for (auto it = own->begin(); it != own->end(); ++it)
                    fields.erase(it.key());
            }
            if (fields.empty())
                continue;
            record["fields"] = std::move(fields);
            result.push_back(std::move(record));
            continue;
        }
        // An alias that yields no fields makes no record unless it is marked `always`, and its key
        // is then left unclaimed.
        if (fields.empty() && !alias.always)
            continue;
        record["fields"] = std::move(fields);
        // The enabled flag is looked up by alias name, not by component type id, and is set only
        // on records that have no counterpart among the entity's own.
        if (const auto flags = components.find("$componentEnabled"); flags != components.end() && flags->is_object()) {
            if (const auto enabled = flags->find(alias.alias); enabled != flags->end() && enabled->is_boolean())
                record["enabled"] = *enabled;
        }
        result.push_back(std::move(record));
        consume();
    }
    return result.empty() ? nlohmann::json(nullptr) : result;
}

} // namespace Solvarin
