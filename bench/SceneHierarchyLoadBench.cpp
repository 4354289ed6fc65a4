// Scene load against the shape of the hierarchy: a single parent chain as deep
// as the reader accepts, a flat scene whose entities all share one name, and
// one parent of many children. Each should grow linearly with the entity count.
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

using namespace Solvarin;
using nlohmann::json;

namespace {

// `levels` distinctly named entities, each the child of the one before; listed root first.
std::string chainDocument(int64_t levels)
{
    json entities = json::array();
    for (int64_t i = 1; i <= levels; ++i) {
        json element = {{"uuid", std::to_string(i)}, {"name", "Level " + std::to_string(i)}};
        if (i > 1)
            element["parent"] = std::to_string(i - 1);
        entities.push_back(std::move(element));
    }
    return json {{"entities", std::move(entities)}}.dump();
}

// `count` roots all named "Prop": every one after the first takes a " (N)" suffix.
std::string flatDocument(int64_t count)
{
    json entities = json::array();
    for (int64_t i = 1; i <= count; ++i)
        entities.push_back({{"uuid", std::to_string(i)}, {"name", "Prop"}});
    return json {{"entities", std::move(entities)}}.dump();
}

// One root with `count` - 1 children, each placed by its transform record.
std::string wideDocument(int64_t count)
{
    json entities = json::array();
    entities.push_back({{"uuid", "1"}, {"name", "Root"}});
    for (int64_t i = 2; i <= count; ++i) {
        entities.push_back({{"uuid", std::to_string(i)}, {"name", "Child " + std::to_string(i)},
            {"parent", "1"}, {"components", {{"Transform", {{"position", {1.0, 2.0, 3.0}}}}}}});
    }
    return json {{"entities", std::move(entities)}}.dump();
}

void runLoad(benchmark::State& state, const std::string& text)
{
    // One scene for every iteration: each load clears what the last one built.
    Scene target("Target");
    for (auto _ : state) {
        if (!SceneSerializer::DeserializeScene(&target, text))
            state.SkipWithError("the document did not load");
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DeepChainLoad(benchmark::State& state)
{
    runLoad(state, chainDocument(state.range(0)));
}

void BM_FlatEqualNamesLoad(benchmark::State& state)
{
    runLoad(state, flatDocument(state.range(0)));
}

void BM_WideParentLoad(benchmark::State& state)
{
    runLoad(state, wideDocument(state.range(0)));
}

} // namespace

// 10,000 levels is the deepest chain the reader accepts.
BENCHMARK(BM_DeepChainLoad)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlatEqualNamesLoad)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideParentLoad)
    ->Arg(1000)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(40000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
