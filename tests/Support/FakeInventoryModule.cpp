/*
 * Builds a component type whose C callbacks work directly on a FakeInventory, which they receive
 * as an untyped instance pointer. makeInventoryType puts the callbacks into capability tables and
 * has the module reader turn those into a type. The stock, record and journal callbacks go through
 * enter first, which logs the call and applies the test's steering; the field getters and setters
 * skip it. Texts handed out point into the inventory's own strings, so they hold only until that
 * state changes.
 */
#include "Support/FakeInventoryModule.h"

#include "Support/ModuleQueryStubs.h"

#include "Modules/Components/InventoryRecordView.h"

#include <deque>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace SolvarinTest {
namespace {

using namespace Solvarin;

FakeInventory& of(const void* instance) { return *static_cast<FakeInventory*>(const_cast<void*>(instance)); }

// Records a call; false when the module refuses it. Throws when asked to.
bool enter(FakeInventory& inventory, const char* name)
{
    // Logged before anything can throw or refuse, so failed calls show up in the list too.
    inventory.calls.push_back(name);
    if (inventory.during)
        inventory.during();
    // An int is no std::exception, so a handler for std::exception alone does not catch it.
    if (inventory.raise)
        throw 7;
    return !inventory.refuse;
}

int32_t quantity(void* instance, const char* id)
{
    FakeInventory& inventory = of(instance);
    if (!enter(inventory, "quantity"))
        return 0;
    for (const auto& slot : inventory.slots) {
        if (slot.id == id)
            return slot.count;
    }
    // An unknown id answers 0, just as a refused call does; only the call log and the refuse flag
    // tell them apart.
    return 0;
}

int readStock(void* instance, SVInventoryStockEntry* entries, uint64_t capacity, uint64_t* count)
{
    FakeInventory& inventory = of(instance);
    if (!enter(inventory, "readStock"))
        return 0;
    *count = std::min<uint64_t>(inventory.slots.size(), capacity);
    // The count is already cut to the caller's room: 4 slots with a capacity of 2 fill two entries
    // and report 2. The ids are borrowed from the slots.
    for (uint64_t i = 0; i < *count; ++i)
        entries[i] = {inventory.slots[i].id.c_str(), inventory.slots[i].count, 0};
    // Runs last, so the test can overwrite both the filled entries and the reported count.
    if (inventory.tamperStock)
        inventory.tamperStock(entries, count);
    return 1;
}

std::vector<SDK::InventoryStack> stacks(const SVInventoryStockEntry* entries, uint64_t count)
{
    std::vector<SDK::InventoryStack> slots;
    for (uint64_t i = 0; i < count; ++i)
        slots.push_back({entries[i].itemId, entries[i].count});
    return slots;
}

int replaceStock(void* instance, const SVInventoryStockEntry* entries, uint64_t count)
{
    FakeInventory& inventory = of(instance);
    if (!enter(inventory, "replaceStock"))
        return 0;
    // The new list is complete before it replaces the old one, so entries whose ids point into the
    // current slots can still be read.
    inventory.slots = stacks(entries, count);
    ++inventory.stockReplacements;
    return 1;
}

int readRecords(void* instance, void* context, SVInventoryRecordVisitor visitor)
{
    FakeInventory& inventory = of(instance);
    if (!enter(inventory, "readRecords"))
        return 0;
    // Stands after enter, so refuse and raise still apply to a replaced read. Its answer is passed
    // on unchanged.
    if (inventory.readRecords)
        return inventory.readRecords(context, visitor);
    for (const auto& [id, r] : inventory.records) {
        // List and view are rebuilt for each record, so a visitor must not keep the view pointer
        // after it returns.
        std::vector<const char*> variants;
        const SVInventoryRecordView view = SDK::inventoryRecordView(r, variants);
        // Any answer but 1 ends the walk and makes the whole read fail.
        if (visitor(context, &view) != 1)
            return 0;
    }
    return 1;
}

int replaceState(void* instance, uint32_t mode, const SVInventoryStockEntry* stock, uint64_t stockCount,
    const SVInventoryRecordView* records, uint64_t recordCount)
{
    FakeInventory& inventory = of(instance);
    if (!enter(inventory, "replaceState"))
        return 0;
    inventory.lastMode = mode;
    // Bit 0 selects the stock and bit 1 the records: mode 1 leaves the records alone, 3 replaces
    // both, and 0 changes nothing but still counts as a replacement.
    if (mode & 1)
        inventory.slots = stacks(stock, stockCount);
    if (mode & 2) {
        // Clearing first makes this a replacement, not a merge, so the incoming views must not
        // borrow text from the records held here. Of two views with the same id, the later one
        // wins.
        inventory.records.clear();
        for (uint64_t i = 0; i < recordCount; ++i)
            inventory.records[records[i].id] = SDK::inventoryRecord(records[i]);
    }
    ++inventory.stateReplacements;
    return 1;
}

uint64_t journalCount(void* instance)
{
    FakeInventory& inventory = of(instance);
    if (!enter(inventory, "journalCount"))
        return 0;
    // The override lets the count disagree with the content: with 2 documents and an override of
    // 5, reads at 2 to 4 answer 0.
    return inventory.journalCount.value_or(inventory.journal.size());
}

int readJournal(void* instance, uint64_t index, SVJournalEntry* out)
{
    FakeInventory& inventory = of(instance);
    // enter comes first in the condition, so a read past the end is logged as well.
    if (!enter(inventory, "readJournal") || index >= inventory.journal.size())
        return 0;
    const auto& document = inventory.journal[index];
    *out = {document.documentId.c_str(), document.title.c_str(), document.subtitle.c_str(), document.body.c_str()};
    return 1;
}

int upsertJournal(void* instance, const SVJournalEntry* entry)
{
    FakeInventory& inventory = of(instance);
    if (!enter(inventory, "upsertJournal"))
        return 0;
    // A known id is rewritten in place and keeps its index; a new one goes to the end.
    for (auto& document : inventory.journal) {
        if (document.documentId == entry->id) {
            document = {entry->id, entry->title, entry->subtitle, entry->body};
            return 1;
        }
    }
    inventory.journal.push_back({entry->id, entry->title, entry->subtitle, entry->body});
    return 1;
}

void clearJournal(void* instance)
{
    FakeInventory& inventory = of(instance);
    // There is no return value, so a refused clear shows only in the journal that stays.
    if (enter(inventory, "clearJournal"))
        inventory.journal.clear();
}

int readService(const void* instance, SVValue* value)
{
    value->kind = SV_KIND_TEXT;
    value->text = of(instance).service.c_str();
    return 1;
}

int writeService(void* instance, const SVValue* value)
{
    of(instance).service = value->text;
    return 1;
}

int readRecordsField(const void* instance, SVValue* value)
{
    FakeInventory& inventory = of(instance);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [id, r] : inventory.records)
        out[id] = {{"name", r.displayName}, {"uses", r.keyUses}, {"obsolete", r.obsolete}};
    // The text is stored in the inventory because the value carries a bare pointer that must
    // outlive this call. The next read overwrites it.
    inventory.recordsText = out.dump();
    value->kind = SV_KIND_TEXT;
    value->text = inventory.recordsText.c_str();
    return 1;
}

