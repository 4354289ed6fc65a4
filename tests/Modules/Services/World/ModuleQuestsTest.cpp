/*
 * Checks the quest services that modules call: reading a quest's state, emitting events, starting
 * quests, asking for the current location and reading recorded facts. The fixture loads its
 * definitions from a temporary file into the one shared QuestSystem, and the calls then go through
 * the service tables on behalf of an owner entity. An emitted event is recorded as a fact and can
 * complete a quest, which in turn unlocks the quests that need it. Output variables start at odd
 * values so that a call which fails to write them is noticed.
 */
#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Modules/SlotFrame.h"
#include "Support/Quietly.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// The longest id the service accepts; one more byte is refused.
const std::string kLongId(256, 'q');

// Quests for an owner entity: "locked" waits to be started, "auto" starts by itself, "after" needs
// "auto" completed; a quest's id is exactly 256 bytes; one map location "Cave" around the origin.
class ModuleQuestsTest : public testing::Test {
protected:
    // The definitions give each quest a single objective, so one "finish" event completes "auto".
    // The raw string is split in the middle to insert the long id.
    void SetUp() override
    {
        writeFile(dir / "Quests.json", R"({"quests": [
            {"id": "locked", "objectives": [{"id": "o", "event": "never"}]},
            {"id": "auto", "autoStart": true, "objectives": [{"id": "o", "event": "finish"}]},
            {"id": "after", "prerequisites": ["auto"], "objectives": [{"id": "o", "event": "never"}]},
            {"id": ")" + kLongId + R"(", "autoStart": true, "objectives": [{"id": "o", "event": "never"}]}],
            "mapLocations": [{"id": "Cave", "center": [0, 0, 0], "halfExtents": [1, 1, 1]}]})");
        quietly([&] { ASSERT_TRUE(quests.loadDefinitions(dir / "Quests.json")); });
    }
    // The quest system is a singleton, so its quests and facts would otherwise carry over into the
    // next test.
    void TearDown() override { quests.reset(); }

    // Returns the state written by the slot: 0 for locked, 1 for active, 2 for completed. A
    // missing quest also gives 0, so the slot's answer, 0 for missing and 1 for found, has to be
    // checked as well.
    uint32_t state(const std::string& id, int32_t expected = 1)
    {
        uint32_t out = 7;
        EXPECT_EQ(v3.questState(handle, id.c_str(), &out), expected) << id;
        return out;
    }
    // Expects the read to succeed even for an event that was never emitted; the count is then 0.
    int32_t fact(const char* event, const char* value)
    {
        int32_t count = -7;
        EXPECT_EQ(facts.readQuestFact(handle, event, value, &count), 1);
        return count;
    }

    ModuleHost::ExecutionScope scope;
    TempFolder dir;
    QuestSystem& quests = QuestSystem::getInstance();
    SlotFrame::Owner entities;
    // Copied from the member above, which therefore has to be declared first.
    const uint64_t handle = entities.handle;
    const SVQuestsService& v1 = SlotFrame::service<SVQuestsService>("Solvarin.Quests", 1);
    const SVQuestsService& v2 = SlotFrame::service<SVQuestsService>("Solvarin.Quests", 2);
    const SVQuestsService& v3 = SlotFrame::service<SVQuestsService>("Solvarin.Quests", 3);
    const SVQuestFactsService& facts = SlotFrame::service<SVQuestFactsService>("Solvarin.QuestFacts", 1);
};

