// Gameplay definitions a project ships: the quest definitions of Quests.json, loaded, played a little and
// their play state saved and restored.
#include "FuzzTargets.h"

#include "Gameplay/Quests/QuestSystem.h"

#include <algorithm>
#include <unordered_set>

namespace Solvarin::Fuzz {
namespace {

// Bounds the play steps of one input, so a file of thousands of objectives stays quick.
constexpr size_t kQuestPlaySteps = 64;

// Checks that the runtime list mirrors the definitions: entry i belongs to quest i, and objective
// j inside it to objective j. `when` only completes the message, telling which stage of the run
// failed.
void requireQuestState(const QuestSystem& quests, const char* when)
{
    const auto& definitions = quests.getQuests();
    const auto& runtimes = quests.getRuntime();
    // The size checks, here and per quest below, must come before the indexing, since both loops
    // use one index for two lists.
    require(runtimes.size() == definitions.size(), "quests", std::string("no runtime per quest ") + when);
    for (size_t i = 0; i < definitions.size(); ++i) {
        const QuestRuntime& runtime = runtimes[i];
        require(runtime.objectives.size() == definitions[i].objectives.size(), "quests",
            "quest " + definitions[i].id + " has no runtime per objective " + when);
        require(runtime.status == QuestStatus::Locked || runtime.status == QuestStatus::Active
                || runtime.status == QuestStatus::Completed,
            "quests", "a quest status out of range " + std::string(when));
        for (size_t j = 0; j < runtime.objectives.size(); ++j) {
            const QuestObjectiveRuntime& objective = runtime.objectives[j];
            // Both ends are allowed: an objective needing 3 may stand at 0, 1, 2 or 3, but not at
            // 4.
            require(objective.progress >= 0 && objective.progress <= definitions[i].objectives[j].requiredCount,
                "quests", "objective progress outside 0 to its count " + std::string(when));
        }
    }
}

// The play state saves, restores and saves the same text again.
void requireStateRoundTrip(QuestSystem& quests, const char* when)
{
    const std::string saved = quests.serializeState();
    // Restores into the same system that produced the text, so the second serializeState() below
    // shows what the restore made of it.
    require(quests.restoreState(saved), "quests", std::string("a saved play state does not restore ") + when);
    requireSameJson("quests", std::string("the restored play state saves differently ") + when, saved,
        quests.serializeState());
}

// Runs one input through the shared QuestSystem instance: load, check the definitions, then check
// and round-trip the play state before and after some play.
int questDefinitions(const uint8_t* data, size_t size)
{
    const auto file = scratch() / "Quests.json";
    // A failed write says nothing about the reader, so the input is skipped instead of reported.
    if (!writeBytes(file, data, size))
        return 0;
    QuestSystem& quests = QuestSystem::getInstance();
    const bool loaded = quests.loadDefinitions(file.string());
    // True must come with at least one quest and false with none. As the instance is shared
    // between inputs, this also catches quests of an earlier file surviving a refused load.
    require(loaded == !quests.getQuests().empty(), "quests", "the load answer disagrees with the quests loaded");
    if (!loaded) {
        require(quests.getRuntime().empty(), "quests", "a refused file leaves quest state behind");
        return 0;
    }

    // What loads is what the readers keep: unique ids, objectives with an id and an event, counts of 1 or more,
    // prerequisites placed on the quest of that id.
    const auto& definitions = quests.getQuests();
    std::unordered_set<std::string> ids;
    for (const QuestDefinition& quest : definitions) {
        // insert() reports false in `second` when the id is already in the set, which is how a
        // repeat is found.
        require(!quest.id.empty() && ids.insert(quest.id).second, "quests", "an empty or repeated quest id");
        require(!quest.objectives.empty(), "quests", "quest " + quest.id + " loaded without objectives");
        for (const auto& objective : quest.objectives) {
            require(!objective.id.empty() && !objective.event.empty() && objective.requiredCount >= 1, "quests",
                "quest " + quest.id + " keeps an objective without id, event or count");
            require(objective.key == QuestSystem::factKey(objective.event, objective.target), "quests",
                "an objective's fact key is not its event and target");
        }
        for (const auto& condition : quest.startConditions)
            require(!condition.event.empty() && condition.requiredCount >= 1, "quests", "a start condition without event or count");
        require(quest.prerequisiteIndices.size() == quest.prerequisites.size(), "quests", "a prerequisite is not placed");
        for (size_t i = 0; i < quest.prerequisites.size(); ++i) {
            const size_t at = quest.prerequisiteIndices[i];
            // npos is accepted only when no quest has that id. With quest "a" at index 0, the
            // prerequisites "a" and "zz" must give the indices 0 and npos.
            require(at == QuestSystem::npos ? quests.definitionIndex(quest.prerequisites[i]) == QuestSystem::npos
                                            : at < definitions.size() && definitions[at].id == quest.prerequisites[i],
                "quests", "prerequisite " + quest.prerequisites[i] + " points at another quest");
        }
    }
    requireQuestState(quests, "after the load");
    requireStateRoundTrip(quests, "after the load");

    // A little play: every objective's event at its count, a visit of every place, the HUD in between.
    size_t steps = 0;
    for (size_t i = 0; i < definitions.size() && steps < kQuestPlaySteps; ++i) {
        // A copy, so the objectives being looped over do not depend on what emit() does inside the
        // system.
        const QuestDefinition quest = definitions[i];
        for (const auto& objective : quest.objectives) {
            // The limit spans all quests. For one quest of 100 objectives, 64 events are sent; the
            // next pass raises steps to 65, which breaks here and also ends the outer loop.
            if (++steps > kQuestPlaySteps)
                break;
            // Copied before the event, because emit() may change the status that is compared
            // below.
            const QuestStatus before = quests.getRuntime()[i].status;
            // Sends the full required count in one event rather than one at a time.
            quests.emit(objective.event, objective.target, objective.requiredCount);
            require(before != QuestStatus::Completed || quests.getRuntime()[i].status == QuestStatus::Completed,
                "quests", "a completed quest became incomplete");
            quests.getHUDState();
        }
    }
    // Held by value, as are the triggers below, so moving the player cannot change the list being
    // walked. Each list has its own limit of kQuestPlaySteps visits, apart from the events already
    // sent.
    const auto locations = quests.getMapLocations();
    for (size_t i = 0; i < locations.size() && i < kQuestPlaySteps; ++i)
        quests.updatePlayerPosition(locations[i].center[0], locations[i].center[1], locations[i].center[2]);
    const auto triggers = quests.getDiscoveryTriggers();
    for (size_t i = 0; i < triggers.size() && i < kQuestPlaySteps; ++i)
        quests.updatePlayerPosition(triggers[i].center[0], triggers[i].center[1], triggers[i].center[2]);
    requireQuestState(quests, "after play");
    requireStateRoundTrip(quests, "after play");

    size_t notifications = 0;
    QuestNotification notification;
    // Nothing is taken from the queue before this point, so the count is what it held after the
    // load, both restores and the play, and that must stay within the system's own limit.
    while (quests.consumeNotification(notification))
        ++notifications;
    require(notifications <= QuestSystem::kMaxNotifications, "quests", "more notifications queued than kept");
    // The instance outlives this call, so it is reset before the next input uses it.
    quests.reset();
    return 0;
}

// Runs during static initialisation and adds the harness to targets(). The name is the one given
// on the command line or in SOLVARIN_FUZZ_TARGET.
SOLVARIN_FUZZ_TARGET("quests", questDefinitions);

} // namespace
} // namespace Solvarin::Fuzz
