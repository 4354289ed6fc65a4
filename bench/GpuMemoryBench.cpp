// A GPU memory report of 20,000 allocations, listed, finished and dumped with an indent of 2, beside the JSON
// library building and dumping the same document by hand (budget: 2x). The allocations are buffers of a
// no-op device in eight categories; one in sixteen is listed a second time, as shared handles are.
#include "Rendering/Memory/GpuMemorySnapshot.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/Device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace Solvarin;
using Json = nlohmann::json;

namespace {

// Divisible by both 8 and 16, so the eight categories get 2,500 buffers each and the repeated
// listings number exactly 1,250.
constexpr size_t kAllocations = 20000;

// The three vectors are parallel: index i gives one allocation's buffer, category and name, so
// they must grow together. The device is declared first and is therefore destroyed last, after the
// buffer references.
struct Inventory {
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    std::vector<GPU::Ref<GPU::Buffer>> buffers;
    std::vector<std::string> categories, names;

    Inventory()
    {
        const char* kCategories[] = {"renderer_buffers", "frame_buffers", "mesh_buffers", "shadows",
            "cluster_buffers", "asset_textures", "render_targets/game", "pending_retirement"};
        for (size_t i = 0; i < kAllocations; ++i) {
            // Lengths run from 256 to at most 65,791 bytes: i = 0 gives 256, i = 1 gives 8,175 and
            // i = 9 wraps to 5,991. As 7919 is odd, no requested length repeats within 20,000
            // steps, and the unordered sizes give the sort real work.
            buffers.push_back(
                device->newBuffer(256 + (i * 7919) % 65536, GPU::ResourceOptions::StorageModePrivate));
            categories.emplace_back(kCategories[i % 8]);
            names.push_back("Allocation " + std::to_string(i));
        }
    }
};

// Built on first use, before the timing loop of the benchmark that asks, and shared, so both
// benchmarks describe the same buffers.
Inventory& inventory()
{
    static Inventory s_inventory;
    return s_inventory;
}

void BM_GpuMemorySnapshot(benchmark::State& state)
{
    Inventory& inv = inventory();
    for (auto _ : state) {
        // A new snapshot per iteration, since one kept across iterations would already know the
        // buffers from the pass before.
        GpuMemorySnapshot snapshot(inv.device.get());
        for (size_t i = 0; i < kAllocations; ++i) {
            snapshot.buffer(inv.buffers[i].get(), inv.categories[i], inv.names[i]);
            // Picks i = 0, 16, 32 and so on, 1,250 in all. Those buffers already fall in
            // "renderer_buffers", because a multiple of 16 is also a multiple of 8, so the second
            // listing differs only in its name.
            if (i % 16 == 0)
                snapshot.buffer(inv.buffers[i].get(), "renderer_buffers", "again");
        }
        const std::string text = snapshot.finish().dump(2) + "\n";
        benchmark::DoNotOptimize(text.data());
    }
    // Counts 20,000 items per iteration in both benchmarks; the repeated listings are left out,
    // which keeps the two rates comparable.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kAllocations));
}
BENCHMARK(BM_GpuMemorySnapshot)->Unit(benchmark::kMillisecond);

/// The same document assembled directly in its final order, with plain numbers for the sort and the totals:
/// the least work that produces it.
void BM_JsonDocument(benchmark::State& state)
{
    Inventory& inv = inventory();
    for (auto _ : state) {
        // Sorts indices, so the parallel vectors stay in place and remain matched.
        std::vector<size_t> order(kAllocations);
        for (size_t i = 0; i < kAllocations; ++i)
            order[i] = i;
        // Largest allocation first. Buffers whose allocated sizes are equal keep their listing
        // order, as the sort is stable.
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return inv.buffers[a]->allocatedSize() > inv.buffers[b]->allocatedSize();
        });
        Json resources = Json::array();
        // Each pair holds the bytes first and the number of allocations second.
        std::map<std::string, std::pair<uint64_t, uint64_t>> totals;
        uint64_t accounted = 0;
        for (const size_t i : order) {
            const GPU::Buffer& buffer = *inv.buffers[i];
            resources.push_back({{"kind", "buffer"}, {"category", inv.categories[i]}, {"name", inv.names[i]},
                {"identity", reinterpret_cast<uintptr_t>(&buffer)},
                {"allocated_bytes", buffer.allocatedSize()},
                {"storage_mode", static_cast<uint32_t>(buffer.storageMode())},
                {"length_bytes", buffer.length()}});
            // operator[] creates a missing category with both numbers at zero, so the first buffer
            // needs no special case.
            auto& total = totals[inv.categories[i]];
            total.first += buffer.allocatedSize();
            ++total.second;
            accounted += buffer.allocatedSize();
        }
        Json categories = Json::object();
        for (const auto& [name, total] : totals)
            categories[name] = {{"allocated_bytes", total.first}, {"allocation_count", total.second}};
        // The order written here does not reach the text, as the library's default object type
        // sorts its keys. The skipped count is the constant 1,250, because this loop visits each
        // buffer once and has no repeats to detect.
        Json document = {{"accounted_allocated_bytes", accounted}, {"categories", std::move(categories)},
            {"resources", std::move(resources)}, {"duplicate_references_skipped", kAllocations / 16},
            {"texture_objects", Json::array()}, {"observed_texture_usage_partition", Json::object()},
            {"unregistered_texture_references", Json::array()}};
        const std::string text = document.dump(2) + "\n";
        benchmark::DoNotOptimize(text.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kAllocations));
}
BENCHMARK(BM_JsonDocument)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
