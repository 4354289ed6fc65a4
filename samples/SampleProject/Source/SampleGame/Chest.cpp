// "SampleGame.Chest": four item slots and one record per item, kept in the module and handed to the engine
// through the inventory stock and record callbacks. A new chest holds the cellar key unless its "stocked"
// field is 0: the player's bag starts empty. Stocked 2 is the player's pack of the inventory scene: eight
// slots with the key (and its icon), a medkit that "SampleGame.ItemUse" spends on the player's health, three
// items without records, and a letter in its journal.
#include "Chest.h"

#include "ComponentDescriptor.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {


// An empty slot has an empty id and a count of 0. Empty slots stay in the vector, so a slot's
// index is its position in the chest.
struct Slot {
    std::string id;
    int32_t count = 0;
};

// What the chest knows about one item, keyed by item id in the chest's map. The defaults describe
// a key with one use, so stock() fills in just the texts for the cellar key, while the medkit
// replaces the flags.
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

struct Letter {
    std::string id, title, subtitle, body;
};

// The state behind the stock, record, journal and field callbacks. It holds no entity handle, so
// replaceState can copy it and assign it back without touching what ChestInstance adds.
struct Chest {
    std::vector<Slot> slots = std::vector<Slot>(4);
    std::map<std::string, Record> records;
    std::vector<Letter> journal;
    std::string itemUseService;

    // The mode last given to stock(), not a measure of the contents: taking the key out of a chest
    // stocked with 1 leaves this at 1.
    int32_t stocked = 0;

    Chest() { stock(1); }

    // Resets the whole chest before filling it, so slots, records, letters and the service name
    // set earlier are lost. The mode also fixes the number of slots that takeSlots later insists
    // on: 8 for mode 2, otherwise 4.
    void stock(int32_t mode)
    {
        slots = std::vector<Slot>(mode == 2 ? 8 : 4);
        records.clear();
        journal.clear();
        itemUseService.clear();
        stocked = mode;
        // Mode 0 ends here with four empty slots, no records and no item-use service.
        if (mode == 0)
            return;
        slots[0] = {"SampleGame.Key", 1};
        Record& key = records["SampleGame.Key"];
        key.displayName = "Cellar key";
        key.description = "Opens the cellar door. It breaks in the lock.";
        key.category = "Key Item";
        // Mode 1 ends here: one key without an icon in slot 0, three empty slots, and no service
        // name.
        if (mode != 2)
            return;
        key.iconPath = "Icons/key.png";
        slots[1] = {"SampleGame.Medkit", 1};
        Record& medkit = records["SampleGame.Medkit"];
        medkit.displayName = "Medkit";
        medkit.description = "Bandages and a dressing. Heals 50.";
        medkit.category = "Medical";
        medkit.flags = SV_ITEM_USABLE | SV_ITEM_CONSUME_ON_USE;
        medkit.healingAmount = 50.0f;
        // Slots 2 to 4 get no entry in records, so readRecords never reports them. Slots 5 to 7
        // stay empty.
        slots[2] = {"SampleGame.Rag", 2};
        slots[3] = {"SampleGame.Bolt", 5};
        slots[4] = {"SampleGame.Wire", 1};
        journal.push_back({"SampleGame.Letter", "A letter from the keeper", "Left on the pump house table",
            "Dear visitor,\n[b]Mind the third valve.[/b]\nThe key opens the cellar."});
        // Mode 2 alone names the service, so a plain chest reports an empty itemUseService until
        // the field is set.
        itemUseService = "SampleGame.ItemUse";
    }
};

// Every chest by its entity's module handle: the item-use service finds the inventory it is asked about.
// Never destroyed: a host that ends without destroying the runtime destroys its scenes, and so the chests
// that leave this map, after the module's own statics are gone.
std::map<uint64_t, Chest*>& chestsByEntity()
{
    static auto* chests = new std::map<uint64_t, Chest*>();
    return *chests;
}

Chest& chest(void* instance) { return *static_cast<Chest*>(instance); }

// Adds the entity handle that destroyChest needs to find the chest's entry in the map.
struct ChestInstance : Chest {
    uint64_t entity = 0;
};

