// What the game-module host reads from project files: the "Inventory" record of scene documents and
// checkpoints, imported into a module inventory component, and a module's artifact manifest.
#include "FuzzTargets.h"

#include "Gameplay/Quests/InventoryRecords.h"
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentType.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Components/InventoryRecordView.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/NativeSceneCodecs.h"

#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;

namespace Solvarin::Fuzz {
namespace {

// --- the inventory record -----------------------------------------------------------------------------

// The module side of an inventory: plain state behind the stock, record and journal callbacks, which check
// that everything the host hands over keeps the boundary's rules.
struct FuzzInventory {
    // Starts with four default stacks, within the 1 to 32 that a replacement may bring. A
    // replacement swaps the whole list and does not merge.
    std::vector<SDK::InventoryStack> slots = std::vector<SDK::InventoryStack>(4);
    std::map<std::string, SDK::InventoryRecord> records;
    // Kept in order of first insertion, because the host reads the journal by index.
    std::vector<InventoryDocumentRecord> journal;
    std::string service;
    /// Every item id the document names ("items" and "entries" keys): a record the host hands over has one.
    std::set<std::string> named;
};

// The inventory that the type's create callback hands out. It is not owned here: importInventory
// points it at a local, so one import at a time can run.
FuzzInventory* s_inventory = nullptr;

// Drops const because the field getter receives a const instance while the other callbacks receive
// a mutable one; both come through here.
FuzzInventory& inventoryOf(const void* instance) { return *static_cast<FuzzInventory*>(const_cast<void*>(instance)); }

// Null fails, and the limit is inclusive without the terminator: with a limit of 255, a text of
// 255 bytes passes and one of 256 fails.
bool textWithinBytes(const char* text, size_t limit) { return text && std::strlen(text) <= limit; }

void requireSlots(const SVInventoryStockEntry* entries, uint64_t count)
{
    require(count >= 1 && count <= 32 && entries, "inventory_record", "the host hands over no slots or too many");
    for (uint64_t i = 0; i < count; ++i) {
        const SVInventoryStockEntry& slot = entries[i];
        // An empty id and a count of zero must come together: an empty id with 0 is a free slot,
        // while "potion" with 0 or an empty id with 3 is refused. The text check stands first
        // because it rules out null before itemId[0] is read.
        require(textWithinBytes(slot.itemId, 255) && slot.count >= 0 && (slot.count == 0) == (slot.itemId[0] == '\0'),
            "inventory_record", "the host hands over a slot the boundary forbids");
    }
}

// Keeps the host's order and its free slots, so an index means the same slot on both sides. It
// checks nothing itself; both callers run requireSlots first.
std::vector<SDK::InventoryStack> slotsOf(const SVInventoryStockEntry* entries, uint64_t count)
{
    std::vector<SDK::InventoryStack> slots;
    for (uint64_t i = 0; i < count; ++i)
        slots.push_back({entries[i].itemId, entries[i].count});
    return slots;
}

// The checks build on each other: the id is tested for null before it is looked up, and the
// variant array before it is walked. This relies on violation not returning.
void requireRecord(const FuzzInventory& inventory, const SVInventoryRecordView& view)
{
    const auto fail = [](const std::string& what) {
        violation("inventory_record", "the host hands over a record with " + what);
    };
    if (!view.id || view.id[0] == '\0' || !textWithinBytes(view.id, 255))
        fail("an empty or overlong id");
    // Catches ids the host makes up or garbles: a record's id has to be a key that namedItems
    // collected from the same document.
    if (!inventory.named.count(view.id))
        fail("an id the document does not name: " + std::string(view.id));
    if (!textWithinBytes(view.displayName, 255) || !textWithinBytes(view.description, 65535)
        || !textWithinBytes(view.category, 255) || !textWithinBytes(view.iconPath, 4096)
        || !textWithinBytes(view.useAudioFile, 4096))
        fail("a missing or overlong text");
    // A null array is fine as long as the count is zero.
    if (view.variantCount > 1024 || (view.variantCount && !view.useAudioVariants))
        fail("too many or missing audio variants");
    for (uint64_t i = 0; i < view.variantCount; ++i)
        if (!textWithinBytes(view.useAudioVariants[i], 4096))
            fail("an overlong audio variant");
    // Flags may use the five lowest bits. The finite test is needed beside the sign test, because
    // NaN < 0 is false and would pass. A key needs at least one maximum use, while its use count
    // may be zero.
    if (view.flags >= 32 || view.keyUsageMode > 1 || view.keyMaxUses <= 0 || view.keyUses < 0 || view.obsolete > 1
        || !std::isfinite(view.healingAmount) || view.healingAmount < 0.0f)
        fail("flags, key uses or healing out of range");
}

// Stops at the first match, which is enough because importInventory requires that an item fills no
// more than one slot. An unknown id counts as 0.
int32_t fuzzQuantity(void* instance, const char* id)
{
    for (const auto& slot : inventoryOf(instance).slots)
        if (slot.id == id)
            return slot.count;
    return 0;
}

// Reports how many slots were written, not how many exist: 4 slots with a capacity of 2 give a
// count of 2. The id pointers lead into the slots themselves, so they hold only until the stock is
// next replaced.
int fuzzReadStock(void* instance, SVInventoryStockEntry* entries, uint64_t capacity, uint64_t* count)
{
    const auto& slots = inventoryOf(instance).slots;
    *count = std::min<uint64_t>(slots.size(), capacity);
    for (uint64_t i = 0; i < *count; ++i)
        entries[i] = {slots[i].id.c_str(), slots[i].count, 0};
    return 1;
}

int fuzzReplaceStock(void* instance, const SVInventoryStockEntry* entries, uint64_t count)
{
    requireSlots(entries, count);
    inventoryOf(instance).slots = slotsOf(entries, count);
    return 1;
}

// Visits the records in ascending id order. An answer other than 1 from the visitor stops the
// walk, and the 0 returned tells the host that the list was cut short.
int fuzzReadRecords(void* instance, void* context, SVInventoryRecordVisitor visitor)
{
    for (const auto& [id, record] : inventoryOf(instance).records) {
        // Declared outside the view and inside the loop, so that it lives through the visitor's
        // call and starts empty for the next record.
        std::vector<const char*> variants;
        const SVInventoryRecordView view = SDK::inventoryRecordView(record, variants);
        if (visitor(context, &view) != 1)
            return 0;
    }
    return 1;
}

// The mode is a set of bits: 1 replaces the stock, 2 the records, 3 both. A part whose bit is
// unset stays as it was and its arguments are not examined.
int fuzzReplaceState(void* instance, uint32_t mode, const SVInventoryStockEntry* stock, uint64_t stockCount,
    const SVInventoryRecordView* records, uint64_t recordCount)
{
    FuzzInventory& inventory = inventoryOf(instance);
    require(mode >= 1 && mode <= 3, "inventory_record", "a state replacement of mode " + std::to_string(mode));
    if (mode & 1) {
        requireSlots(stock, stockCount);
        inventory.slots = slotsOf(stock, stockCount);
    }
    if (mode & 2) {
        require(recordCount <= 128 && (recordCount == 0 || records), "inventory_record", "too many records");
        // Cleared first, so a record that is not sent again is gone afterwards, and the duplicate
        // check below compares ids within this one call.
        inventory.records.clear();
        for (uint64_t i = 0; i < recordCount; ++i) {
            requireRecord(inventory, records[i]);
            // requireRecord has to run before this, since the map key is built from the id
            // pointer. emplace reports false for an id already present.
            require(inventory.records.emplace(records[i].id, SDK::inventoryRecord(records[i])).second,
                "inventory_record", "the host hands over one id twice");
        }
    }
    return 1;
}

uint64_t fuzzJournalCount(void* instance) { return inventoryOf(instance).journal.size(); }

// An index past the end returns 0 and leaves the output untouched. The four pointers lead into the
// stored document and hold until the journal changes.
int fuzzReadJournal(void* instance, uint64_t index, SVJournalEntry* out)
{
    const auto& journal = inventoryOf(instance).journal;
    if (index >= journal.size())
        return 0;
    const auto& document = journal[index];
    *out = {document.documentId.c_str(), document.title.c_str(), document.subtitle.c_str(), document.body.c_str()};
    return 1;
}

// The null tests precede the read of the first id byte. An entry needs a non-empty id, while its
// title, subtitle and body may be empty but not null.
int fuzzUpsertJournal(void* instance, const SVJournalEntry* entry)
{
    require(entry && entry->id && entry->id[0] != '\0' && textWithinBytes(entry->id, 255)
            && textWithinBytes(entry->title, 255) && textWithinBytes(entry->subtitle, 1023)
            && textWithinBytes(entry->body, 65535),
        "inventory_record", "the host hands over a journal entry the boundary forbids");
    auto& journal = inventoryOf(instance).journal;
    for (auto& document : journal)
        if (document.documentId == entry->id) {
            // Overwrites in place, so a known id changes neither the journal's length nor the
            // indices of the other documents.
            document = {entry->id, entry->title, entry->subtitle, entry->body};
            return 1;
        }
    journal.push_back({entry->id, entry->title, entry->subtitle, entry->body});
    return 1;
}

void fuzzClearJournal(void* instance) { inventoryOf(instance).journal.clear(); }

// The inventory type, with a journal (the import path) or without (the live view takes the staged state).
std::shared_ptr<const GameComponentType> inventoryType(bool journal)
{
    const auto make = [](bool withJournal) {
        auto type = std::make_shared<GameComponentType>();
        type->typeId = withJournal ? "fuzz.Backpack" : "fuzz.Satchel";
        type->name = withJournal ? "Backpack" : "Satchel";
        type->moduleId = "fuzz";
        // Ignores its arguments and returns the inventory of the running import, so s_inventory
        // has to be set before a component asks for its instance.
        type->descriptor.create = [](const void*, uint64_t) -> void* { return s_inventory; };
        GameComponentType::Field service;
        service.id = service.name = "itemUseService";
        service.kind = SV_KIND_TEXT;
        service.descriptor = {sizeof(SVFieldDescriptor), SV_KIND_TEXT, 0, 0, "itemUseService", "itemUseService",
            [](const void* instance, SVValue* value) {
                value->kind = SV_KIND_TEXT;
                value->text = inventoryOf(instance).service.c_str();
                return 1;
            },
            [](void* instance, const SVValue* value) {
                // A null text becomes an empty one, because assigning a null pointer to a
                // std::string is undefined.
                inventoryOf(instance).service = value->text ? value->text : "";
                return 1;
            }};
        type->fields = {service};
        type->inventoryStockEntry = {40, 0, nullptr, &fuzzQuantity, &fuzzReadStock, &fuzzReplaceStock};
        type->inventoryRecordEntry = {32, 0, nullptr, &fuzzReadRecords, &fuzzReplaceState};
        if (withJournal)
            type->journalEntry
                = {48, 0, nullptr, &fuzzJournalCount, &fuzzReadJournal, &fuzzUpsertJournal, &fuzzClearJournal};
        return std::shared_ptr<const GameComponentType>(type);
    };
    // Built once, on the first call, and shared by later inputs. That works because the types hold
    // no inventory state: the callbacks find it through the instance.
    static const std::shared_ptr<const GameComponentType> s_types[2] = {make(false), make(true)};
    return s_types[journal ? 1 : 0];
}

const NativeSceneCodec& inventoryCodec()
{
    for (const NativeSceneCodec& codec : nativeSceneCodecs())
        if (std::strcmp(codec.key, "Inventory") == 0)
            return codec;
    // There is no codec to return at this point, so the function depends on violation not coming
    // back.
    violation("inventory_record", "no native record row named Inventory");
}

// Collects the keys of both objects: items {"potion": 2} with entries {"key": {}} gives potion and
// key. A list that is not an object adds no names, and neither does a record that is not one.
std::set<std::string> namedItems(const json& record)
{
    std::set<std::string> named;
    if (!record.is_object())
        return named;
    for (const char* key : {"items", "entries"})
        if (const auto list = record.find(key); list != record.end() && list->is_object())
            for (const auto& [id, value] : list->items())
                named.insert(id);
    return named;
}

// The record imported into a fresh player entity, for both kinds of document and both kinds of inventory.
void importInventory(const json& components, SceneRecordKind kind, bool journal)
{
    // Declared before the scene because locals are destroyed in reverse order: the component goes
    // while the inventory it points to still exists.
    FuzzInventory inventory;
    // Has to be filled before restore, whose callbacks look record ids up in it.
    inventory.named = namedItems(components.at("Inventory"));
    s_inventory = &inventory;
    Scene scene("Fuzz");
    Entity* player = scene.createEntity("Player");
    player->attachComponent(std::make_unique<GameComponent>(inventoryType(journal), player));
    try {
        inventoryCodec().restore(*player, components, kind);
    } catch (const std::runtime_error&) {
        return; // documented refusals: the layout or the import the module would not take
    } catch (const json::exception&) {
        // Needs its own handler, since the JSON library's exceptions do not derive from
        // std::runtime_error.
        return;
    }
    // What the host wrote, it reads back: the slots and the records the module now holds.
    InventoryView* view = InventoryAccess::direct(player);
    require(view != nullptr, "inventory_record", "the inventory has no view after the import");
    std::vector<SDK::InventoryStack> slots;
    require(view->readStock(slots), "inventory_record", "the imported slots do not read back");
    const InventoryView::RecordMap* records = view->currentItemRecords();
    require(records != nullptr, "inventory_record", "the imported records do not read back");
    // Equal sizes here, together with each module record being found below, prove that neither
    // side holds an extra record.
    require(slots == inventory.slots && records->size() == inventory.records.size(), "inventory_record",
        "the slots or records read back differ from the module's");
    for (const auto& [id, record] : inventory.records) {
        const auto found = records->find(id);
        require(found != records->end() && found->second == record, "inventory_record",
            "record " + id + " reads back differently");
    }
    std::set<std::string> seen;
    // Free slots share the empty id and may repeat, so they are left out of the duplicate test.
    for (const auto& slot : slots)
        require(slot.id.empty() || seen.insert(slot.id).second, "inventory_record", "an item fills two slots");
    // The documents are walked to exercise the read at each index; their content is not compared.
    const size_t documents = view->getDocumentCount();
    for (size_t i = 0; i < documents; ++i) {
        InventoryDocumentRecord document;
        view->readDocument(i, document);
    }
}

int inventoryRecord(const uint8_t* data, size_t size)
{
    // With exceptions switched off, malformed text yields a discarded value, which is not an
    // object and so leaves at the next test.
    const json components = json::parse(data, data + size, nullptr, false);
    if (!components.is_object() || !components.contains("Inventory"))
        return 0;
    ModuleHost::ExecutionScope scope;
    // One input runs four times, for two document kinds with and without a journal, each time with
    // a new inventory and scene.
    for (const SceneRecordKind kind : {SceneRecordKind::SceneFile, SceneRecordKind::Checkpoint})
        for (const bool journal : {true, false})
            importInventory(components, kind, journal);
    // The last inventory was a local of importInventory and is gone, so the pointer must not
    // outlive the loop.
    s_inventory = nullptr;
    return 0;
}

// --- the artifact manifest ----------------------------------------------------------------------------

// The project of the manifest harness: the module entry names the manifest, and "Modules/libfuzz.so" is a
// file that is no library, so that a manifest the loader accepts reaches the library open and fails there.
int moduleManifest(const uint8_t* data, size_t size)
{
    const fs::path root = freshFolder("module_project");
    std::error_code ec;
    fs::create_directories(root / "Modules", ec);
    if (!writeBytes(root / "Modules" / "fuzz.json", data, size)
        || !writeText(root / "Modules" / "libfuzz.so", "not a library\n"))
        return 0;
    const json gameModules = json::array({{{"id", "fuzz"}, {"artifactManifest", "Modules/fuzz.json"}}});
    ModuleHost::ExecutionScope scope;
    std::string error;
    const bool loaded = GameModules::loadProject(root.string(), gameModules, error);
    // No file of the project is a library, so every manifest ends refused, with a reason.
    require(!loaded, "module_manifest", "a project without a library loaded its module");
    // The reason has to be the same text through both routes, the output argument and lastError.
    require(!error.empty() && error == GameModules::lastError(), "module_manifest", "a refused load gives no reason");
    // Module state is reached through static calls, so a module left behind would carry over into
    // the next input.
    require(GameModules::loadedModules().empty(), "module_manifest", "a refused load left a module loaded");
    return 0;
}

SOLVARIN_FUZZ_TARGET("inventory_record", inventoryRecord);
SOLVARIN_FUZZ_TARGET("module_manifest", moduleManifest);

} // namespace
} // namespace Solvarin::Fuzz
