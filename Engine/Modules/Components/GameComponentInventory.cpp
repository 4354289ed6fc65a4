// Journals, inventory stock and inventory records of game components: the calls into the module's
// registered C entries and the checks on what crosses the boundary.
#include "Modules/Components/GameComponent.h"
#include "Modules/Components/GameComponentCall.h"

#include "Modules/Host/GameModules.h"
#include "Modules/Components/InventoryRecordView.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleCall.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>
#include <unordered_set>

namespace Solvarin {
namespace {

// journalCount caps its answer at this value and readJournal refuses indexes from it upward, so a
// count of 500 is reported as 128 and the last readable index is 127.
constexpr uint64_t kMaxJournalEntries = 128;
// Also the size of the array readStock lends to the module, so a snapshot can never hold more
// slots than replaceStock accepts.
constexpr uint64_t kMaxSlots = 32;
constexpr size_t kMaxInventoryRecords = 128;
constexpr size_t kMaxInventoryIdBytes = 255;
constexpr size_t kMaxInventoryPathBytes = 4096;
constexpr uint64_t kMaxInventoryVariants = 1024;

// A module text of at most `limit` bytes (never reads past limit + 1 bytes).
bool textWithin(const char* text, size_t limit)
{
    // One byte beyond the limit is enough to tell: with a limit of 255, a text of 256 or more
    // bytes measures 256 and fails. A null text fails too.
    return text && strnlen(text, limit + 1) <= limit;
}

// Only the id must be non-empty. Title, subtitle and body may be empty but not null, because
// readJournal assigns them straight to strings.
bool validJournalEntry(const SVJournalEntry& entry)
{
    return entry.id && entry.id[0] != '\0' && textWithin(entry.id, kMaxInventoryIdBytes)
        && textWithin(entry.title, 255) && textWithin(entry.subtitle, 1023) && textWithin(entry.body, 65535);
}

// A slot as the module boundary allows it: an empty id exactly with count 0.
bool validSlot(const std::string& id, int32_t count)
{
    // An empty slot is an empty id with count 0. An id with count 0, or no id with count 3, is
    // refused, and so is an id with an inner NUL, which the C form would cut short.
    return id.size() <= kMaxInventoryIdBytes && id.find('\0') == std::string::npos && count >= 0
        && (count == 0) == id.empty();
}

// The slots in C form; nothing when a slot breaks the boundary's rules or the count is not 1 to 32.
std::optional<std::vector<SVInventoryStockEntry>> stockEntries(const std::vector<SDK::InventoryStack>& stacks)
{
    // An empty list is refused, not taken as "clear everything": an empty inventory is sent as
    // slots with empty ids and count 0.
    if (stacks.empty() || stacks.size() > kMaxSlots)
        return std::nullopt;
    std::vector<SVInventoryStockEntry> entries;
    entries.reserve(stacks.size());
    for (const auto& slot : stacks) {
        if (!validSlot(slot.id, slot.count))
            return std::nullopt;
        // The entry borrows the id's characters, so the stacks must stay alive and unchanged until
        // the module call has returned.
        entries.push_back({slot.id.c_str(), slot.count, 0});
    }
    return entries;
}

// Must pass before inventoryRecord may read the view, since that conversion builds strings from
// the pointers without testing them for null.
bool validRecordView(const SVInventoryRecordView& view)
{
    if (!view.id || view.id[0] == '\0' || !textWithin(view.id, kMaxInventoryIdBytes)
        || !textWithin(view.displayName, 255) || !textWithin(view.description, 65535)
        || !textWithin(view.category, 255) || !textWithin(view.iconPath, kMaxInventoryPathBytes)
        || !textWithin(view.useAudioFile, kMaxInventoryPathBytes))
        return false;
    // A null variant array is fine only with a count of 0; the loop below relies on this and on
    // the upper limit.
    if (view.variantCount > kMaxInventoryVariants || (view.variantCount && !view.useAudioVariants))
        return false;
    for (uint64_t i = 0; i < view.variantCount; ++i) {
        if (!textWithin(view.useAudioVariants[i], kMaxInventoryPathBytes))
            return false;
    }
    // Flags below 32 leave the five lowest bits. A key usage mode of 0 or 1 is what makes the
    // later enum cast sound, and the healing amount must be finite and not negative.
    return view.flags < 32 && view.keyUsageMode <= 1 && view.keyMaxUses > 0 && view.keyUses >= 0
        && view.obsolete <= 1 && std::isfinite(view.healingAmount) && view.healingAmount >= 0.0f;
}

// A record the host may hand over: one its own read takes back (`validRecordView` of its C form), with no NUL
// inside a text, which the C form would cut short (an id "a\0b" would reach the module as "a").
bool handedRecordValid(const SDK::InventoryRecord& record, const SVInventoryRecordView& view)
{
    // Looks at the full std::string, since the view holds only a pointer and measuring it would
    // stop at the first NUL.
    const auto whole = [](const std::string& text) { return text.find('\0') == std::string::npos; };
    for (const std::string* text : {&record.id, &record.displayName, &record.description, &record.category,
             &record.iconPath, &record.useAudioFile}) {
        if (!whole(*text))
            return false;
    }
    return std::all_of(record.useAudioVariants.begin(), record.useAudioVariants.end(), whole)
        && validRecordView(view);
}

// The host's visitor of `readInventoryRecords`: the context is the map being filled.
int visitRecord(void* context, const SVInventoryRecordView* view)
{
    Modules::Host::HostSlot slot;
    // The module calls this function through a C pointer, so no exception may leave it; a failed
    // allocation becomes a refusal.
    try {
        auto& records = *static_cast<GameComponentType::InventoryRecordMap*>(context);
        // The limit is tested before the insertion, so the 129th record is refused and the map
        // never grows past 128.
        if (!view || records.size() >= kMaxInventoryRecords || !validRecordView(*view))
            return 0;
        SDK::InventoryRecord record = SDK::inventoryRecord(*view);
        const std::string id = record.id;
        // A second record with the same id is not inserted and answers 0, leaving the first one in
        // place.
        return records.emplace(id, std::move(record)).second ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

// The shared path for the journal, stock and record calls: m_busy is the flag handed to
// bracketedCall, and the text names the operation if the call fails.
template <class F>
bool GameComponent::inventoryCall(const char* what, F&& call)
{
    return bracketedCall(m_busy, what, true, [&] { call(); });
}

bool GameComponent::hasJournal() const
{
    return isLive() && m_type->hasJournal();
}

bool GameComponent::hasInventoryStock() const
{
    return isLive() && m_type->hasInventoryStock();
}

bool GameComponent::hasInventoryRecords() const
{
    return isLive() && m_type->hasInventoryRecords();
}

// Gives 0 when there is no journal, when another call is in progress or when the callback fails,
// so 0 does not prove that the journal is empty.
uint64_t GameComponent::journalCount()
{
    const SceneBracket bracket(*this);
    if (!hasJournal() || m_busy)
        return 0;
    uint64_t count = 0;
    const auto countFn = m_type->journalEntry.count;
    if (!inventoryCall("Journal count failed", [&] { count = countFn(m_instance); }))
        return 0;
    return std::min(count, kMaxJournalEntries);
}

bool GameComponent::readJournal(
    uint64_t index, std::string& id, std::string& title, std::string& subtitle, std::string& body)
{
    const SceneBracket bracket(*this);
    const auto read = hasJournal() ? m_type->journalEntry.read : nullptr;
    if (!read || index >= kMaxJournalEntries)
        return false;
    SVJournalEntry out {};
    int answer = 0;
    // The strings are copied inside the call: the module's texts live only for its duration.
    bool valid = false;
    const bool called = inventoryCall("Journal read failed", [&] {
        answer = read(m_instance, index, &out);
        // Validation has to come before the copies: until it passes, the pointers may be null or
        // the texts too long. The caller's strings stay untouched when the entry is refused.
        valid = answer == 1 && validJournalEntry(out);
        if (valid) {
            Modules::Host::HostSlot slot;
            id = out.id;
            title = out.title;
            subtitle = out.subtitle;
            body = out.body;
        }
    });
    return called && valid;
}

// The entry is checked by the same rules as one read back, so the host cannot write an entry that
// readJournal would later reject. Success needs both a completed call and an answer of 1.
bool GameComponent::upsertJournal(const SVJournalEntry& entryIn)
{
    const SceneBracket bracket(*this);
    const auto upsert = hasJournal() ? m_type->journalEntry.upsert : nullptr;
    if (!upsert || !validJournalEntry(entryIn))
        return false;
    int answer = 0;
    return inventoryCall("Journal write failed", [&] { answer = upsert(m_instance, &entryIn); })
        && answer == 1;
}

void GameComponent::clearJournal()
{
    const SceneBracket bracket(*this);
    const auto clear = hasJournal() ? m_type->journalEntry.clear : nullptr;
    if (clear)
        inventoryCall("Journal clear failed", [&] { clear(m_instance); });
}

// An id that could not be a valid slot id is answered with 0 without calling the module. A
// negative count from the module is also reported as 0.
int32_t GameComponent::stockQuantity(const std::string& id)
{
    const SceneBracket bracket(*this);
    if (!hasInventoryStock() || id.empty() || id.size() > kMaxInventoryIdBytes
        || id.find('\0') != std::string::npos)
        return 0;
    const auto quantity = m_type->inventoryStockEntry.quantity;
    int32_t count = 0;
    if (!inventoryCall("Inventory quantity failed", [&] { count = quantity(m_instance, id.c_str()); }))
        return 0;
    return std::max(count, 0);
}

// All or nothing: one bad slot rejects the whole snapshot, and out is replaced only after every
// slot has passed.
bool GameComponent::readStock(std::vector<SDK::InventoryStack>& out)
{
    const SceneBracket bracket(*this);
    const auto read = hasInventoryStock() ? m_type->inventoryStockEntry.read : nullptr;
    if (!read)
        return false;
    SVInventoryStockEntry entries[kMaxSlots] {};
    uint64_t count = 0;
    int answer = 0;
    std::vector<SDK::InventoryStack> slots;
    bool valid = false;
    const bool called = inventoryCall("Inventory snapshot failed", [&] {
        answer = read(m_instance, entries, kMaxSlots, &count);
        // A snapshot needs 1 to 32 slots. The count is checked before the loop because the module
        // supplies it and it bounds the reads from entries.
        if (answer != 1 || count < 1 || count > kMaxSlots)
            return;
        Modules::Host::HostSlot slot;
        // Holds views of the module's own texts, not copies, so the set must not outlive this
        // call.
        std::unordered_set<std::string_view> seen;
        for (uint64_t i = 0; i < count; ++i) {
            const SVInventoryStockEntry& e = entries[i];
            if (!textWithin(e.itemId, kMaxInventoryIdBytes))
                return;
            std::string id = e.itemId;
            // Empty slots may repeat, but a non-empty id may appear only once: two slots of "key"
            // fail the snapshot, while two empty slots are fine.
            if (e.count < 0 || (e.count == 0) != id.empty() || (!id.empty() && !seen.insert(e.itemId).second))
                return;
            slots.push_back({std::move(id), e.count});
        }
        valid = true;
    });
    if (!called || !valid)
        return false;
    out = std::move(slots);
    return true;
}

// The slots are converted and checked before the module is called, so a bad slot leaves the
// module's stock alone.
bool GameComponent::replaceStock(const std::vector<SDK::InventoryStack>& stacks)
{
    const SceneBracket bracket(*this);
    const auto replace
        = hasInventoryStock() ? m_type->inventoryStockEntry.replace : nullptr;
    if (!replace || m_busy)
        return false;
    const auto entries = stockEntries(stacks);
    if (!entries)
        return false;
    int answer = 0;
    return inventoryCall("Inventory replacement failed",
               [&] { answer = replace(m_instance, entries->data(), entries->size()); })
        && answer == 1;
}

// The module hands its records one by one to visitRecord, which fills a local map. The map
// replaces out only if the call completes and answers 1, so a read that stops halfway does not
// disturb the caller's records.
bool GameComponent::readInventoryRecords(GameComponentType::InventoryRecordMap& out)
{
    const SceneBracket bracket(*this);
    const auto read
        = hasInventoryRecords() ? m_type->inventoryRecordEntry.read : nullptr;
    if (!read)
        return false;
    GameComponentType::InventoryRecordMap records;
    int answer = 0;
    if (!inventoryCall(
            "Inventory record read failed", [&] { answer = read(m_instance, &records, &visitRecord); }))
        return false;
    if (answer != 1)
        return false;
    out = std::move(records);
    return true;
}

// Replaces stock, records or both in a single module call. A null pointer means "leave this part
// out", and at least one part must be given. Everything is converted and checked first, so an
// invalid record also keeps valid stock from being sent.
bool GameComponent::replaceInventoryState(
    const std::vector<SDK::InventoryStack>* stacks, const GameComponentType::InventoryRecordMap* records)
{
    const SceneBracket bracket(*this);
    const auto replace = hasInventoryRecords() ? m_type->inventoryRecordEntry.replace : nullptr;
    if (!replace || m_busy || (!stacks && !records))
        return false;
    std::vector<SVInventoryStockEntry> entries;
    if (stacks) {
        auto checked = stockEntries(*stacks);
        if (!checked)
            return false;
        entries = std::move(*checked);
    }
    std::vector<SVInventoryRecordView> views;
    std::vector<std::vector<const char*>> variants;
    if (records) {
        if (records->size() > kMaxInventoryRecords)
            return false;
        views.reserve(records->size());
        // Sized up front so that each view gets its own pointer list, which has to live until the
        // module call is over.
        variants.resize(records->size());
        for (const auto& [id, record] : *records) {
            // The map key must equal the record's id, because only the record's id is sent to the
            // module and a mismatch would be lost.
            if (id != record.id)
                return false;
            views.push_back(SDK::inventoryRecordView(record, variants[views.size()]));
            if (!handedRecordValid(record, views.back()))
                return false;
        }
    }
    // Stock only gives 1, records only 2 and both 3. The mode tells an empty record map (2 with
    // count 0) from records that were not given.
    const uint32_t mode = (stacks ? 1u : 0u) | (records ? 2u : 0u);
    int answer = 0;
    const bool called = inventoryCall("Inventory state replacement failed", [&] {
        answer = replace(m_instance, mode, stacks ? entries.data() : nullptr, entries.size(),
            records ? views.data() : nullptr, views.size());
    });
    if (!called || answer != 1)
        return false;
    // Advanced only after the module has accepted the new state, so a refused or failed call
    // leaves the counter unchanged.
    ++m_inventoryCounter;
    return true;
}

// The view is created on first use and kept by the component; callers receive a borrowed pointer.
// It is null without record support or an entity.
InventoryView* GameComponent::inventoryAccess()
{
    if (!m_type || !m_type->hasInventoryRecords() || !getEntity())
        return nullptr;
    if (!m_inventoryView)
        m_inventoryView = std::make_unique<InventoryView>(getEntity(), this);
    return m_inventoryView.get();
}

GameComponent* GameModules::inventoryStock(Entity* entity)
{
    if (!entity || entity->isEditorOnly() || !entity->getScene() || entity->isDestroyed())
        return nullptr;
    // The first match in component order wins, so on an entity with two stock components the later
    // one is not returned.
    for (const auto& component : entity->getComponents()) {
        auto* game = dynamic_cast<GameComponent*>(component.get());
        if (game && game->hasInventoryStock())
            return game;
    }
    return nullptr;
}

namespace {

uint32_t recordFlags(const SDK::InventoryRecord& record)
{
    uint32_t flags = 0;
    for (const auto& [set, bit] : {std::pair {record.usable, uint32_t(SV_ITEM_USABLE)},
             {record.inspectable, uint32_t(SV_ITEM_INSPECTABLE)}, {record.keyItem, uint32_t(SV_ITEM_KEY)},
             {record.allowDiscardWhenObsolete, uint32_t(SV_ITEM_DISCARD_WHEN_OBSOLETE)},
             {record.consumeOnUse, uint32_t(SV_ITEM_CONSUME_ON_USE)}}) {
        if (set)
            flags |= bit;
    }
    return flags;
}

} // namespace

// Copies no text: the view points into record and variants. Both must outlive the view, and
// neither may be changed while it is in use.
SVInventoryRecordView SDK::inventoryRecordView(
    const SDK::InventoryRecord& record, std::vector<const char*>& variants)
{
    variants.clear();
    for (const auto& variant : record.useAudioVariants)
        variants.push_back(variant.c_str());
    SVInventoryRecordView view {};
    view.id = record.id.c_str();
    view.displayName = record.displayName.c_str();
    view.description = record.description.c_str();
    view.category = record.category.c_str();
    view.iconPath = record.iconPath.c_str();
    view.useAudioFile = record.useAudioFile.c_str();
    // Without variants the pointer is null and the count 0, a pair that validRecordView accepts.
    view.useAudioVariants = variants.empty() ? nullptr : variants.data();
    view.variantCount = variants.size();
    view.sourceHandle = record.sourceHandle;
    view.healingAmount = record.healingAmount;
    view.flags = recordFlags(record);
    // Every mode other than SingleUse is written as 1.
    view.keyUsageMode = record.keyUsageMode == SDK::KeyItemUsageMode::SingleUse ? 0u : 1u;
    view.keyMaxUses = record.keyMaxUses;
    view.keyUses = record.keyUses;
    view.obsolete = record.obsolete ? 1 : 0;
    return view;
}

// The reverse of inventoryRecordView, but with owned copies, so the record stays usable after the
// module's texts are gone. The view must already have passed validRecordView.
SDK::InventoryRecord SDK::inventoryRecord(const SVInventoryRecordView& view)
{
    SDK::InventoryRecord record;
    record.id = view.id;
    record.displayName = view.displayName;
    record.description = view.description;
    record.category = view.category;
    record.iconPath = view.iconPath;
    record.useAudioFile = view.useAudioFile;
    record.useAudioVariants.assign(view.useAudioVariants, view.useAudioVariants + view.variantCount);
    record.sourceHandle = view.sourceHandle;
    record.healingAmount = view.healingAmount;
    record.usable = (view.flags & SV_ITEM_USABLE) != 0;
    record.inspectable = (view.flags & SV_ITEM_INSPECTABLE) != 0;
    record.keyItem = (view.flags & SV_ITEM_KEY) != 0;
    record.allowDiscardWhenObsolete = (view.flags & SV_ITEM_DISCARD_WHEN_OBSOLETE) != 0;
    record.consumeOnUse = (view.flags & SV_ITEM_CONSUME_ON_USE) != 0;
    record.keyUsageMode = static_cast<SDK::KeyItemUsageMode>(view.keyUsageMode);
    record.keyMaxUses = view.keyMaxUses;
    record.keyUses = view.keyUses;
    record.obsolete = view.obsolete != 0;
    return record;
}

} // namespace Solvarin