// Runs the slots through the shared slot check, with each lambda reducing an answer to accepted or
// refused. For isCurrentLocation both 0 and 1 are real answers, and only -1 is a refusal.
TEST_F(ModuleQuestsTest, EverySlotFollowsTheFrame)
{
    // Byte buffers let the check inspect outputs of different types in the same way.
    std::vector<uint8_t> stateOut(sizeof(uint32_t)), countOut(sizeof(int32_t));
    const std::vector<SlotFrame::Case> cases = {
        {"questState",
            [&](uint64_t e, uint64_t) {
                return v3.questState(e, "auto", reinterpret_cast<uint32_t*>(stateOut.data())) == 1;
            },
            false, false, &stateOut, true,
            [&](uint64_t e) { return v3.questState(e, "auto", nullptr) == 1; }},
        {"isCurrentLocation", [&](uint64_t e, uint64_t) { return v3.isCurrentLocation(e, "") != -1; }, false,
            false, nullptr, true},
        {"emitQuestEvent", [&](uint64_t e, uint64_t) { return v3.emitQuestEvent(e, "noise", "") == 1; },
            false, false, nullptr, true},
        {"emitQuestEventCount",
            [&](uint64_t e, uint64_t) { return v3.emitQuestEventCount(e, "noise", "", 2) == 1; }, false,
            false, nullptr, true},
        // Started once, so later rounds meet an active quest: accepted only while a fresh one is locked.
        {"requestQuestStart",
            [&](uint64_t e, uint64_t) {
                // Puts "locked" back to its initial state, so that each round can start it again.
                quests.restartRuntime();
                return v3.requestQuestStart(e, "locked") == 1;
            },
            false, false, nullptr, true},
        {"readQuestFact",
            [&](uint64_t e, uint64_t) {
                return facts.readQuestFact(e, "noise", "", reinterpret_cast<int32_t*>(countOut.data())) == 1;
            },
            false, false, &countOut, true,
            [&](uint64_t e) { return facts.readQuestFact(e, "noise", "", nullptr); }},
    };
    // The quest lines of every restart are not read here.
    quietly([&] { SlotFrame::check(cases, entities.world()); });
}

// All versions use one struct, and slots newer than the requested version are null. Version 2 adds
// emitQuestEventCount and version 3 adds requestQuestStart, while the older slots keep the same
// function pointers.
TEST_F(ModuleQuestsTest, VersionsShareTheirSlotsAndAddOneEach)
{
    EXPECT_EQ(v1.emitQuestEventCount, nullptr);
    EXPECT_EQ(v1.requestQuestStart, nullptr);
    EXPECT_EQ(v2.requestQuestStart, nullptr);
    EXPECT_NE(v2.emitQuestEventCount, nullptr);
    EXPECT_EQ(v3.emitQuestEventCount, v2.emitQuestEventCount);
    EXPECT_NE(v3.requestQuestStart, nullptr);
    for (const SVQuestsService* later : {&v2, &v3}) {
        EXPECT_EQ(later->questState, v1.questState);
        EXPECT_EQ(later->isCurrentLocation, v1.isCurrentLocation);
        EXPECT_EQ(later->emitQuestEvent, v1.emitQuestEvent);
    }
}

TEST_F(ModuleQuestsTest, StatesOfMissingLockedAndActiveQuests)
{
    EXPECT_EQ(state("missing", 0), 0u);
    EXPECT_EQ(state("locked"), 0u);
    EXPECT_EQ(state("auto"), 1u);
    EXPECT_EQ(v3.emitQuestEvent(handle, "finish", ""), 1);
    EXPECT_EQ(state("auto"), 2u);
    // Shows that an id of the full 256 bytes is found, not just let through.
    EXPECT_EQ(state(kLongId), 1u);
}