int writeRecordsField(void* instance, const SVValue* value)
{
    FakeInventory& inventory = of(instance);
    inventory.records.clear();
    const nlohmann::json kept = nlohmann::json::parse(value->text);
    for (const auto& [id, r] : kept.items()) {
        // Starts from a default record, so whatever the three keys do not carry falls back to its
        // default.
        SDK::InventoryRecord& record = inventory.records[id];
        record.id = id;
        // at throws when a key is missing, and get when the value has the wrong type.
        record.displayName = r.at("name").get<std::string>();
        record.keyUses = r.at("uses").get<int32_t>();
        record.obsolete = r.at("obsolete").get<bool>();
    }
    return 1;
}

template <class Fn>
SVModuleFn fn(Fn f)
{
    // Gives callbacks of different signatures one type so they fit in one table. Whoever calls an
    // entry must cast it back to its exact signature first.
    return reinterpret_cast<SVModuleFn>(f);
}

} // namespace

std::shared_ptr<Solvarin::GameComponentType> makeInventoryType(
    FakeInventory& inventory, bool records, bool journal, const std::string& typeId)
{
    // The tables stay valid while the process runs, as a loaded module's would.
    static std::deque<std::shared_ptr<ModuleFixture>> modules;
    // The part before the dot names the module: "test.inventory" gives "test". Without a dot, find
    // returns npos and the whole id is used.
    auto& module = *modules.emplace_back(std::make_shared<ModuleFixture>(typeId.substr(0, typeId.find('.'))));
    const SVFieldDescriptor service {sizeof(SVFieldDescriptor), SV_KIND_TEXT, 0, 0, "itemUseService",
        "itemUseService", &readService, &writeService};
    std::vector<SVFieldDescriptor> fields {service};
    if (inventory.checkpointRecords) {
        fields.push_back({sizeof(SVFieldDescriptor), SV_KIND_TEXT, SV_FIELD_RUNTIME, 0, "records", "records",
            &readRecordsField, &writeRecordsField});
    }
    // Replaces the default create callback, which yields null, so that every component of this
    // type shares the one inventory.
    module.component(typeId, fields).create = createReturning(&inventory);
    const char* component = module.text(typeId);
    module.answer("solvarin_inventory_stocks_query",
        std::vector {SVCapability3 {40, 0, component, {fn(&quantity), fn(&readStock), fn(&replaceStock)}}});
    if (records) {
        module.answer("solvarin_inventory_records_query",
            std::vector {SVCapability2 {32, 0, component, {fn(&readRecords), fn(&replaceState)}}});
    }
    if (journal) {
        module.answer("solvarin_journals_query", std::vector {SVCapability4 {48, 0, component,
                                                     {fn(&journalCount), fn(&readJournal), fn(&upsertJournal), fn(&clearJournal)}}});
    }
    Modules::Host::Load load;
    const std::string error = module.read(load);
    // The reader reports a rejected table as text. Throwing here stops the test at its setup
    // instead of at a missing type.
    if (!error.empty())
        throw std::logic_error("makeInventoryType: " + error);
    return load.types.at(typeId);
}

} // namespace SolvarinTest
