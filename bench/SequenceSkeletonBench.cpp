// The clip page's event strip and the skeleton page's bone list.
// Timeline: laying out a 60 s clip with 1,000 events (one in four a sound cue) on a 1,000-point strip (ticks
// with labels, dots, bars with labels) against a bare loop computing the same x positions.
// Bones: flattening a 500-bone skeleton (a spine with four-bone limbs) into the indented list against a bare
// depth-first walk of the same parent array.
#include "UI/Animation/EventTimelineLayout.h"
#include "UI/Animation/SkeletonBones.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

const std::vector<SequenceEvent>& benchEvents()
{
    static const std::vector<SequenceEvent> events = [] {
        std::vector<SequenceEvent> list;
        for (int i = 0; i < 1000; ++i) {
            SequenceEvent e;
            e.id = uint64_t(i + 1);
            e.eventTag = "Event " + std::to_string(i);
            e.time = 0.06f * float(i);
            if (i % 4 == 0) {
                e.eventType = "audio";
                e.payload = "Assets/Audio/Step" + std::to_string(i % 8) + ".wav";
                e.audioDuration = 0.4f;
            }
            list.push_back(std::move(e));
        }
        return list;
    }();
    return events;
}

void BM_TimelineLayout(benchmark::State& state)
{
    const auto& events = benchEvents();
    // As the strip does on every change: into the layout it keeps.
    EventTimelineLayout layout;
    for (auto _ : state) {
        layout.rebuild(events, 60.0f, 12.0f, uint64_t(5), 1000.0);
        benchmark::DoNotOptimize(layout.dots.data());
        benchmark::DoNotOptimize(layout.bars.data());
    }
}
BENCHMARK(BM_TimelineLayout);

void BM_TimelineBareLoop(benchmark::State& state)
{
    const auto& events = benchEvents();
    const float duration = 60.0f;
    const double u = 1000.0 - 24.0;
    std::vector<double> ticks, dots, bars;
    for (auto _ : state) {
        ticks.clear();
        dots.clear();
        bars.clear();
        for (float t = 0.0f; t < duration; t += 0.5f)
            ticks.push_back(12.0 + u * std::clamp(double(t) / duration, 0.0, 1.0));
        ticks.push_back(12.0 + u);
        for (const SequenceEvent& e : events) {
            if (!e.payload.empty()) {
                const double s = std::clamp(double(e.time) / duration, 0.0, 1.0);
                const double end = std::clamp(double(e.time + std::max(*e.audioDuration, 0.18f)) / duration, 0.0, 1.0);
                const double w = std::max(u * (end - s), 6.0);
                bars.push_back(12.0 + u * s + w / 2.0);
            }
            dots.push_back(12.0 + u * (double(e.time) / duration));
        }
        benchmark::DoNotOptimize(dots.data());
        benchmark::DoNotOptimize(bars.data());
        benchmark::DoNotOptimize(ticks.data());
    }
}
BENCHMARK(BM_TimelineBareLoop);

const std::vector<BoneInfo>& benchBones()
{
    static const std::vector<BoneInfo> bones = [] {
        std::vector<BoneInfo> list;
        int64_t next = 0;
        int64_t spine = -1;
        while (next < 500) {
            const int64_t s = next++;
            list.push_back({s, "Spine" + std::to_string(s), spine});
            spine = s;
            int64_t parent = s;
            for (int k = 0; k < 4 && next < 500; ++k) {
                const int64_t b = next++;
                list.push_back({b, "Limb" + std::to_string(b), parent});
                parent = b;
            }
        }
        return list;
    }();
    return bones;
}

void BM_FlattenBones(benchmark::State& state)
{
    const auto& bones = benchBones();
    for (auto _ : state) {
        std::vector<BoneEntry> rows = flattenBones(bones);
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_FlattenBones);

void BM_FlattenBareWalk(benchmark::State& state)
{
    const auto& bones = benchBones();
    for (auto _ : state) {
        // Children by parent from the same array, then a depth-first walk writing the same rows.
        std::vector<std::vector<size_t>> children(bones.size());
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].parent >= 0)
                children[size_t(bones[i].parent)].push_back(i);
        std::vector<BoneEntry> rows;
        rows.reserve(bones.size());
        std::vector<std::pair<size_t, int64_t>> stack;
        for (size_t r = 0; r < bones.size(); ++r) {
            if (bones[r].parent >= 0)
                continue;
            stack.emplace_back(r, 0);
            while (!stack.empty()) {
                const auto [i, depth] = stack.back();
                stack.pop_back();
                rows.push_back({bones[i].index, bones[i].name, depth});
                for (auto it = children[i].rbegin(); it != children[i].rend(); ++it)
                    stack.emplace_back(*it, depth + 1);
            }
        }
        benchmark::DoNotOptimize(rows.data());
    }
}
BENCHMARK(BM_FlattenBareWalk);

} // namespace

BENCHMARK_MAIN();
