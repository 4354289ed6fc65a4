// `QuestSystem::emit` over 200 quests of 5 objectives (40 active, 160 locked
// behind a prerequisite and a start condition that never hold) beside a bare
// loop doing the same essential work: the same fact-map update, one fact
// lookup per objective of the active quests and, for each locked quest, its
// start-condition and prerequisite lookups (one unlock pass). Then the event
// that completes a 60,000-quest chain listed last to first beside a bare walk
// down the same chain. Then `addItem` and `removeItem` of 32 ids on a detached
// inventory view beside the same slot-vector and record-map operations
// written directly.
#include "Core/Log.h"
#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Components/InventoryView.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kQuests = 200;
constexpr int kActive = 40;
constexpr int kObjectives = 5;

std::string objectiveEvent(int quest, int objective)
{
    // Every active quest counts the emitted event once, so each emission refreshes them all.
    return objective == 0 ? "kill" : "talk" + std::to_string(quest * kObjectives + objective);
}

std::string questsJson()
{
    std::string text = R"({"quests": [)";
    for (int q = 0; q < kQuests; ++q) {
        const bool active = q < kActive;
        text += q ? "," : "";
        text += R"({"id": "q)" + std::to_string(q) + R"(", "notifyOnStart": false)";
        text += active ? R"(, "autoStart": true)"
                       : R"(, "prerequisites": ["q0"], "startConditions": [{"event": "open", "target": "L)"
                + std::to_string(q) + R"("}])";
        text += R"(, "objectives": [)";
        for (int o = 0; o < kObjectives; ++o) {
            text += o ? "," : "";
            text += R"({"id": "o)" + std::to_string(o) + R"(", "event": ")" + objectiveEvent(q, o)
                + R"(", "requiredCount": 2147483647})";
        }
        text += "]}";
    }
    return text + "]}";
}

constexpr int kChain = 60000;

// Quest i needs quest i - 1, listed last to first; each starts by itself and completes at the first "go".
std::string chainJson()
{
    std::string text = R"({"quests": [)";
    for (int q = kChain - 1; q >= 0; --q) {
        text += q == kChain - 1 ? "" : ",";
        text += R"({"id": "c)" + std::to_string(q) + R"(", "autoStart": true, "notifyOnStart": false)";
        if (q > 0)
            text += R"(, "prerequisites": ["c)" + std::to_string(q - 1) + R"("])";
        text += R"(, "objectives": [{"id": "o", "event": "go"}]})";
    }
    return text + "]}";
}

// The quest system holds one set of definitions at a time: the benchmarks of either set reload it when the
// other one is in.
void loadDefinitions(bool chain)
{
    static int loaded = -1;
    if (loaded == int(chain))
        return;
    const std::filesystem::path path
        = std::filesystem::temp_directory_path() / ("quest-bench-" + std::to_string(::getpid()) + ".json");
    std::ofstream(path, std::ios::binary) << (chain ? chainJson() : questsJson());
    const bool ok = QuestSystem::getInstance().loadDefinitions(path.string());
    std::filesystem::remove(path);
    loaded = ok ? int(chain) : -1;
    if (!ok)
        std::fprintf(stderr, "QuestBench: the definitions did not load\n");
}

void loadQuests() { loadDefinitions(false); }

void BM_QuestEmit(benchmark::State& state)
{
    loadQuests();
    auto& quests = QuestSystem::getInstance();
    quests.restartRuntime();
    const std::string event = "kill";
    const std::string target = "Wolf";
    for (auto _ : state)
        quests.emit(event, target, 1);
    benchmark::DoNotOptimize(quests.getRevision());
    if (quests.getRuntime("q1")->status != QuestStatus::Active || quests.getRuntime("q50")->status != QuestStatus::Locked)
        state.SkipWithError("the quests moved");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuestEmit);

