/*
 * Exercises the stock, record and journal calls of GameComponent against a FakeInventory that logs
 * the calls it gets and can be told to tamper, refuse or throw. Data is checked in both
 * directions: a write that breaks a limit does not reach the module, and a read that does is
 * refused. A callback that throws faults the component, after which the module is not called
 * again. The last two tests go through the InventoryView of a component, which writes to the
 * module and reads its records back.
 */
#include "Support/FakeInventoryModule.h"
#include "Support/TestModuleTypes.h"

#include "Modules/Components/GameComponent.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Components/InventoryView.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using namespace Solvarin;
using namespace SolvarinTest;
using Slots = std::vector<SDK::InventoryStack>;

class GameComponentInventory : public testing::Test {
protected:
    // Attached here and not in an initializer, because `entity` is declared ahead of `module` and
    // the type needs the finished fake.
    void SetUp() override { component = attachGameComponent(entity, makeInventoryType(module, true, true)); }

    size_t callsOf(const char* name) const
    {
        return size_t(std::count(module.calls.begin(), module.calls.end(), name));
    }

    ModuleHost::ExecutionScope scope;
    Scene scene {"Inventory"};
    Entity* entity = scene.createEntity("Chest");
    FakeInventory module;
    GameComponent* component = nullptr;
};

