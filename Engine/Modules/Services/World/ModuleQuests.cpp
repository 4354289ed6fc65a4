/*
 * Offers the quest system to game modules as tables of C functions. Slots check the owner and
 * bound the caller's texts before they reach the `QuestSystem` singleton, so a refused call
 * changes no quest. Version 1 is a constant table, and the later versions are copies of it with
 * further slots filled in.
 */
#include "Modules/Services/World/ModuleQuests.h"

#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Host/ModuleOwner.h"
#include "Modules/Host/ModuleSlot.h"
#include "Modules/SDK/SolvarinModule.h"

#include <string>
#include <string_view>

namespace Solvarin {
namespace {

using Modules::Host::boundedText;
using Modules::Host::run;

constexpr size_t kMaxQuestIdBytes = 256;
constexpr size_t kMaxValueBytes = 4096;

QuestSystem& quests() { return QuestSystem::getInstance(); }

// A quest id or event name: present, not empty, at most 256 bytes.
bool validQuestName(const char* text, std::string& out)
{
    std::string_view view;
    if (!boundedText(text, kMaxQuestIdBytes, view) || view.empty())
        return false;
    out.assign(view);
    return true;
}

// An event with its value (which may be empty); the owner is tested first.
bool validEvent(
    uint64_t owner, const char* event, const char* value, std::string& eventOut, std::string& valueOut)
{
    std::string_view view;
    if (!Modules::Host::writableOwner(owner) || !validQuestName(event, eventOut)
        || !boundedText(value, kMaxValueBytes, view))
        return false;
    valueOut.assign(view);
    return true;
}

int32_t questState(uint64_t owner, const char* id, uint32_t* state)
{
    return run<int32_t>(
        0,
        [&] {
            std::string quest;
            if (!Modules::Host::writableOwner(owner) || !validQuestName(id, quest) || !state)
                return 0;
            const QuestRuntime* runtime = quests().getRuntime(quest);
            if (!runtime)
                return 0;
            const auto status = static_cast<int32_t>(runtime->status);
            // A status outside 0 to 2 is not written to `*state`, yet the call still returns 1
            // because the quest has a runtime.
            if (status >= 0 && status <= 2)
                *state = static_cast<uint32_t>(status);
            return 1;
        },
        state);
}

int32_t isCurrentLocation(uint64_t owner, const char* locationId)
{
    return run<int32_t>(0, [&] {
        std::string_view location;
        // -1 separates a refused call from a plain "not there", which is 0. Unlike a quest id, an
        // empty location is not turned away by a test of its own.
        if (!Modules::Host::writableOwner(owner) || !boundedText(locationId, kMaxQuestIdBytes, location))
            return -1;
        return location == quests().getCurrentMapLocation() ? 1 : 0;
    });
}

int32_t emitQuestEventCount(uint64_t owner, const char* name, const char* value, int32_t count)
{
    return run<int32_t>(0, [&] {
        std::string eventName, target;
        // Counts below 1 are refused, so an event can neither count nothing nor count backwards.
        if (count < 1 || !validEvent(owner, name, value, eventName, target))
            return 0;
        quests().emit(eventName, target, count);
        return 1;
    });
}

int32_t emitQuestEvent(uint64_t owner, const char* name, const char* value)
{
    return emitQuestEventCount(owner, name, value, 1);
}

int32_t requestQuestStart(uint64_t owner, const char* id)
{
    return run<int32_t>(0, [&] {
        std::string quest;
        if (!Modules::Host::writableOwner(owner) || !validQuestName(id, quest))
            return 0;
        // 0 also covers a quest that `startQuest` turned down, so the caller cannot tell this from
        // a refused argument.
        return quests().startQuest(quest) ? 1 : 0;
    });
}

int32_t readQuestFact(uint64_t owner, const char* name, const char* value, int32_t* count)
{
    return run<int32_t>(
        0,
        [&] {
            std::string eventName, target;
            if (!validEvent(owner, name, value, eventName, target) || !count)
                return 0;
            *count = quests().factCount(eventName, target);
            return 1;
        },
        count);
}

// The size 32 is 24 + 8 * 1, the formula of `questsTable` for version 1. It is not the sizeof of
// the struct, which also has the two later slots that are null here.
constexpr SVQuestsService kQuests {32, 1, questState, isCurrentLocation, emitQuestEvent, nullptr, nullptr};

constexpr SVQuestFactsService kFacts {sizeof(SVQuestFactsService), 1, readQuestFact};

// A later version of the quests table: the same slots, `version` of them.
SVQuestsService questsTable(uint32_t version)
{
    SVQuestsService table = kQuests;
    // Each version adds one slot of 8 bytes: version 2 gives 40, version 3 gives 48. In version 2
    // `requestQuestStart` stays null and lies beyond the stated size.
    table.size = 24 + 8 * version;
    table.version = version;
    table.emitQuestEventCount = emitQuestEventCount;
    if (version >= 3)
        table.requestQuestStart = requestQuestStart;
    return table;
}

} // namespace

const void* ModuleWorldFacilities::quests() { return &kQuests; }

const void* ModuleWorldFacilities::questsV2()
{
    // Function-local statics: built once, on first use, under the initialisation guard.
    static const SVQuestsService table = questsTable(2);
    return &table;
}

const void* ModuleWorldFacilities::questsV3()
{
    static const SVQuestsService table = questsTable(3);
    return &table;
}

const void* ModuleWorldFacilities::questFacts() { return &kFacts; }

int32_t ModuleWorldFacilities::emitQuestEvent(uint64_t owner, const char* event, const char* value)
{
    // The qualifier selects the slot function above; without it the name would mean this very
    // function and the call would recurse without end.
    return Solvarin::emitQuestEvent(owner, event, value);
}

} // namespace Solvarin

namespace Solvarin::ModuleWorldFacilities {

void reportPlayerPosition(float x, float y, float z)
{
    // The singleton is spelled out because `quests()` in this namespace is the accessor of the
    // version 1 table.
    QuestSystem::getInstance().updatePlayerPosition(x, y, z);
}

} // namespace Solvarin::ModuleWorldFacilities