void* createChest(const void* /*hostAPI*/, uint64_t entity)
{
    auto* made = new (std::nothrow) ChestInstance();
    if (made) {
        made->entity = entity;
        chestsByEntity()[entity] = made;
    }
    // The callbacks cast their void pointer straight to Chest*, so the pointer handed out must be
    // a Chest* and not a ChestInstance*. A failed allocation passes through as null.
    return static_cast<Chest*>(made);
}
void destroyChest(void* instance)
{
    // Reverses the cast in createChest step by step: first back to Chest*, then down to the
    // ChestInstance that was allocated, so that delete sees the right type.
    auto* chest = static_cast<ChestInstance*>(static_cast<Chest*>(instance));
    auto& chests = chestsByEntity();
    const auto it = chests.find(chest->entity);
    // A later chest created for the same entity replaces the map entry. Comparing the pointer
    // keeps the destruction of the older chest from removing the newer one.
    if (it != chests.end() && it->second == chest)
        chests.erase(it);
    delete chest;
}

// Gives the count of the first slot with this id, or 0 if no slot has it. An empty id matches an
// empty slot and also gives 0.
int32_t quantity(void* instance, const char* id)
{
    for (const Slot& slot : chest(instance).slots) {
        if (slot.id == id)
            return slot.count;
    }
    return 0;
}

// Copies no text: the ids point into the chest's own strings and hold just until the slots change.
// Too small a capacity returns 0 with neither entries nor count written.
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
    // The number must match exactly, so empty slots have to be passed as well: a chest of four
    // refuses three entries. The test comes before the first write, so a refusal changes nothing.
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

