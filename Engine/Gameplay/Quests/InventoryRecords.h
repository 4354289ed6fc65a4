#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Solvarin {
namespace SDK {

/// How a key item is spent when used.
enum class KeyItemUsageMode : int32_t {
    /// The key becomes obsolete at its first use.
    SingleUse = 0,
    /// The key becomes obsolete when its uses reach its maximum.
    LimitedUses = 1,
};

/// Metadata and usage state of one inventory item, as modules keep it.
struct InventoryRecord {
    std::string id;
    std::string displayName;
    std::string description;
    std::string category = "Key Item";
    std::string iconPath;
    bool usable = false;
    bool inspectable = true;
    bool keyItem = true;
    KeyItemUsageMode keyUsageMode = KeyItemUsageMode::SingleUse;
    int32_t keyMaxUses = 1;
    bool allowDiscardWhenObsolete = true;
    bool consumeOnUse = false;
    std::string useAudioFile;
    float healingAmount = 0.0f;
    std::vector<std::string> useAudioVariants;
    int32_t keyUses = 0;
    bool obsolete = false;
    /// Module entity handle of the entity the item came from; 0 when none.
    uint64_t sourceHandle = 0;

    bool operator==(const InventoryRecord&) const = default;
};

/// One inventory slot: an item id and its count; empty id and 0 when empty.
struct InventoryStack {
    std::string id;
    int32_t count = 0;

    bool operator==(const InventoryStack&) const = default;
};

} // namespace SDK

/// One readable journal document.
struct InventoryDocumentRecord {
    std::string documentId;
    std::string title;
    std::string subtitle;
    std::string body;

    bool operator==(const InventoryDocumentRecord&) const = default;
};

} // namespace Solvarin