// Limits are 256 bytes for an event or quest id and 4096 for a value. An empty value is fine, but
// an empty event, a null text or a count below 1 is refused.
TEST_F(ModuleQuestsTest, TextsAreBoundedAndRefusalsRecordNothing)
{
    const std::string id257 = kLongId + "q";
    const std::string event256(256, 'e'), event257(257, 'e');
    const std::string value4096(4096, 'v'), value4097(4097, 'v');
    const struct {
        const char* name;
        const char* event;
        const char* value;
        int32_t count;
        bool accepted;
    } emissions[] = {
        {"event 256, value 4096", event256.c_str(), value4096.c_str(), 1, true},
        {"empty value", "plain", "", 1, true},
        {"count 3", "plain", "", 3, true},
        {"event 257", event257.c_str(), "", 1, false},
        {"empty event", "", "x", 1, false},
        {"null event", nullptr, "x", 1, false},
        {"value 4097", "plain", value4097.c_str(), 1, false},
        {"null value", "plain", nullptr, 1, false},
        {"count 0", "plain", "", 0, false},
        {"count -1", "plain", "", -1, false},
    };
    for (const auto& e : emissions) {
        SCOPED_TRACE(e.name);
        const auto revision = quests.getRevision();
        // Null texts are not passed to factCount; their rows start from 0.
        const int32_t before = e.event && e.value ? quests.factCount(e.event, e.value) : 0;
        // A count of 1 goes through the plain slot and all others through the counted one, so the
        // table covers both.
        const int32_t answer = e.count == 1 ? v3.emitQuestEvent(handle, e.event, e.value)
                                            : v3.emitQuestEventCount(handle, e.event, e.value, e.count);
        EXPECT_EQ(answer, e.accepted ? 1 : 0);
        // The revision must move for an accepted event and stay put for a refused one.
        EXPECT_EQ(quests.getRevision() > revision, e.accepted);
        // A refused count still names a readable fact; refused texts read as refused.
        const bool textsValid = e.accepted || e.count < 1;
        // For "plain" the total goes 0 + 1 = 1, then 1 + 3 = 4. The rows with counts 0 and -1 are
        // refused and must still read 4.
        const int32_t after = before + (e.accepted ? e.count : 0);
        int32_t count = -7;
        EXPECT_EQ(facts.readQuestFact(handle, e.event, e.value, &count), textsValid ? 1 : 0);
        // A refused read writes 0 instead of leaving the -7.
        EXPECT_EQ(count, textsValid ? after : 0);
    }

    uint32_t out = 7;
    // The cast gives all three entries the type const char*, which the braced list needs to deduce
    // one element type.
    for (const char* id : {id257.c_str(), "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(id ? std::to_string(std::strlen(id)) + " bytes" : "null");
        EXPECT_EQ(v3.questState(handle, id, &out), 0);
        EXPECT_EQ(out, 0u);
        EXPECT_EQ(v3.requestQuestStart(handle, id), 0);
    }
    // An id that is too long is refused with -1, while one of 256 bytes is valid and merely not
    // the current location, hence 0.
    EXPECT_EQ(v3.isCurrentLocation(handle, id257.c_str()), -1);
    EXPECT_EQ(v3.isCurrentLocation(handle, kLongId.c_str()), 0);
}

// Reading with an empty value gives the total over all values of the event: 2 for "Key" and 1 for
// "Note" make 3, while each value keeps its own count.
TEST_F(ModuleQuestsTest, FactsOfAValueAndOfTheWholeEvent)
{
    ASSERT_EQ(v3.emitQuestEvent(handle, "item.taken", "Key"), 1);
    ASSERT_EQ(v3.emitQuestEvent(handle, "item.taken", "Key"), 1);
    EXPECT_EQ(fact("item.taken", "Key"), 2);
    EXPECT_EQ(fact("item.taken", ""), 2);
    ASSERT_EQ(v3.emitQuestEventCount(handle, "item.taken", "Note", 1), 1);
    EXPECT_EQ(fact("item.taken", "Key"), 2);
    EXPECT_EQ(fact("item.taken", ""), 3);
    EXPECT_EQ(fact("item.taken", "Note"), 1);
    EXPECT_EQ(fact("item.dropped", ""), 0);
}

TEST_F(ModuleQuestsTest, StartsOnlyLockedQuestsWhosePrerequisitesAreComplete)
{
    EXPECT_EQ(v3.requestQuestStart(handle, "missing"), 0);
    // "auto" is active, not completed.
    EXPECT_EQ(v3.requestQuestStart(handle, "after"), 0);
    // An active quest cannot be started a second time.
    EXPECT_EQ(v3.requestQuestStart(handle, "auto"), 0);
    EXPECT_EQ(v3.requestQuestStart(handle, "locked"), 1);
    EXPECT_EQ(state("locked"), 1u);
    EXPECT_EQ(v3.requestQuestStart(handle, "locked"), 0);
    ASSERT_EQ(v3.emitQuestEvent(handle, "finish", ""), 1);
    // The same request was refused above; completing "auto" is all that changed for it.
    EXPECT_EQ(v3.requestQuestStart(handle, "after"), 1);
}

// Before any position is known the current location is empty, so the empty id matches and "Cave"
// does not. Null is refused with -1 rather than treated as empty.
TEST_F(ModuleQuestsTest, CurrentLocationComparesWholeIds)
{
    EXPECT_EQ(v3.isCurrentLocation(handle, nullptr), -1);
    EXPECT_EQ(v3.isCurrentLocation(handle, ""), 1);
    EXPECT_EQ(v3.isCurrentLocation(handle, "Cave"), 0);
    // The origin is the center of the cave's box, which reaches 1 to each side, so the player is
    // now inside.
    quietly([&] { quests.updatePlayerPosition(0, 0, 0); });
    // A prefix, a trailing space and a different case all fail to match, and so does the empty id
    // now that there is a location.
    const struct {
        const char* id;
        int32_t answer;
    } cases[] = {{"Cave", 1}, {"", 0}, {"Cav", 0}, {"Cave ", 0}, {"cave", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(v3.isCurrentLocation(handle, c.id), c.answer);
    }
}

} // namespace