// Visits the records in order of their ids, as the map keeps them. A visitor that returns anything
// but 1 ends the walk, and the whole call then returns 0.
int readRecords(void* instance, void* context, SVInventoryRecordVisitor visitor)
{
    for (const auto& [id, record] : chest(instance).records) {
        // This list of pointers lives for one pass of the loop, so view.useAudioVariants is valid
        // only during the visitor call. The strings it points to belong to the record.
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

// Bit 0 of mode replaces the stock and bit 1 the records, so 3 replaces both and 2 ignores the
// stock arguments. Journal, service name and stocked value are carried over.
int replaceState(void* instance, uint32_t mode, const SVInventoryStockEntry* stock, uint64_t stockCount,
    const SVInventoryRecordView* views, uint64_t recordCount)
{
    Chest& target = chest(instance);
    // Changes go into a copy first. With mode 3 and a wrong slot count the call returns 0, and the
    // chest keeps its old slots and records.
    Chest next = target;
    if ((mode & 1) && !takeSlots(next, stock, stockCount))
        return 0;
    if (mode & 2) {
        // The given views are the complete new set: a record not among them is gone. If two views
        // share an id, the later one overwrites the earlier.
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
    value->integer = static_cast<const Chest*>(instance)->stocked;
    return 1;
}

// Restocks at once, even when the value equals the current one. A kind other than integer, or a
// value outside 0 to 2, is refused and leaves the chest as it was.
int setStocked(void* instance, const SVValue* value)
{
    if (value->kind != SV_KIND_INTEGER || value->integer < 0 || value->integer > 2)
        return 0;
    chest(instance).stock(static_cast<int32_t>(value->integer));
    return 1;
}

int getItemUseService(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_TEXT;
    value->text = static_cast<const Chest*>(instance)->itemUseService.c_str();
    return 1;
}

// A later change of "stocked" overwrites this text, because stock() clears it, so a caller that
// sets both fields has to set "stocked" first.
int setItemUseService(void* instance, const SVValue* value)
{
    if (value->kind != SV_KIND_TEXT || !value->text)
        return 0;
    chest(instance).itemUseService = value->text;
    return 1;
}

const SVFieldDescriptor s_chestFields[] = {
    {sizeof(SVFieldDescriptor), SV_KIND_INTEGER, SV_FIELD_EDITABLE | SV_FIELD_SCENE, 0, "stocked", "Stocked",
        &getStocked, &setStocked},
    {sizeof(SVFieldDescriptor), SV_KIND_TEXT, SV_FIELD_RUNTIME, 0, "itemUseService", "itemUseService",
        &getItemUseService, &setItemUseService},
};

uint64_t journalCount(void* instance) { return chest(instance).journal.size(); }

// An index at or past journalCount returns 0 and leaves out unwritten. The texts point into the
// letter and hold until the journal changes.
int readJournal(void* instance, uint64_t index, SVJournalEntry* out)
{
    const std::vector<Letter>& journal = chest(instance).journal;
    if (index >= journal.size())
        return 0;
    const Letter& letter = journal[index];
    *out = {letter.id.c_str(), letter.title.c_str(), letter.subtitle.c_str(), letter.body.c_str()};
    return 1;
}

int upsertJournal(void* instance, const SVJournalEntry* entry)
{
    std::vector<Letter>& journal = chest(instance).journal;
    for (Letter& letter : journal) {
        // A known id has its letter replaced in place, so it keeps its position; a new id goes to
        // the end.
        if (letter.id == entry->id) {
            letter = {entry->id, entry->title, entry->subtitle, entry->body};
            return 1;
        }
    }
    journal.push_back({entry->id, entry->title, entry->subtitle, entry->body});
    return 1;
}

void clearJournal(void* instance) { chest(instance).journal.clear(); }

const SVCapability4 s_journals[] = {
    {sizeof(SVCapability4), 0, "SampleGame.Chest",
        {reinterpret_cast<SVModuleFn>(&journalCount), reinterpret_cast<SVModuleFn>(&readJournal),
            reinterpret_cast<SVModuleFn>(&upsertJournal), reinterpret_cast<SVModuleFn>(&clearJournal)}},
};

// The medkit heals the player's health by its amount and is spent; a full health refuses it.
int32_t useItem(const SVHostAPI* host, uint64_t actor, const SVItemUseRequest* request, SVItemUseResult* result)
{
    // The request names the inventory by entity, not by instance pointer, which is why the chests
    // are kept in a map. A return of 0 means the use was not carried out; a return of 1 carries
    // the outcome in result->status.
    const auto found = chestsByEntity().find(request->inventoryEntity);
    if (!host || found == chestsByEntity().end() || std::strcmp(request->itemId, "SampleGame.Medkit") != 0)
        return 0;
    const auto* health = static_cast<const SVLegacyHealthService*>(host->queryService("Solvarin.LegacyHealth", 2));
    const SVComponentHandle target {request->healthEntity, request->healthInstance};
    SVLegacyHealthState state {};
    if (!health || request->healthEntity == 0 || health->readHealth(actor, target, &state) != 1)
        return 0;
    // Full health is an answer and not a failure: the call returns 1 with status 2, and the medkit
    // stays in its slot.
    if (state.current >= state.maximum) {
        result->status = 2;
        return 1;
    }
    // Healing comes before the slots are touched, so a refused heal costs no medkit. The amount is
    // the request's, not the record's. The second read fetches the new value for the log line.
    if (health->healHealth(actor, target, request->healingAmount) != 1 || health->readHealth(actor, target, &state) != 1)
        return 0;
    Chest& pack = *found->second;
    for (Slot& slot : pack.slots) {
        // The count drops only where the id matches, as && stops before the decrement otherwise. A
        // count of 1 falls to 0, which empties the slot and drops the record; a count of 3 becomes
        // 2 and both stay.
        if (slot.id == request->itemId && --slot.count <= 0) {
            slot = {};
            pack.records.erase(request->itemId);
        }
    }
    char line[128];
    std::snprintf(line, sizeof line, "ItemUse: Medkit used, health %.0f of %.0f", state.current, state.maximum);
    host->log(0, line);
    result->status = 1;
    result->messageMode = 0;
    return 1;
}

} // namespace

// Stands outside the unnamed namespace because Chest.h declares it for other sources. useItem
// itself stays private and is reached through this pointer.
const SVItemUsePolicy SampleGame::s_itemUse {{sizeof(SVItemUsePolicy), 1}, &useItem};

namespace {

// The id here must match the one in chestDescriptor, since these callbacks treat their instance as
// the Chest* that createChest returned.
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
    // Members not set below stay zero, so the chest has no update callback: its contents change
    // only when a callback is called.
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
    // The catalog and the table it points to are static, so the returned pointer stays valid after
    // the call. A version other than 1 gets null.
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame", 1, 0, s_stocks};
    return version == 1 ? &catalog : nullptr;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_journals_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame", 1, 0, s_journals};
    return version == 1 ? &catalog : nullptr;
}

SV_MODULE_EXPORT const SVModuleCatalog* solvarin_inventory_records_query(uint32_t version)
{
    static const SVModuleCatalog catalog {sizeof(SVModuleCatalog), 1, "SampleGame", 1, 0, s_records};
    return version == 1 ? &catalog : nullptr;
}
