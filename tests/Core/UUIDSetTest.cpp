/*
 * Checks UUIDSet and UUIDMap against the standard hash containers, with and without a shared
 * UUIDIndex. A long random run compares return values step by step and then the full contents.
 * Smaller tests cover filling by index position and lookup by text. An index must never change the
 * answers, whether or not it lists a key.
 */
#include "Core/UUIDSet.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <unordered_map>
#include <unordered_set>

using Solvarin::UUID;
using Solvarin::UUIDMap;
using Solvarin::UUIDSet;

namespace {

// Keys that share home slots and runs: small values, multiples of a large power of two, and 0.
std::vector<uint64_t> awkwardKeys()
{
    std::vector<uint64_t> keys {0, 1, 2, 3, ~0ull};
    // These values have their low 40 bits all zero, so a hash that looks only at low bits would
    // put them in one place.
    for (uint64_t i = 1; i < 40; ++i)
        keys.push_back(i << 40);
    std::mt19937_64 random(11);
    for (int i = 0; i < 300; ++i)
        keys.push_back(random());
    return keys;
}

} // namespace

TEST(UUIDSet, MatchesAHashSetThroughInsertsErasesAndGrowth)
{
    const std::vector<uint64_t> keys = awkwardKeys();
    // Without an index, over an index of every other key, and over one listing some keys (0 among them) twice.
    std::vector<UUID> half, repeated;
    for (size_t i = 0; i < keys.size(); i += 2)
        half.push_back(UUID(keys[i]));
    for (size_t i = 0; i < keys.size(); i += 3)
        repeated.push_back(UUID(keys[i]));
    // Repeats the first 20 entries, so the index is longer than its number of distinct keys.
    repeated.insert(repeated.end(), repeated.begin(), repeated.begin() + 20);
    const std::shared_ptr<const Solvarin::UUIDIndex> indexes[]
        = {nullptr, std::make_shared<const Solvarin::UUIDIndex>(half),
            std::make_shared<const Solvarin::UUIDIndex>(repeated)};
    for (const auto& index : indexes) {
        SCOPED_TRACE(index ? index->size() : 0);
        UUIDSet set(index);
        UUIDMap<int> map(index);
        std::unordered_set<uint64_t> expected;
        std::unordered_map<uint64_t, int> expectedMap;
        // A fixed seed repeats the same sequence for each index, so a failure can be reproduced.
        std::mt19937 random(3);
        for (int step = 0; step < 4000; ++step) {
            const uint64_t key = keys[random() % keys.size()];
            // About one step in three erases, so the containers grow overall while slots are freed
            // and reused. Erasing an absent key is covered too, as the key is drawn without
            // looking at the contents.
            if (random() % 3 == 0) {
                EXPECT_EQ(set.erase(UUID(key)), expected.erase(key));
                EXPECT_EQ(map.erase(UUID(key)), expectedMap.erase(key));
            } else {
                EXPECT_EQ(set.insert(UUID(key)), expected.insert(key).second);
                map[UUID(key)] = step;
                expectedMap[key] = step;
            }
            // Reserving room now and then forces a change of capacity in the middle of the run,
            // with members present that must survive it.
            if (step % 500 == 0) {
                set.reserve(set.size() * 3);
                map.reserve(map.size() * 3);
            }
        }
        // A copy answers alike.
        const UUIDSet copy = set;
        ASSERT_EQ(copy.size(), expected.size());
        ASSERT_EQ(map.size(), expectedMap.size());
        for (const uint64_t key : keys) {
            SCOPED_TRACE(key);
            EXPECT_EQ(copy.contains(UUID(key)), expected.count(key) != 0);
            const int* value = map.get(UUID(key));
            // Has to stop the test on a mismatch, since the value is dereferenced next.
            ASSERT_EQ(value != nullptr, expectedMap.count(key) != 0);
            if (value) {
                EXPECT_EQ(*value, expectedMap.at(key));
            }
        }
        // Iteration visits every member once.
        std::unordered_set<uint64_t> seen;
        // A failed insert into seen means that iteration delivered the same member twice.
        for (const UUID id : copy)
            EXPECT_TRUE(seen.insert(id.value()).second);
        EXPECT_EQ(seen, expected);
        size_t visited = 0;
        map.forEach([&](UUID id, int value) {
            ++visited;
            EXPECT_EQ(expectedMap.at(id.value()), value);
        });
        EXPECT_EQ(visited, expectedMap.size());
        EXPECT_TRUE(copy == set);
        // The copy was compared before this point; clearing must leave begin() equal to end().
        set.clear();
        EXPECT_TRUE(set.empty());
        EXPECT_EQ(set.begin(), set.end());
    }
}

TEST(UUIDSet, IndexedMembersAreFilledByPosition)
{
    // The second 7 repeats the first: both name the first position.
    const auto index = std::make_shared<const Solvarin::UUIDIndex>(std::vector<UUID> {UUID(7), UUID(0), UUID(9), UUID(7)});
    UUIDSet set(index);
    UUIDMap<float> map(index);
    // Entry 3 repeats entry 0, so positionOf(3) leads back to the slot of 7. Four writes give
    // three members, and 7 ends with 3.0 in place of 0.0.
    for (size_t i = 0; i < index->size(); ++i) {
        set.insertIndexed(index->positionOf(i));
        map.assignIndexed(index->positionOf(i), float(i));
    }
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(set, UUIDSet({UUID(0), UUID(7), UUID(9)}));
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.at(UUID(7)), 3.0f) << "the later write wins";
    EXPECT_FALSE(set.contains(UUID(8)));
    EXPECT_EQ(map.get(UUID(8)), nullptr);
}

TEST(UUIDSet, OnlyCanonicalTextsNameAMember)
{
    // The leading zeros matter: the text form must keep them, and the first rejected text is this
    // value without them.
    const UUID id(0x00ab00000000cd01ull);
    UUIDSet set {id.toString()};
    EXPECT_TRUE(set.contains(id));
    EXPECT_EQ(set.count(id.toString()), 1u);
    for (const char* text : {"ab00000000cd01", "0x00ab00000000cd01", "00AB00000000CD01", "00ab00000000cd01 ", ""}) {
        SCOPED_TRACE(text);
        // UUID::TryParse accepts short, prefixed or upper-case texts, but as keys they must
        // neither match nor be inserted.
        EXPECT_EQ(set.count(text), 0u);
        EXPECT_FALSE(UUIDSet().insert(text));
    }
    UUIDMap<float> delays;
    delays[id] = 2.5f;
    EXPECT_EQ(delays.at(id.toString()), 2.5f);
    EXPECT_EQ(delays.count("0x00ab00000000cd01"), 0u);

    EXPECT_EQ(set, UUIDSet({id}));
    // 0 is an ordinary member, not an empty mark, so the sets differ.
    EXPECT_FALSE(set == UUIDSet({id, UUID(0)}));
}
