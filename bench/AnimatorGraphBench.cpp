// The animator graph of 200 states and 1,000 transitions (two conditions each), 12 parameters and 6 blend
// trees, both ways.
// Draft: the graph answer loaded into the editor's draft and its signature taken, against a bare parse of the
// same dictionary into plain vectors (no kind checks, no ids, no signature).
// Apply: `setAnimatorGraph` (dirty mark, lookup, the kind checks of every list and entry, the engine queue
// hop) against building the same lists from the same dictionary with bare reads and storing them with
// `Animator::setStates` and its siblings after the same hop.
#include "Bridge/SolvarinEngineBridge.h"
#include "UI/Animation/AnimatorGraphDraft.h"

#include "Scene/Components/Animation/Animator.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

using namespace Solvarin;
using nlohmann::json;

namespace {

const json& benchGraph()
{
    static const json graph = [] {
        json parameters = json::array();
        for (int i = 0; i < 12; ++i)
            parameters.push_back({{"name", "p" + std::to_string(i)}, {"type", i % 4 == 1 ? "Int" : "Float"},
                {"float", 0.5 * i}, {"int", i}, {"bool", i % 2 == 0}});
        json trees = json::array();
        for (int i = 0; i < 6; ++i)
            trees.push_back({{"name", "Tree " + std::to_string(i)}, {"type", "Blend1D"}, {"parameter", "p0"},
                {"motions", {{{"clipIndex", i}, {"threshold", 0.0}}, {{"clipIndex", i + 1}, {"threshold", 1.0}}}}});
        json states = json::array();
        for (int i = 0; i < 200; ++i)
            states.push_back({{"name", "State " + std::to_string(i)}, {"type", i % 10 == 0 ? "BlendTree" : "Clip"},
                {"clipIndex", i % 7}, {"blendTree", i % 6}, {"speed", 1.0}, {"loop", true}});
        json transitions = json::array();
        for (int i = 0; i < 1000; ++i)
            transitions.push_back({{"from", i % 201 - 1}, {"to", (i * 7) % 200}, {"duration", 0.25},
                {"hasExitTime", i % 3 == 0}, {"exitTime", 0.9}, {"fixedDuration", true},
                {"conditions", {{{"parameter", "p" + std::to_string(i % 12)}, {"op", "Greater"}, {"threshold", 0.5},
                                    {"intThreshold", 1}, {"boolThreshold", false}},
                                   {{"parameter", "p1"}, {"op", "Equal"}, {"threshold", 0.0}, {"intThreshold", 2},
                                       {"boolThreshold", true}}}}});
        return json {{"parameters", parameters}, {"blendTrees", trees}, {"states", states}, {"transitions", transitions}};
    }();
    return graph;
}

// --- Draft side -----------------------------------------------------------------------------------------------

struct BareCondition {
    std::string parameter, op;
    double threshold;
    int64_t intThreshold;
    bool boolThreshold;
};
struct BareTransition {
    int64_t from, to;
    double duration, exitTime;
    bool hasExitTime, fixedDuration;
    std::vector<BareCondition> conditions;
};
struct BareState {
    std::string name, type;
    int64_t clipIndex, blendTree;
    double speed;
    bool loop;
};
struct BareParameter {
    std::string name, type;
    double floatValue;
    int64_t intValue;
    bool boolValue;
};
struct BareMotion {
    int64_t clipIndex;
    double threshold;
};
struct BareTree {
    std::string name, type, parameter;
    std::vector<BareMotion> motions;
};

void BM_DraftLoadAndSignature(benchmark::State& state)
{
    const json& graph = benchGraph();
    for (auto _ : state) {
        AnimatorGraphDraft draft;
        draft.load(graph);
        benchmark::DoNotOptimize(draft.signature());
    }
}
BENCHMARK(BM_DraftLoadAndSignature)->Unit(benchmark::kMicrosecond);

void BM_DraftBareParse(benchmark::State& state)
{
    const json& graph = benchGraph();
    for (auto _ : state) {
        std::vector<BareParameter> parameters;
        for (const json& p : graph["parameters"])
            parameters.push_back({p["name"].get<std::string>(), p["type"].get<std::string>(), p["float"].get<double>(),
                p["int"].get<int64_t>(), p["bool"].get<bool>()});
        std::vector<BareTree> trees;
        for (const json& t : graph["blendTrees"]) {
            BareTree tree {t["name"].get<std::string>(), t["type"].get<std::string>(), t["parameter"].get<std::string>(), {}};
            for (const json& m : t["motions"])
                tree.motions.push_back({m["clipIndex"].get<int64_t>(), m["threshold"].get<double>()});
            trees.push_back(std::move(tree));
        }
        std::vector<BareState> states;
        for (const json& s : graph["states"])
            states.push_back({s["name"].get<std::string>(), s["type"].get<std::string>(), s["clipIndex"].get<int64_t>(),
                s["blendTree"].get<int64_t>(), s["speed"].get<double>(), s["loop"].get<bool>()});
        std::vector<BareTransition> transitions;
        for (const json& t : graph["transitions"]) {
            BareTransition transition {t["from"].get<int64_t>(), t["to"].get<int64_t>(), t["duration"].get<double>(),
                t["exitTime"].get<double>(), t["hasExitTime"].get<bool>(), t["fixedDuration"].get<bool>(), {}};
            for (const json& c : t["conditions"])
                transition.conditions.push_back({c["parameter"].get<std::string>(), c["op"].get<std::string>(),
                    c["threshold"].get<double>(), c["intThreshold"].get<int64_t>(), c["boolThreshold"].get<bool>()});
            transitions.push_back(std::move(transition));
        }
        benchmark::DoNotOptimize(transitions.data());
        benchmark::DoNotOptimize(states.data());
    }
}
BENCHMARK(BM_DraftBareParse)->Unit(benchmark::kMicrosecond);

// --- Apply side -----------------------------------------------------------------------------------------------

/// The engine with one animator; its entity's uuid, or "" when the engine cannot start.
const std::string& graphBenchUuid()
{
    static const std::string uuid = [] {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        std::fflush(stdout);
        if (!bridge.initialize())
            return std::string();
        std::string made;
        bridge.performSync([&] {
            Entity* entity = SceneCommands::createEmpty(SceneManager::getInstance().getActiveScene(), "Rig");
            entity->addComponent<Animator>();
            made = entity->getUUIDString();
        });
        return made;
    }();
    return uuid;
}

void BM_ApplySetAnimatorGraph(benchmark::State& state)
{
    const std::string& uuid = graphBenchUuid();
    if (uuid.empty()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    const json& graph = benchGraph();
    for (auto _ : state)
        benchmark::DoNotOptimize(bridge.setAnimatorGraph(uuid, graph));
}
BENCHMARK(BM_ApplySetAnimatorGraph)->Unit(benchmark::kMicrosecond);

void BM_ApplyDirectLists(benchmark::State& state)
{
    const std::string& uuid = graphBenchUuid();
    if (uuid.empty()) {
        state.SkipWithError("the engine cannot start here");
        return;
    }
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    const json& graph = benchGraph();
    for (auto _ : state) {
        bridge.performSync([&] {
            Entity* entity = SceneCommands::getEntityByUUID(SceneManager::getInstance().getActiveScene(), uuid);
            Animator* animator = entity ? entity->getComponent<Animator>() : nullptr;
            if (!animator)
                return;
            std::vector<AnimatorParameter> parameters;
            for (const json& p : graph["parameters"])
                parameters.push_back({p["name"].get<std::string>(),
                    p["type"].get_ref<const std::string&>() == "Int" ? AnimatorParameterType::Int : AnimatorParameterType::Float,
                    p["float"].get<float>(), p["int"].get<int32_t>(), p["bool"].get<bool>(), false});
            animator->parameters = std::move(parameters);
            animator->invalidateDefinition();
            std::vector<AnimatorBlendTree> trees;
            for (const json& t : graph["blendTrees"]) {
                AnimatorBlendTree tree {t["name"].get<std::string>(), AnimatorBlendTree::Blend1D,
                    t["parameter"].get<std::string>(), {}};
                for (const json& m : t["motions"])
                    tree.motions.push_back({m["clipIndex"].get<int32_t>(), m["threshold"].get<float>()});
                trees.push_back(std::move(tree));
            }
            animator->blendTrees = std::move(trees);
            animator->invalidateDefinition();
            std::vector<AnimatorState> states;
            for (const json& s : graph["states"])
                states.push_back({s["name"].get<std::string>(), s["clipIndex"].get<int32_t>(), s["speed"].get<float>(),
                    s["loop"].get<bool>(),
                    uint8_t(s["type"].get_ref<const std::string&>() == "BlendTree" ? AnimatorState::BlendTreeState
                                                                                      : AnimatorState::ClipState),
                    s["blendTree"].get<int32_t>()});
            animator->setStates(states);
            std::vector<AnimatorTransition> transitions;
            for (const json& t : graph["transitions"]) {
                AnimatorTransition transition {t["from"].get<int32_t>(), t["to"].get<int32_t>(),
                    t["duration"].get<float>(), t["hasExitTime"].get<bool>(), t["exitTime"].get<float>(),
                    t["fixedDuration"].get<bool>(), {}};
                for (const json& c : t["conditions"])
                    transition.conditions.push_back({c["parameter"].get<std::string>(),
                        c["op"].get_ref<const std::string&>() == "Greater" ? AnimatorConditionOp::Greater
                                                                          : AnimatorConditionOp::Equal,
                        c["threshold"].get<float>(), c["intThreshold"].get<int32_t>(), c["boolThreshold"].get<bool>()});
                transitions.push_back(std::move(transition));
            }
            animator->transitions = std::move(transitions);
            animator->invalidateDefinition();
        });
    }
}
BENCHMARK(BM_ApplyDirectLists)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
