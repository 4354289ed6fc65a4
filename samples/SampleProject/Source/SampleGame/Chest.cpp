// "SampleGame.Chest": four item slots and one record per item, kept in the module and handed to the engine
// through the inventory stock and record callbacks. A new chest holds the cellar key unless its "stocked"
// field is 0: the player's bag starts empty.
#include "Chest.h"

#include "ComponentDescriptor.h"

#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {


struct Slot {
    std::string id;
    int32_t count = 0;
};

struct Record {
    std::string displayName, description, category, iconPath, useAudioFile;
    std::vector<std::string> variants;
    uint64_t sourceHandle = 0;
    float healingAmount = 0.0f;
    uint32_t flags = SV_ITEM_INSPECTABLE | SV_ITEM_KEY | SV_ITEM_DISCARD_WHEN_OBSOLETE;
    uint32_t keyUsageMode = 0;
    int32_t keyMaxUses = 1;
    int32_t keyUses = 0;
    bool obsolete = false;
};

struct Chest {
    std::vector<Slot> slots = std::vector<Slot>(4);
    std::map<std::string, Record> records;

    bool stocked = false;

    Chest() { stock(true); }

    void stock(bool withKey)
    {
        slots = std::vector<Slot>(4);
        records.clear();
        stocked = withKey;
        if (!withKey)
            return;
        slots[0] = {"SampleGame.Key", 1};
        Record& key = records["SampleGame.Key"];
        key.displayName = "Cellar key";
        key.description = "Opens the cellar door. It breaks in the lock.";
        key.category = "Key Item";
    }
};

Chest& chest(void* instance) { return *static_cast<Chest*>(instance); }

void* createChest(const void* /*hostAPI*/, uint64_t /*entity*/) { return new (std::nothrow) Chest(); }
void destroyChest(void* instance) { delete static_cast<Chest*>(instance); }

int32_t quantity(void* instance, const char* id)
{
    for (const Slot& slot : chest(instance).slots) {
        if (slot.id == id)
            return slot.count;
    }
    return 0;
}

int readStock(void* instance, SVInventoryStockEntry* entries, uint64_t capacity, uint64_t* count)
{
    const std::vector<Slot>& slots = chest(instance).slots;
    if (capacity < slots.size())
        return 0;
    for (size_t i = 0; i < slots.size(); ++i)
        entries[i] = {slots[i].id.c_str(), slots[i].count, 0};
    *count = slots.size();
    return 1;
}

// The engine checks the slots it hands over; the chest keeps their number.
bool takeSlots(Chest& target, const SVInventoryStockEntry* entries, uint64_t count)
{
    if (!entries || count != target.slots.size())
        return false;
    for (uint64_t i = 0; i < count; ++i)
        target.slots[i] = {entries[i].itemId, entries[i].count};
    return true;
}

int replaceStock(void* instance, const SVInventoryStockEntry* entries, uint64_t count)
{
    return takeSlots(chest(instance), entries, count) ? 1 : 0;
}

int readRecords(void* instance, void* context, SVInventoryRecordVisitor visitor)
{
    for (const auto& [id, record] : chest(instance).records) {
        std::vector<const char*> variants;
        for (const std::string& variant : record.variants)
            variants.push_back(variant.c_str());
        SVInventoryRecordView view {};
        view.id = id.c_str();
        view.displayName = record.displayName.c_str();
        view.description = record.description.c_str();
        view.category = record.category.c_str();
        view.iconPath = record.iconPath.c_str();
        view.useAudioFile = record.useAudioFile.c_str();
        view.useAudioVariants = variants.empty() ? nullptr : variants.data();
        view.variantCount = variants.size();
        view.sourceHandle = record.sourceHandle;
        view.healingAmount = record.healingAmount;
        view.flags = record.flags;
        view.keyUsageMode = record.keyUsageMode;
        view.keyMaxUses = record.keyMaxUses;
        view.keyUses = record.keyUses;
        view.obsolete = record.obsolete ? 1 : 0;
        if (visitor(context, &view) != 1)
            return 0;
    }
    return 1;
}

int replaceState(void* instance, uint32_t mode, const SVInventoryStockEntry* stock, uint64_t stockCount,
    const SVInventoryRecordView* views, uint64_t recordCount)
{
    Chest& target = chest(instance);
    Chest next = target;
    if ((mode & 1) && !takeSlots(next, stock, stockCount))
        return 0;
    if (mode & 2) {
        next.records.clear();
        for (uint64_t i = 0; i < recordCount; ++i) {
            const SVInventoryRecordView& v = views[i];
            Record& record = next.records[v.id];
            record.displayName = v.displayName;
            record.description = v.description;
            record.category = v.category;
            record.iconPath = v.iconPath;
            record.useAudioFile = v.useAudioFile;
            record.variants.assign(v.useAudioVariants, v.useAudioVariants + v.variantCount);
            record.sourceHandle = v.sourceHandle;
            record.healingAmount = v.healingAmount;
            record.flags = v.flags;
            record.keyUsageMode = v.keyUsageMode;
            record.keyMaxUses = v.keyMaxUses;
            record.keyUses = v.keyUses;
            record.obsolete = v.obsolete != 0;
        }
    }
    target = std::move(next);
    return 1;
}

int getStocked(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_INTEGER;
    value->integer = static_cast<const Chest*>(instance)->stocked ? 1 : 0;
    return 1;
}

int setStocked(void* instance, const SVValue* value)
{
    if (value->kind != SV_KIND_INTEGER || value->integer < 0 || value->integer > 1)
        return 0;
    chest(instance).stock(value->integer == 1);
    return 1;
}

const SVFieldDescriptor s_chestFields[] = {
    {sizeof(SVFieldDescriptor), SV_KIND_INTEGER, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "stocked", "Stocked",
        &getStocked, &setStocked},
};

const SVInventoryStockProvider s_stocks[] = {
    {sizeof(SVInventoryStockProvider), 0, "SampleGame.Chest",
        &quantity, &readStock, &replaceStock},
};

const SVInventoryRecordProvider s_records[] = {
    {sizeof(SVInventoryRecordProvider), 0, "SampleGame.Chest", &readRecords, &replaceState},
};

} // namespace

SVComponentDescriptor SampleGame::chestDescriptor()
{
    SVComponentDescriptor d {};
    d.size = sizeof(SVComponentDescriptor);
    d.schemaVersion = 1;
    d.id = "SampleGame.Chest";
    d.name = "Chest";
    d.fieldCount = sizeof(s_chestFields) / sizeof(s_chestFields[0]);
    d.fields = s_chestFields;
    d.create = &createChest;
    d.destroy = &destroyChest;
    return d;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_inventory_stocks_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame", 1, 0, s_stocks};
    return version == 1 ? &catalog : nullptr;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_inventory_records_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame", 1, 0, s_records};
    return version == 1 ? &catalog : nullptr;
}