TEST_F(GameComponentInventory, StockReadsAcceptOnlyWellFormedSlots)
{
    // Static, so that the lambdas without a capture can name them and the c_str() pointers they
    // hand out stay valid.
    static const std::string longId(256, 'x');
    static const std::string maxId(255, 'x');
    struct Case {
        const char* name;
        std::function<void(SVInventoryStockEntry*, uint64_t*)> tamper;
        bool accepted;
    };
    // A stock has 1 to 32 slots. An empty slot is the empty id with count 0, and id and count must
    // agree: {"", 3} and {"key", 0} are both refused. An id may have up to 255 bytes.
    const Case cases[] = {
        {"four slots", nullptr, true},
        {"no slot", [](auto*, uint64_t* count) { *count = 0; }, false},
        {"32 slots",
            [](SVInventoryStockEntry* e, uint64_t* count) {
                // All 32 entries carry the empty id, so the rule against repeated ids cannot apply
                // to empty slots.
                std::fill(e, e + 32, SVInventoryStockEntry {"", 0, 0});
                *count = 32;
            },
            true},
        {"33 slots", [](auto*, uint64_t* count) { *count = 33; }, false},
        {"empty id with a count", [](SVInventoryStockEntry* e, auto*) { e[1] = {"", 3, 0}; }, false},
        {"id without a count", [](SVInventoryStockEntry* e, auto*) { e[1] = {"key", 0, 0}; }, false},
        {"negative count", [](SVInventoryStockEntry* e, auto*) { e[1] = {"key", -1, 0}; }, false},
        {"repeated id", [](SVInventoryStockEntry* e, auto*) { e[0] = e[1] = {"key", 1, 0}; }, false},
        {"null id", [](SVInventoryStockEntry* e, auto*) { e[2] = {nullptr, 0, 0}; }, false},
        {"id of 256 bytes", [](SVInventoryStockEntry* e, auto*) { e[0] = {longId.c_str(), 1, 0}; }, false},
        {"id of 255 bytes", [](SVInventoryStockEntry* e, auto*) { e[0] = {maxId.c_str(), 1, 0}; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.tamperStock = c.tamper;
        // The entry put in beforehand shows that a refused read leaves the caller's list as it
        // was, and does not clear it or fill it in part.
        Slots out {{"before", 1}};
        EXPECT_EQ(component->readStock(out), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(out, (Slots {{"before", 1}}));
        }
    }
    EXPECT_FALSE(component->isFaulted());
}

TEST_F(GameComponentInventory, WritesAreCheckedBeforeAnyCall)
{
    struct Case {
        const char* name;
        Slots slots;
        bool passed;
    };
    // The limits match those of the read, except that repeated ids are let through to the module.
    // A NUL inside an id is refused, since "a\0b" read as a C string would end after "a".
    const Case cases[] = {
        {"no slot", {}, false},
        {"33 slots", Slots(33), false},
        {"32 slots", Slots(32), true},
        {"id of 256 bytes", {{std::string(256, 'x'), 1}}, false},
        {"id of 255 bytes", {{std::string(255, 'x'), 1}}, true},
        {"NUL inside", {{std::string("a\0b", 3), 1}}, false},
        {"empty id with a count", {{"", 2}}, false},
        {"negative count", {{"key", -2}}, false},
        {"repeated ids pass", {{"key", 1}, {"key", 2}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.calls.clear();
        EXPECT_EQ(component->replaceStock(c.slots), c.passed);
        EXPECT_EQ(callsOf("replaceStock"), c.passed ? 1u : 0u);
        // Read after replaceStock(), so the comparison below measures replaceInventoryState()
        // alone: an accepted write raises the counter by exactly 1, a refused one by 0.
        const uint64_t counter = component->inventoryStateCounter();
        EXPECT_EQ(component->replaceInventoryState(&c.slots, nullptr), c.passed);
        EXPECT_EQ(callsOf("replaceState"), c.passed ? 1u : 0u);
        EXPECT_EQ(component->inventoryStateCounter(), counter + (c.passed ? 1 : 0));
    }
    module.calls.clear();
    GameComponentType::InventoryRecordMap records;
    // With neither slots nor records there is nothing to replace, and this counts as a refusal and
    // not as an empty success.
    EXPECT_FALSE(component->replaceInventoryState(nullptr, nullptr));
    // The map key and the id inside the record must agree; "key" holding "other" is refused.
    records["key"].id = "other";
    EXPECT_FALSE(component->replaceInventoryState(nullptr, &records));
    records.clear();
    // Gives the ids "0" to "128", which is 129 records and one too many. Taking out "0" below
    // leaves 128, the largest number accepted.
    for (int i = 0; i < 129; ++i)
        records[std::to_string(i)].id = std::to_string(i);
    EXPECT_FALSE(component->replaceInventoryState(nullptr, &records));
    EXPECT_TRUE(module.calls.empty());
    records.erase("0");
    EXPECT_TRUE(component->replaceInventoryState(nullptr, &records));
    // Passing only the records reaches the module as mode 2.
    EXPECT_EQ(module.lastMode, 2u);
    EXPECT_EQ(module.records.size(), 128u);

    // A refusal raises no counter.
    module.refuse = true;
    const uint64_t counter = component->inventoryStateCounter();
    EXPECT_FALSE(component->replaceInventoryState(nullptr, &records));
    EXPECT_EQ(component->inventoryStateCounter(), counter);
}

// The write applies the limits of the read, because a record that the module stored but
// readInventoryRecords() refused would be lost to the caller from then on.
TEST_F(GameComponentInventory, RecordWritesHandOverOnlyWhatTheReadTakesBack)
{
    struct Case {
        const char* name;
        std::function<void(SDK::InventoryRecord&)> change;
        bool passed;
    };
    const Case cases[] = {
        {"display name of 255 bytes", [](auto& r) { r.displayName = std::string(255, 'x'); }, true},
        {"display name of 256 bytes", [](auto& r) { r.displayName = std::string(256, 'x'); }, false},
        {"category of 256 bytes", [](auto& r) { r.category = std::string(256, 'x'); }, false},
        {"icon path of 4097 bytes", [](auto& r) { r.iconPath = std::string(4097, 'x'); }, false},
        {"NUL inside the id", [](auto& r) { r.id = std::string("key\0x", 5); }, false},
        {"NUL inside the description", [](auto& r) { r.description = std::string("a\0b", 3); }, false},
        {"NUL inside an audio variant",
            [](auto& r) { r.useAudioVariants = {"a", std::string("b\0", 2)}; },
            false},
        {"no maximum uses", [](auto& r) { r.keyMaxUses = 0; }, false},
        {"negative healing", [](auto& r) { r.healingAmount = -1.0f; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.calls.clear();
        SDK::InventoryRecord record;
        record.id = "key";
        c.change(record);
        // Keyed by the changed id, so that the case with a NUL in the id fails for that NUL and
        // not for a key that differs from the id.
        GameComponentType::InventoryRecordMap records {{record.id, record}};
        EXPECT_EQ(component->replaceInventoryState(nullptr, &records), c.passed);
        EXPECT_EQ(callsOf("replaceState"), c.passed ? 1u : 0u);
        GameComponentType::InventoryRecordMap read;
        // The read works after a refused write too, because nothing bad was handed to the module.
        EXPECT_TRUE(component->readInventoryRecords(read));
        if (c.passed) {
            EXPECT_EQ(read, records);
        }
    }
}

TEST_F(GameComponentInventory, RecordsRoundTripAndBadViewsAreRefused)
{
    GameComponentType::InventoryRecordMap records;
    SDK::InventoryRecord& key = records["key"];
    key.id = "key";
    key.displayName = "Cellar key";
    key.keyUsageMode = SDK::KeyItemUsageMode::LimitedUses;
    key.keyMaxUses = 3;
    key.keyUses = 1;
    key.useAudioVariants = {"a.wav", "b.wav"};
    key.healingAmount = 2.5f;
    key.usable = true;
    key.inspectable = false;
    key.sourceHandle = 42;
    ASSERT_TRUE(component->replaceInventoryState(nullptr, &records));
    GameComponentType::InventoryRecordMap read;
    ASSERT_TRUE(component->readInventoryRecords(read));
    EXPECT_EQ(read, records);

    static const std::string longText(256, 'x');
    static const char* const variants[] = {"v.wav", nullptr};
    // A view that passes all checks; each case spoils one part of it, so the refusal can be traced
    // to that part.
    const auto good = [] {
        return SVInventoryRecordView {
            "gem", "", "", "Key Item", "", "", nullptr, 0, 0, 0.0f, 0, 0, 1, 0, 0, {}};
    };
    struct Case {
        const char* name;
        std::function<void(SVInventoryRecordView&)> spoil;
    };
    const Case cases[] = {
        {"empty id", [](auto& v) { v.id = ""; }},
        {"id of 256 bytes", [](auto& v) { v.id = longText.c_str(); }},
        {"null category", [](auto& v) { v.category = nullptr; }},
        {"display name of 256 bytes", [](auto& v) { v.displayName = longText.c_str(); }},
        {"variants without an array", [](auto& v) { v.variantCount = 1; }},
        {"a null variant", [](auto& v) { v.useAudioVariants = variants, v.variantCount = 2; }},
        {"flags of 32", [](auto& v) { v.flags = 32; }},
        {"mode 2", [](auto& v) { v.keyUsageMode = 2; }},
        {"no uses allowed", [](auto& v) { v.keyMaxUses = 0; }},
        {"negative uses", [](auto& v) { v.keyUses = -1; }},
        {"obsolete 2", [](auto& v) { v.obsolete = 2; }},
        {"negative healing", [](auto& v) { v.healingAmount = -1.0f; }},
        {"infinite healing", [](auto& v) { v.healingAmount = INFINITY; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVInventoryRecordView view = good();
        c.spoil(view);
        // Starts at -1 to tell a visitor that refused, which answers 0, from one that was never
        // called.
        int answer = -1;
        // Offers the spoilt view first and a good one after it. Unless the case spoils the id,
        // both are named "gem", so a refused record must not leave its id marked as taken, or the
        // good one would be turned away as a repeat.
        module.readRecords = [&](void* context, auto visitor) {
            const SVInventoryRecordView fine = good();
            answer = visitor(context, &view);
            return visitor(context, &fine);
        };
        GameComponentType::InventoryRecordMap out;
        EXPECT_TRUE(component->readInventoryRecords(out)); // the module carries on past a refusal
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(out.size(), 1u);
    }
    // A repeated id and a 129th record are refused; a module answering 0 leaves the map alone.
    module.readRecords = [&](void* context, auto visitor) {
        int accepted = 0;
        std::vector<std::string> ids;
        for (int i = 0; i < 129; ++i)
            ids.push_back(std::to_string(i));
        // The view only borrows the id, so the strings are kept in a vector that outlives the
        // calls.
        for (const std::string& id : ids) {
            SVInventoryRecordView view = good();
            view.id = id.c_str();
            accepted += visitor(context, &view);
        }
        SVInventoryRecordView again = good();
        again.id = "0";
        accepted += visitor(context, &again);
        // Of the 129 different ids 128 are accepted, and the second "0" adds nothing, so any other
        // total makes the read fail.
        return accepted == 128 ? 1 : 0;
    };
    GameComponentType::InventoryRecordMap many;
    EXPECT_TRUE(component->readInventoryRecords(many));
    EXPECT_EQ(many.size(), 128u);
    // This module offers no record and answers 0. The map must keep its 128 entries, since a
    // failed read may not empty it.
    module.readRecords = [](void*, auto) { return 0; };
    EXPECT_FALSE(component->readInventoryRecords(many));
    EXPECT_EQ(many.size(), 128u);
}

TEST_F(GameComponentInventory, QuantityAndJournalLimits)
{
    module.slots[0] = {"key", 2};
    EXPECT_EQ(component->stockQuantity("key"), 2);
    module.calls.clear();
    // An empty id and one over 255 bytes answer 0 without a call, so the module is never asked
    // about an id that it could not hold.
    EXPECT_EQ(component->stockQuantity(""), 0);
    EXPECT_EQ(component->stockQuantity(std::string(256, 'k')), 0);
    EXPECT_TRUE(module.calls.empty());
    // A negative quantity from the module is raised to 0, so callers need not handle it.
    module.slots[0] = {"key", -5};
    EXPECT_EQ(component->stockQuantity("key"), 0);

    // The count is cut to 128, which makes 127 the last valid index; reading 128 is refused
    // without asking the module.
    module.journalCount = 500;
    EXPECT_EQ(component->journalCount(), 128u);
    module.calls.clear();
    std::string id, title, subtitle, body;
    EXPECT_FALSE(component->readJournal(128, id, title, subtitle, body));
    EXPECT_TRUE(module.calls.empty());

    const std::string longBody(65536, 'b');
    const std::string maxBody(65535, 'b');
    struct Case {
        const char* name;
        SVJournalEntry entry;
        bool passed;
    };
    // A body may have 65535 bytes, one fewer than the refused case, and a null text is refused
    // where an empty one is fine. Only the last entry is stored, and it is the one read back
    // below.
    const Case cases[] = {
        {"empty id", {"", "", "", ""}, false},
        {"null title", {"a", nullptr, "", ""}, false},
        {"body of 65536 bytes", {"a", "", "", longBody.c_str()}, false},
        {"body of 65535 bytes", {"a", "", "", maxBody.c_str()}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module.calls.clear();
        EXPECT_EQ(component->upsertJournal(c.entry), c.passed);
        EXPECT_EQ(callsOf("upsertJournal"), c.passed ? 1u : 0u);
    }
    // Drops the forced count, so that the fake answers from the journal it really holds.
    module.journalCount.reset();
    ASSERT_TRUE(component->readJournal(0, id, title, subtitle, body));
    EXPECT_EQ(body.size(), 65535u);
    module.journal[0].title = std::string(256, 't'); // breaks the limits on the way out
    // A read refused for its title must leave the id alone too, so the texts are handed over only
    // once the whole entry has passed.
    id = "untouched";
    EXPECT_FALSE(component->readJournal(0, id, title, subtitle, body));
    EXPECT_EQ(id, "untouched");
    component->clearJournal();
    EXPECT_EQ(component->journalCount(), 0u);
}

TEST_F(GameComponentInventory, ThrowingCallbacksFaultWithTheirText)
{
    struct Case {
        const char* fault;
        std::function<void(GameComponent&)> call;
    };
    // Each call also checks the neutral answer a caller gets on failure: 0, false or an empty
    // count. The same lambda runs again on the faulted component, so that answer has to stay the
    // same.
    const Case cases[] = {
        {"Inventory quantity failed", [](GameComponent& c) { EXPECT_EQ(c.stockQuantity("key"), 0); }},
        {"Inventory snapshot failed",
            [](GameComponent& c) {
                Slots out;
                EXPECT_FALSE(c.readStock(out));
            }},
        {"Inventory replacement failed", [](GameComponent& c) { EXPECT_FALSE(c.replaceStock(Slots(4))); }},
        {"Inventory record read failed",
            [](GameComponent& c) {
                GameComponentType::InventoryRecordMap out;
                EXPECT_FALSE(c.readInventoryRecords(out));
            }},
        {"Inventory state replacement failed",
            [](GameComponent& c) {
                const Slots slots(4);
                EXPECT_FALSE(c.replaceInventoryState(&slots, nullptr));
            }},
        {"Journal count failed", [](GameComponent& c) { EXPECT_EQ(c.journalCount(), 0u); }},
        {"Journal read failed",
            [](GameComponent& c) {
                std::string a, b, d, e;
                EXPECT_FALSE(c.readJournal(0, a, b, d, e));
            }},
        {"Journal write failed", [](GameComponent& c) { EXPECT_FALSE(c.upsertJournal({"a", "", "", ""})); }},
        {"Journal clear failed", [](GameComponent& c) { c.clearJournal(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case needs a fake and a component of its own, because one fault closes the
        // component to the calls that follow.
        FakeInventory throwing;
        throwing.raise = true;
        Entity* target = scene.createEntity("Throwing");
        GameComponent* game = attachGameComponent(target, makeInventoryType(throwing, true, true));
        c.call(*game);
        EXPECT_TRUE(game->isFaulted());
        EXPECT_EQ(game->getFaultMessage(), c.fault);
        // Faulted: nothing more reaches the module.
        throwing.calls.clear();
        c.call(*game);
        EXPECT_TRUE(throwing.calls.empty());
    }
}

TEST_F(GameComponentInventory, CallbacksCannotReenterTheComponent)
{
    // Starts as true, so the false expected below also proves that the callback ran.
    bool inner = true;
    module.during = [&] {
        module.during = nullptr;
        Slots out;
        inner = component->readStock(out);
    };
    Slots out;
    EXPECT_TRUE(component->readStock(out));
    EXPECT_FALSE(inner);
    // One logged call means that the inner read was turned away by the component and did not get
    // as far as the module.
    EXPECT_EQ(callsOf("readStock"), 1u);

    // Asking twice must give the same view and not build a new one.
    EXPECT_EQ(component->inventoryAccess(), component->inventoryAccess());
    EXPECT_EQ(GameModules::inventoryStock(entity), component);
    FakeInventory stockOnly;
    GameComponent* stock
        = attachGameComponent(scene.createEntity("Barrel"), makeInventoryType(stockOnly, false));
    // The view depends on the record callbacks: a type with stock alone has none, although its
    // stock can still be used.
    EXPECT_EQ(stock->inventoryAccess(), nullptr);
    EXPECT_FALSE(stock->hasInventoryRecords());
    EXPECT_TRUE(stock->hasInventoryStock());
}

TEST_F(GameComponentInventory, AnEntityDestroyedByItsOwnCallbackGoesOnlyAfterTheCall)
{
    // Each call is the outermost one: the destruction must wait until the component is no longer
    // touched (a sanitizer build reports any later touch).
    const Slots slots {{"key", 1}};
    const std::vector<std::pair<const char*, std::function<void(GameComponent&)>>> calls {
        {"replaceInventoryState",
            [&](GameComponent& c) { EXPECT_TRUE(c.replaceInventoryState(&slots, nullptr)); }},
        {"readStock",
            [](GameComponent& c) {
                Slots out;
                c.readStock(out);
            }},
        {"journalCount", [](GameComponent& c) { c.journalCount(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        Entity* chest = scene.createEntity("Doomed");
        GameComponent* game = attachGameComponent(chest, makeInventoryType(module, true, true));
        bool destroyedDuring = false;
        // Destroys the entity from inside its own callback and looks it up straight away. It must
        // still be found there, and be gone once the outermost call has returned.
        module.during = [&] {
            scene.destroyEntity(chest);
            destroyedDuring = scene.findEntityByName("Doomed") == nullptr;
        };
        call(*game);
        // The lambda refers to locals of this loop pass, and the fixture's own component uses the
        // same fake, so it must not be left in place.
        module.during = nullptr;
        EXPECT_FALSE(destroyedDuring);
        EXPECT_EQ(scene.findEntityByName("Doomed"), nullptr);
    }
}

TEST_F(GameComponentInventory, RecordsSurviveACheckpointSaveAndApply)
{
    FakeInventory kept;
    kept.checkpointRecords = true;
    Entity* crate = scene.createEntity("Crate");
    GameComponent* game = attachGameComponent(crate, makeInventoryType(kept));
    InventoryView* view = game->inventoryAccess();
    ASSERT_TRUE(view->addItem("key", 1, "Cellar key", "", "", "", false, true, nullptr, true,
        SDK::KeyItemUsageMode::LimitedUses, 3, true, false, ""));
    ASSERT_TRUE(view->setItemUsageState("key", 2, false));
    // The checkpoint holds "Cellar key" with 2 uses and not obsolete; the changes below alter all
    // three, so each has to come back from it.
    const nlohmann::json checkpoint = game->save(true);

    ASSERT_TRUE(view->setItemUsageState("key", 0, true));
    ASSERT_TRUE(view->setItemMetadata("key", "Renamed", "", "", "", false, true));
    // Also makes the view fetch the changed record, so one that went on serving what it held would
    // fail after the apply.
    ASSERT_EQ(view->getItemRecord("key")->keyUses, 0);
    ASSERT_TRUE(game->applyRuntimeState(checkpoint));
    // The view reads the module again rather than serving the records it held before the apply.
    const SDK::InventoryRecord* record = view->getItemRecord("key");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->displayName, "Cellar key");
    EXPECT_EQ(record->keyUses, 2);
    EXPECT_FALSE(record->obsolete);
}

TEST_F(GameComponentInventory, AThrowingStateReplacementLeavesTheStockAsItWas)
{
    InventoryView* view = component->inventoryAccess();
    ASSERT_TRUE(view->setItemCount("key", 2));
    const Slots before = module.slots;
    const auto records = module.records;
    module.during = [&] {
        // `during` runs for the other callbacks too, so the throw is limited to the state
        // replacement and the reads ahead of it succeed. An int is no std::exception, so catching
        // that type alone would let it through.
        if (module.calls.back() == "replaceState")
            throw 7;
    };
    EXPECT_FALSE(view->setItemCount("key", 5));
    EXPECT_TRUE(component->isFaulted());
    EXPECT_EQ(component->getFaultMessage(), "Inventory state replacement failed");
    EXPECT_EQ(module.slots, before);
    EXPECT_EQ(module.records, records);
    // Nothing of the refused write lands in the view's own state either.
    EXPECT_EQ(view->getLocalSlots(), Slots(4));
    EXPECT_TRUE(view->getLocalRecords().empty());
}
