// Creature clip mapping beside the same substring scans written as a plain loop: `resolveClipMapping`'s
// role rules over 120 lower-cased clip names (the roles' clips sit at the end of the list, so every search
// walks most of it) beside a function running the same searches, in the same order, straight over the names.

#include "Gameplay/EnemyControllerClips.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kClips = 120;

std::vector<std::string> clipNames()
{
    std::vector<std::string> names;
    for (int i = 0; names.size() + 8 < kClips; ++i)
        names.push_back("prop gesture variant " + std::to_string(i));
    for (const char* name : {"standing idle", "standing walk forward", "standing run forward",
             "standing melee attack horizontal", "standing react large gut", "standing react large left",
             "getting up", "dying"})
        names.push_back(name);
    return names;
}

struct Search {
    int slot;
    const char* required[4];
    const char* excluded[11];
};

// Slots: 0 idle, 1 walk, 2 run, 3 attack, 4 reaction (appended), 5 get up, 6 dead.
const Search kSearches[] = {
    {0, {"standing", "idle"}, {"attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {0, {"idle"}, {"crouch", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {1, {"standing", "walk", "forward"}, {"attack", "combo", "kick", "react", "block", "taunt", "jump", "turn", "disarm", "equip", "looking"}},
    {1, {"standing", "walk"}, {"left", "right", "back", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {1, {"walk"}, {"left", "right", "back", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {1, {"crawl"}, {"attack", "react", "death", "die"}},
    {2, {"standing", "run", "forward"}, {"attack", "combo", "kick", "react", "block", "taunt", "jump", "turn", "disarm", "equip", "looking"}},
    {2, {"standing", "run"}, {"left", "right", "back", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {2, {"run"}, {"left", "right", "back", "attack", "combo", "kick", "react", "block", "taunt", "jump", "turn"}},
    {3, {"standing", "melee", "attack"}, {"react", "block", "taunt"}},
    {4, {"standing", "block", "react", "large"}, {"attack", "combo", "taunt"}},
    {4, {"standing", "react", "large", "left"}, {"attack", "combo", "taunt"}},
    {4, {"standing", "react", "large", "right"}, {"attack", "combo", "taunt"}},
    {4, {"standing", "react", "large", "gut"}, {"attack", "combo", "taunt"}},
    {4, {"react"}, {"attack", "combo", "taunt"}},
    {5, {"get", "up"}, {"attack", "death", "dead"}},
    {5, {"stand", "up"}, {"attack", "death", "dead"}},
    {6, {"death"}, {"attack", "combo"}},
    {6, {"die"}, {"attack", "combo"}},
    {6, {"dead"}, {"attack", "combo"}},
    {6, {"knockdown"}, {"attack", "combo"}},
};

int plainScan(const std::vector<std::string>& names, const Search& search)
{
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        bool match = true;
        for (const char* token : search.required)
            if (token && name.find(token) == std::string::npos) {
                match = false;
                break;
            }
        for (const char* token : search.excluded)
            if (match && token && name.find(token) != std::string::npos)
                match = false;
        if (match)
            return static_cast<int>(i);
    }
    return -1;
}

void plainSlots(const std::vector<std::string>& names, int (&slots)[7], std::vector<int>& reactions)
{
    for (int& slot : slots)
        slot = -1;
    reactions.clear();
    for (const Search& search : kSearches) {
        if (search.slot == 4) {
            const int found = plainScan(names, search);
            bool seen = false;
            for (int r : reactions)
                seen = seen || r == found;
            if (found >= 0 && !seen)
                reactions.push_back(found);
        } else if (slots[search.slot] < 0) {
            slots[search.slot] = plainScan(names, search);
        }
    }
}

void BM_ResolveClipMapping(benchmark::State& state)
{
    const std::vector<std::string> names = clipNames();
    const EnemyClipProfile profile;
    for (auto _ : state) {
        EnemyClipSlots slots = EnemyClips::resolve(names, profile);
        benchmark::DoNotOptimize(slots);
    }
}
BENCHMARK(BM_ResolveClipMapping);

void BM_ClipScansPlainLoop(benchmark::State& state)
{
    const std::vector<std::string> names = clipNames();
    int slots[7];
    std::vector<int> reactions;
    for (auto _ : state) {
        plainSlots(names, slots, reactions);
        benchmark::DoNotOptimize(slots);
        benchmark::DoNotOptimize(reactions.data());
    }
}
BENCHMARK(BM_ClipScansPlainLoop);

} // namespace

BENCHMARK_MAIN();
