// Entity references inside game-component records, rewritten when entities are
// copied under fresh identifiers.
#include "Modules/GameComponentType.h"
#include "Modules/GameModules.h"
#include "Modules/SVValue.h"

#include "Core/Entity.h"

#include <algorithm>
#include <cctype>
#include <set>

#include <nlohmann/json.hpp>

namespace Solvarin {
namespace {

using RemapTable = std::unordered_map<std::string, std::string>;

// Exact match first; a 16-digit hexadecimal text with upper-case letters is
// looked up by its lower-case form, as UUID text is always written lower case.
void remapReference(nlohmann::json& value, const RemapTable& remap, bool clear)
{
    const std::string& text = value.get_ref<const std::string&>();
    if (const auto it = remap.find(text); it != remap.end()) {
        value = it->second;
        return;
    }
    const bool hex = text.size() == 16
        && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (hex && std::any_of(text.begin(), text.end(), [](unsigned char c) { return std::isupper(c) != 0; })) {
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (const auto it = remap.find(lower); it != remap.end()) {
            value = it->second;
            return;
        }
    }
    if (clear)
        value = std::string();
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
    return version <= found->version ? found : nullptr;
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
                remapReference(*value, remap, clear);
        }
    }
}

void GameModules::remapReplacedAuthoringReferences(
    Entity* entity, nlohmann::json& components, const RemapTable& remap)
{
    if (!entity || !entity->getScene() || !components.is_object() || remap.empty())
        return;
    // Module scopes publish no authoring aliases that replace built-in records
    // yet (see `authoringAliasRecords`), so no authored record belongs to one.
}

} // namespace Solvarin