// The same essential work written directly.
struct BareQuests {
    struct Objective {
        std::string key;
        int32_t required = std::numeric_limits<int32_t>::max();
        int32_t progress = 0;
        bool completed = false;
    };
    struct Quest {
        int status = 0;
        std::vector<Objective> objectives;
        std::string conditionKey;
        std::string prerequisite;
    };
    std::unordered_map<std::string, int32_t> facts;
    std::unordered_map<std::string, size_t> index;
    std::vector<Quest> quests;

    BareQuests()
    {
        for (int q = 0; q < kQuests; ++q) {
            Quest quest;
            quest.status = q < kActive ? 1 : 0;
            for (int o = 0; o < kObjectives; ++o)
                quest.objectives.push_back({QuestSystem::factKey(objectiveEvent(q, o), "")});
            if (q >= kActive) {
                quest.conditionKey = QuestSystem::factKey("open", "L" + std::to_string(q));
                quest.prerequisite = "q0";
            }
            index.emplace("q" + std::to_string(q), quests.size());
            quests.push_back(std::move(quest));
        }
    }

    int32_t count(const std::string& key) const
    {
        const auto it = facts.find(key);
        return it == facts.end() ? 0 : it->second;
    }
    void add(const std::string& key, int32_t amount)
    {
        int32_t& value = facts[key];
        value = std::max(value, 0);
        value += std::min(amount, std::numeric_limits<int32_t>::max() - value);
    }
    void emit(const std::string& event, const std::string& target, int32_t amount)
    {
        std::string key = QuestSystem::factKey(event, target);
        add(key, amount);
        key.resize(event.size() + 1);
        add(key, amount);
        for (Quest& quest : quests) {
            if (quest.status != 1)
                continue;
            for (Objective& objective : quest.objectives) {
                const int32_t have = count(objective.key);
                objective.progress = std::min(have, objective.required);
                objective.completed = have >= objective.required;
            }
        }
        for (Quest& quest : quests) {
            if (quest.status != 0)
                continue;
            const bool started = count(quest.conditionKey) >= 1;
            const auto prerequisite = index.find(quest.prerequisite);
            const bool ready = prerequisite != index.end() && quests[prerequisite->second].status == 2;
            if (started && ready)
                quest.status = 1;
        }
    }
};

