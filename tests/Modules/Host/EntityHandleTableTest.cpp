#include "Modules/Host/EntityHandleTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <random>
#include <thread>
#include <vector>

using Solvarin::Entity;
using Solvarin::Modules::Host::EntityHandleTable;

namespace {

// The table never looks behind an entity pointer, so distinct addresses stand in for entities.
Entity* fakeEntity(uint64_t n) { return reinterpret_cast<Entity*>(uintptr_t(64 * (n + 1))); }

constexpr uint64_t kPageSlots = uint64_t(1) << EntityHandleTable::kSlotBits;

} // namespace

// Random issue and retirement against a plain model, over enough handles that pages fill, empty, go back
// to the pool and serve later ranges, and the entity map grows, shrinks and shifts runs on removal.
TEST(EntityHandleTable, AgreesWithAPlainModelThroughPageReuseAndRehashing)
{
    EntityHandleTable table;
    std::map<uint64_t, Entity*> live; // handle -> entity
    std::map<Entity*, uint64_t> handles;
    std::vector<uint64_t> retired;
    std::mt19937_64 random(7);
    uint64_t made = 0;
    uint64_t expectedNext = 1;
    for (int step = 0; step < 40000; ++step) {
        // Grow for a while, then mostly retire, so the population swings and whole pages empty.
        const bool growing = (step / 5000) % 2 == 0;
        if (live.empty() || random() % 100 < (growing ? 70u : 25u)) {
            Entity* entity = fakeEntity(made++);
            const uint64_t handle = table.issue(entity);
            ASSERT_EQ(handle, expectedNext++) << "handles are dense counters";
            live.emplace(handle, entity);
            handles.emplace(entity, handle);
        } else {
            auto it = live.begin();
            std::advance(it, random() % live.size());
            ASSERT_EQ(table.retire(it->second), it->first);
            EXPECT_EQ(table.retire(it->second), 0u) << "retired twice";
            retired.push_back(it->first);
            handles.erase(it->second);
            live.erase(it);
        }
        if (step % 997 == 0) {
            for (const auto& [handle, entity] : live) {
                ASSERT_EQ(table.entity(handle), entity) << handle;
                ASSERT_EQ(table.handleOf(entity), handle);
                uint64_t found = 0;
                ASSERT_TRUE(table.findHandle(entity, found))
                    << "no writer runs, so the unlocked read answers";
                ASSERT_EQ(found, handle);
            }
            for (const uint64_t handle : retired)
                ASSERT_EQ(table.entity(handle), nullptr) << "retired handle " << handle << " resolves";
        }
    }
    EXPECT_GT(made, 8 * kPageSlots);
    EXPECT_EQ(table.empty(), live.empty());
    for (auto& [entity, handle] : handles)
        EXPECT_EQ(table.retire(entity), handle);
    EXPECT_TRUE(table.empty());
    for (uint64_t handle = 1; handle < table.nextHandle(); ++handle)
        ASSERT_EQ(table.entity(handle), nullptr);
}

TEST(EntityHandleTable, ValuesNeverIssuedResolveToNothing)
{
    EntityHandleTable table;
    Entity* entity = fakeEntity(1);
    EXPECT_EQ(table.handleOf(entity), 0u);
    EXPECT_EQ(table.retire(entity), 0u);
    const uint64_t handle = table.issue(entity);
    EXPECT_EQ(handle, 1u);
    for (const uint64_t forged : {uint64_t(0), uint64_t(2), kPageSlots + 1, EntityHandleTable::kSlotRange,
             EntityHandleTable::kSlotRange + 1, ~uint64_t(0)})
        EXPECT_EQ(table.entity(forged), nullptr) << forged;
    EXPECT_EQ(table.handleOf(nullptr), 0u);
    EXPECT_EQ(table.handleOf(fakeEntity(2)), 0u);
}

// The slot table ends at `kSlotRange`; the handles past it live in the locked map and behave the same.
TEST(EntityHandleTable, HandlesEitherSideOfTheSlotRangeEnd)
{
    EntityHandleTable table(EntityHandleTable::kSlotRange - 1);
    std::vector<std::pair<uint64_t, Entity*>> issued;
    for (uint64_t n = 0; n < 4; ++n) {
        Entity* entity = fakeEntity(n);
        issued.emplace_back(table.issue(entity), entity);
    }
    ASSERT_EQ(issued[1].first, EntityHandleTable::kSlotRange) << "the last slot";
    ASSERT_EQ(issued[2].first, EntityHandleTable::kSlotRange + 1) << "the first handle past the slots";
    for (const auto& [handle, entity] : issued)
        EXPECT_EQ(table.entity(handle), entity) << handle;
    for (const auto& [handle, entity] : issued) {
        EXPECT_EQ(table.retire(entity), handle);
        EXPECT_EQ(table.entity(handle), nullptr) << handle;
    }
    EXPECT_TRUE(table.empty());
}

// A reader on another thread, racing issue and retirement that recycle pages and rehash the entity map all
// the time, may see a handle's entity or nothing, and an entity's handle or none, never another's.
TEST(EntityHandleTable, AReaderRacingPageReuseNeverSeesAnotherEntity)
{
    EntityHandleTable table;
    std::atomic<uint64_t> issuedUpTo {0};
    std::atomic<bool> done {false};
    std::atomic<uint64_t> wrong {0};
    std::thread reader([&] {
        std::mt19937_64 random(11);
        while (!done.load(std::memory_order_acquire)) {
            const uint64_t top = issuedUpTo.load(std::memory_order_acquire);
            if (top == 0)
                continue;
            const uint64_t handle = 1 + random() % top;
            Entity* entity = table.entity(handle);
            if (entity && entity != fakeEntity(handle))
                wrong.fetch_add(1);
            uint64_t found = 0;
            if (table.findHandle(fakeEntity(handle), found) && found != 0 && found != handle)
                wrong.fetch_add(1);
        }
    });
    constexpr uint64_t kLiveWindow = 300;
    for (uint64_t handle = 1; handle <= 200 * kPageSlots; ++handle) {
        // Not ASSERT: returning here would leave the reader running and abort the whole program.
        const uint64_t issued = table.issue(fakeEntity(handle));
        EXPECT_EQ(issued, handle);
        if (issued != handle)
            break;
        issuedUpTo.store(handle, std::memory_order_release);
        if (handle > kLiveWindow)
            table.retire(fakeEntity(handle - kLiveWindow));
    }
    done.store(true, std::memory_order_release);
    reader.join();
    EXPECT_EQ(wrong.load(), 0u);
}
