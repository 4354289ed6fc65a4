// Giving an entity an inventory: the scene's one record-keeping stock type, with its module's journal.
#include "Modules/Host/GameModules.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Host/ModuleRegistry.h"
#include "Scene/Entity.h"

#include <nlohmann/json.hpp>

#include <map>

namespace Solvarin {

GameComponent* GameModules::addInventoryStock(Entity* entity)
{
    if (!entity || !entity->getScene())
        return nullptr;
    if (GameComponent* existing = inventoryStock(entity))
        return existing;
    std::string stockType;
    std::string journalType;
    {
        auto& registry = moduleRegistry();
        std::lock_guard lock(registry.mutex);
        if (!ModuleHost::onOwnerThread())
            return nullptr;
        // Identifier order, so the pick does not depend on hashing.
        const auto& scoped = sceneScopeLocked(registry, entity->getScene()).types;
        const std::map<std::string, std::shared_ptr<const GameComponentType>> types(
            scoped.begin(), scoped.end());
        const GameComponentType* stock = nullptr;
        for (const auto& [id, type] : types) {
            if (!type->hasInventoryRecords())
                continue;
            if (stock)
                return nullptr;
            stock = type.get();
        }
        if (!stock)
            return nullptr;
        stockType = stock->typeId;
        // Two journal types in the stock's module leave the choice open: none is taken.
        bool ambiguous = false;
        for (const auto& [id, type] : types) {
            if (!type->hasJournal() || type->moduleId != stock->moduleId)
                continue;
            ambiguous = !journalType.empty();
            if (ambiguous)
                break;
            journalType = id;
        }
        if (ambiguous)
            journalType.clear();
    }
    // Adding calls module code, so the registry is unlocked by now.
    GameComponent* added = add(entity, stockType, nlohmann::json::object());
    if (!added)
        return nullptr;
    if (!journalType.empty() && (entity->isEditorOnly() || !journal(entity)))
        add(entity, journalType, nlohmann::json::object());
    return added;
}

} // namespace Solvarin