void BM_BareQuestEmit(benchmark::State& state)
{
    BareQuests bare;
    const std::string event = "kill";
    const std::string target = "Wolf";
    for (auto _ : state)
        bare.emit(event, target, 1);
    benchmark::DoNotOptimize(bare.facts.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareQuestEmit);

// The standard streams would print two lines a quest; the lines are still made and handed to the log.
struct QuietStreams {
    QuietStreams() { Log::removeSink(Log::standardStreams()); }
    ~QuietStreams() { Log::addSink(Log::standardStreams()); }
};

// The first "go" after a restart: the chain's first quest completes, and the unlocks start and complete the
// other 59,999 one after another.
void BM_QuestChainUnlock(benchmark::State& state)
{
    const QuietStreams quiet;
    loadDefinitions(true);
    auto& quests = QuestSystem::getInstance();
    const std::string event = "go";
    const std::string none;
    for (auto _ : state) {
        state.PauseTiming();
        quests.restartRuntime();
        state.ResumeTiming();
        quests.emit(event, none, 1);
    }
    if (quests.getRuntime("c" + std::to_string(kChain - 1))->status != QuestStatus::Completed)
        state.SkipWithError("the chain did not complete");
    state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_QuestChainUnlock)->Unit(benchmark::kMillisecond);

// The same chain as plain records in file order and a bare loop over it: the event's fact added, then from
// the first quest to the one naming it (a precomputed position), each quest's prerequisite status and
// objective fact looked up, the quest started and completed.
void BM_BareQuestChainUnlock(benchmark::State& state)
{
    struct Quest {
        int status = 0;
        size_t prerequisite = 0;
        size_t dependant = 0;
        std::string objectiveKey;
        int32_t progress = 0;
    };
    std::vector<Quest> chain(kChain);
    const size_t none = chain.size();
    for (size_t q = 0; q < chain.size(); ++q) {
        // Quest q sits at position size - 1 - q.
        Quest& quest = chain[chain.size() - 1 - q];
        quest.prerequisite = q > 0 ? chain.size() - q : none;
        quest.dependant = q + 1 < chain.size() ? chain.size() - 2 - q : none;
        quest.objectiveKey = QuestSystem::factKey("go", "");
    }
    std::unordered_map<std::string, int32_t> facts;
    const std::string event = QuestSystem::factKey("go", "");
    for (auto _ : state) {
        state.PauseTiming();
        facts.clear();
        for (Quest& quest : chain)
            quest.status = 0, quest.progress = 0;
        chain.back().status = 1;
        state.ResumeTiming();
        facts[event] += 1;
        for (size_t at = chain.size() - 1; at != none; at = chain[at].dependant) {
            Quest& quest = chain[at];
            if (quest.prerequisite != none && chain[quest.prerequisite].status != 2)
                break;
            const auto fact = facts.find(quest.objectiveKey);
            quest.progress = fact == facts.end() ? 0 : std::min(fact->second, 1);
            quest.status = quest.progress >= 1 ? 2 : 1;
        }
        benchmark::DoNotOptimize(chain.front().status);
    }
    if (chain.front().status != 2)
        state.SkipWithError("the chain did not complete");
    state.SetItemsProcessed(state.iterations() * kChain);
}
BENCHMARK(BM_BareQuestChainUnlock)->Unit(benchmark::kMillisecond);

constexpr int kItems = 32;

std::vector<std::string> itemIds()
{
    std::vector<std::string> ids;
    for (int i = 0; i < kItems; ++i)
        ids.push_back("item" + std::to_string(i));
    return ids;
}

void BM_InventoryAddRemove(benchmark::State& state)
{
    const std::vector<std::string> ids = itemIds();
    InventoryView view(nullptr, nullptr);
    InventoryView::Slots slots(kItems);
    view.replaceStock(slots);
    const std::string none;
    for (auto _ : state) {
        for (const std::string& id : ids)
            view.addItem(id, 1, none, none, none, none, false, true, nullptr, true, SDK::KeyItemUsageMode::SingleUse, 1,
                true, false, none);
        for (const std::string& id : ids)
            view.removeItem(id, 1);
    }
    if (!view.getLocalRecords().empty() || view.getItemCount(ids.back()) != 0)
        state.SkipWithError("the inventory did not empty");
    state.SetItemsProcessed(state.iterations() * kItems * 2);
}
BENCHMARK(BM_InventoryAddRemove);

// The same work on a slot vector and a record map: the held count, the first empty slot, insert; then the
// held count, empty the slot, erase.
void BM_BareInventoryAddRemove(benchmark::State& state)
{
    const std::vector<std::string> ids = itemIds();
    std::vector<SDK::InventoryStack> slots(kItems);
    std::unordered_map<std::string, SDK::InventoryRecord> records;
    const auto held = [&](const std::string& id) {
        return std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.id == id; });
    };
    for (auto _ : state) {
        for (const std::string& id : ids) {
            if (held(id) != slots.end())
                continue;
            const auto free = std::find_if(slots.begin(), slots.end(), [](const auto& s) { return s.count == 0; });
            *free = {id, 1};
            SDK::InventoryRecord& record = records[id];
            record.id = id;
        }
        for (const std::string& id : ids) {
            const auto slot = held(id);
            *slot = SDK::InventoryStack {};
            records.erase(id);
        }
    }
    benchmark::DoNotOptimize(records.size());
    state.SetItemsProcessed(state.iterations() * kItems * 2);
}
BENCHMARK(BM_BareInventoryAddRemove);

} // namespace

BENCHMARK_MAIN();
