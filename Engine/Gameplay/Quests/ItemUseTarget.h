#pragma once

#include "Gameplay/Quests/Interactable.h"

#include <string>
#include <typeindex>

namespace Solvarin {

class Entity;

/// Interface of components that accept an inventory item (a lock that takes a key): the quick-use screen
/// and the world-interaction services ask it which item it wants, what to show and what a use gives.
/// Scene execution thread only.
class ItemUseTarget {
public:
    virtual ~ItemUseTarget() = default;

    /// The item the target wants; empty when it wants none.
    virtual std::string getRequiredItemId() const = 0;
    /// True exactly when `itemId` equals the required item id byte for byte: an empty id fits a target
    /// that requires none.
    bool itemFits([[maybe_unused]] const InteractionContext& context, const std::string& itemId) const
    {
        return itemId == getRequiredItemId();
    }
    /// The entity the item is used on.
    virtual Entity* getItemUseEntity() const = 0;
    /// The entity the screen focuses on while the item is chosen; null when it went away.
    virtual Entity* getItemUseFocusEntity() const = 0;
    /// Uses the item: code 0 when used, a refusal code, or 17 when the use failed.
    virtual InteractionResult useItem(const InteractionContext& context, const std::string& itemId) = 0;
    /// The hint for an actor that holds the required item (`holdsItem`) or does not.
    virtual std::string getItemUseHint(bool holdsItem) const = 0;
    virtual std::string getItemUseEmptyMessage() const = 0;
    virtual std::string getItemUseFailureMessage() const = 0;
    /// The identity of the implementing component type.
    virtual std::type_index getTypeIndex() const = 0;
};

} // namespace Solvarin
