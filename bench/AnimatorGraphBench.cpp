// The animator graph of 200 states and 1,000 transitions (two conditions each), 12 parameters and 6 blend
// trees, both ways.
// Draft: the graph answer loaded into the editor's draft and its signature taken, against a bare parse of the
// same dictionary into plain vectors (no kind checks, no ids, no signature).
// Apply: `setAnimatorGraph` (dirty mark, lookup, the kind checks of every list and entry, the engine queue
// hop) against building the same lists from the same dictionary with bare reads and storing them with
// `Animator::setStates` and its siblings after the same hop.
// Update: one frame of an animator in a blend-tree state on a 65-bone chain (its renderer's update included)
// against the pose functions called directly: two clips sampled, blended and skinned.
#include "Bridge/SolvarinEngineBridge.h"
#include "UI/Animation/AnimatorGraphDraft.h"

#include "Animation/AnimationClip.h"
#include "Animation/AnimationLocalPose.h"
#include "Animation/Skeleton.h"
#include "Core/Time.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using nlohmann::json;

namespace {

// Builds the dictionary once, on the first call, and hands out the same const object afterwards.
// Callers fetch it before their timing loop, so making the JSON is not timed, and both sides of a
// comparison read identical input.
const json& benchGraph()
{
    static const json graph = [] {
        json parameters = json::array();
        // Every fourth parameter from p1 on is an Int (p1, p5, p9) and the rest are Float. Each
        // entry carries all three value fields whatever its type, because the bare readers below
        // fetch them without looking at the type first.
        for (int i = 0; i < 12; ++i)
            parameters.push_back({{"name", "p" + std::to_string(i)}, {"type", i % 4 == 1 ? "Int" : "Float"},
                {"float", 0.5 * i}, {"int", i}, {"bool", i % 2 == 0}});
        json trees = json::array();
        // nlohmann turns a braced list into an object when every element is a pair starting with a
        // string, and into an array otherwise. So each motion becomes an object and the two
        // together an array. Tree i uses clips i and i + 1, so tree 5 uses clips 5 and 6.
        for (int i = 0; i < 6; ++i)
            trees.push_back({{"name", "Tree " + std::to_string(i)}, {"type", "Blend1D"}, {"parameter", "p0"},
                {"motions", {{{"clipIndex", i}, {"threshold", 0.0}}, {{"clipIndex", i + 1}, {"threshold", 1.0}}}}});
        json states = json::array();
        // States 0, 10, 20 and so on are blend trees, 20 of the 200. Clip states carry a blendTree
        // index too, and blend-tree states a clipIndex, so each entry has the same keys and can be
        // read without branches.
        for (int i = 0; i < 200; ++i)
            states.push_back({{"name", "State " + std::to_string(i)}, {"type", i % 10 == 0 ? "BlendTree" : "Clip"},
                {"clipIndex", i % 7}, {"blendTree", i % 6}, {"speed", 1.0}, {"loop", true}});
        json transitions = json::array();
        // The source index runs from -1 to 199: i = 0 gives -1, i = 200 gives 199 and i = 201
        // wraps to -1 again. The target stays within 0 to 199, for example i = 29 gives 203 % 200
        // = 3. Both therefore fit the 200 states made above.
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
    // These plain structs are aggregates filled by position in BM_DraftBareParse. Swapping two
    // neighbouring fields of the same type still compiles and silently exchanges their values, so
    // keep the order in step with the initialisers there.
    std::string parameter, op;
    double threshold;
    int64_t intThreshold;
    bool boolThreshold;
};
struct BareTransition {
    // Numbers are held as int64_t and double, the types nlohmann uses by default for signed
    // integers and floating-point values, so the bare parse narrows nothing. AnimatorTransition
    // takes its exit fields in another order, so an initialiser cannot be copied from one to the
    // other.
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

// A new draft is made in every iteration, so each load starts from an empty draft and its
// destruction is part of the measured time. The signature is handed to DoNotOptimize so that the
// work behind it is kept.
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

// The vectors live inside the loop and reserve nothing, so their growth and release are timed on
// every pass, as the draft's own construction and destruction are in BM_DraftLoadAndSignature.
void BM_DraftBareParse(benchmark::State& state)
{
    const json& graph = benchGraph();
    for (auto _ : state) {
        std::vector<BareParameter> parameters;
        // Indexing a const json does not insert a missing key; the key has to exist. The names
        // used here must therefore match those written by benchGraph. A value of the wrong kind
        // makes get throw.
        for (const json& p : graph["parameters"])
            parameters.push_back({p["name"].get<std::string>(), p["type"].get<std::string>(), p["float"].get<double>(),
                p["int"].get<int64_t>(), p["bool"].get<bool>()});
        std::vector<BareTree> trees;
        for (const json& t : graph["blendTrees"]) {
            // The motion list starts empty and is filled by the inner loop. The finished tree is
            // then moved into the vector, so its strings and motions are not copied a second time.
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
            // The order follows BareTransition: both indices, both doubles, both flags, then the
            // condition list, which the loop below fills with two entries per transition.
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
    // The lambda runs on the first call and its result is kept, an empty string included. Both
    // apply benchmarks therefore share one engine and one animator, and after a failed start both
    // skip without trying again.
    static const std::string uuid = [] {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        // Writes out anything still buffered on stdout before the engine starts, since buffered
        // text is lost if a process ends abnormally.
        std::fflush(stdout);
        if (!bridge.initialize())
            return std::string();
        std::string made;
        // The uuid is written through a reference to a local and read right after the call, so
        // this relies on performSync returning only once the lambda has finished.
        bridge.performSync([&] {
            Entity* entity = SceneCommands::createEmpty(SceneManager::getInstance().getActiveScene(), "Rig");
            // BM_ApplyDirectLists finds the entity by this uuid and asks it for its Animator, so
            // the component has to be attached here.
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
    // Asking for the uuid before the loop keeps the engine start out of the timing. An empty one
    // means there is no animator to write to, so the benchmark is reported as skipped.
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

// Does the queue hop, the entity lookup, the list building and the storing once per iteration, so
// the difference from BM_ApplySetAnimatorGraph lies in what the bridge does beyond that.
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
            // With no entity or no animator the lambda ends before any list is touched. The return
            // leaves the lambda, not the benchmark.
            Animator* animator = entity ? entity->getComponent<Animator>() : nullptr;
            if (!animator)
                return;
            std::vector<AnimatorParameter> parameters;
            for (const json& p : graph["parameters"])
                parameters.push_back({p["name"].get<std::string>(),
                    p["type"].get_ref<const std::string&>() == "Int" ? AnimatorParameterType::Int : AnimatorParameterType::Float,
                    p["float"].get<float>(), p["int"].get<int32_t>(), p["bool"].get<bool>(), false});
            animator->parameters = std::move(parameters);
            // Parameters, blend trees and transitions are assigned straight to their fields, so
            // invalidateDefinition follows each of those assignments. The states go through
            // setStates instead and have no such call here.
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
            // AnimatorState takes its values in another order than BareState: name, clip, speed,
            // loop, type, tree. State 10, for example, becomes a BlendTreeState with tree 10 % 6 =
            // 4 and still carries clip 10 % 7 = 3.
            for (const json& s : graph["states"])
                states.push_back({s["name"].get<std::string>(), s["clipIndex"].get<int32_t>(), s["speed"].get<float>(),
                    s["loop"].get<bool>(),
                    uint8_t(s["type"].get_ref<const std::string&>() == "BlendTree" ? AnimatorState::BlendTreeState
                                                                                      : AnimatorState::ClipState),
                    s["blendTree"].get<int32_t>()});
            animator->setStates(states);
            std::vector<AnimatorTransition> transitions;
            for (const json& t : graph["transitions"]) {
                // Here hasExitTime comes before exitTime, the reverse of BareTransition. The
                // initialiser is positional, so the order matters.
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

// --- Update side ----------------------------------------------------------------------------------------------

constexpr int kUpdateBones = 65;

// Makes one unbranched chain in which bone i hangs from bone i - 1. Bone 0 gets parent -1, and
// each parent is added before its child. The names "b0" to "b64" must match the channel names in
// updateBenchClip.
std::shared_ptr<Skeleton> updateBenchSkeleton()
{
    auto skeleton = std::make_shared<Skeleton>();
    for (int i = 0; i < kUpdateBones; ++i) {
        const Math::Matrix4x4 local = i == 0 ? Math::Matrix4x4::Identity : Math::Matrix4x4::Translation({0, 0.1f, 0});
        // The second matrix undoes the bone's accumulated bind position. Bone 3 stands at 3 x 0.1
        // = 0.3 along y, so its matrix moves by -0.3, and in the bind pose the two cancel out.
        skeleton->addBone("b" + std::to_string(i), i - 1, local,
            Math::Matrix4x4::Translation({0, -0.1f * float(i), 0}));
    }
    return skeleton;
}

/// A 1 s clip turning every bone about `axis` through 30 keys.
std::shared_ptr<AnimationClip> updateBenchClip(const Math::Vector3& axis)
{
    auto clip = std::make_shared<AnimationClip>();
    // 30 ticks at 30 ticks per second give the one-second length. BM_UpdateBarePoseFunctions wraps
    // its time at 1.0, so a change here has to be made there too.
    clip->ticksPerSecond = 30.0f;
    clip->durationTicks = 30.0f;
    for (int b = 0; b < kUpdateBones; ++b) {
        AnimationChannel channel;
        channel.boneName = "b" + std::to_string(b);
        // The inclusive bound puts a key on tick 0 and one on tick 30, so the keys reach both ends
        // of the clip.
        for (int k = 0; k <= 30; ++k) {
            // The bone index shifts the phase, so neighbouring bones turn by different angles at
            // the same key. Bone 5 at key 0 gets 0.3 x sin(1.0), about 0.25.
            channel.rotationKeys.push_back({float(k), Math::Quaternion::FromAxisAngle(axis, 0.3f * std::sin(0.2f * float(k + b)))});
            // The y part repeats the bone's offset in updateBenchSkeleton, which keeps the chain's
            // spacing. The z part grows to 0.3 at key 30, so positions change between keys as well
            // as rotations.
            channel.positionKeys.push_back({float(k), {0, b == 0 ? 0.0f : 0.1f, 0.01f * float(k)}});
        }
        clip->addChannel(channel);
    }
    return clip;
}

void BM_UpdateBlendTreeFrame(benchmark::State& state)
{
    // The fixed step is shared by the whole process, so it is saved here and put back after the
    // loop. An early return added in between would leave the changed value to the benchmarks that
    // run later.
    const float savedStep = Time::s_FixedDeltaTime;
    Time::s_FixedDeltaTime = 1.0f / 60.0f;
    // The entity is a local that is not created through a scene, so OnCreate and both OnUpdate
    // calls are made by hand below.
    Entity entity {"Rig"};
    auto* renderer = entity.addComponent<SkinnedMeshRenderer>();
    renderer->setSkeleton(updateBenchSkeleton());
    // The order sets the clip indices: the X clip is 0 and the Z clip is 1, as the two motions of
    // the "Move" tree expect.
    renderer->setAnimationClips({updateBenchClip(Math::Vector3::UnitX), updateBenchClip(Math::Vector3::UnitZ)});
    renderer->playing = true;
    renderer->prewarmAnimationBuffers();
    auto* animator = entity.addComponent<Animator>();
    // With thresholds 0 and 1, a parameter of 0.4 lies 40% of the way from the first clip to the
    // second. The bare version passes the same 0.4 to BlendLocalPose, so change both together.
    animator->parameters = {{"speed", AnimatorParameterType::Float, 0.4f}};
    animator->blendTrees = {{"Move", AnimatorBlendTree::Blend1D, "speed", {{0, 0.0f}, {1, 1.0f}}}};
    // The state plays blend tree 0, so its clip index is -1. It is the only state and there are no
    // transitions, which leaves transition blending out of the measurement.
    animator->setStates({{"Move", -1, 1.0f, true, AnimatorState::BlendTreeState, 0}});
    animator->OnCreate();
    for (auto _ : state) {
        // A frame is the animator's update followed by the renderer's, both with the same 1/60
        // step. The bone matrices are read after both have run.
        animator->OnUpdate(1.0f / 60.0f);
        renderer->OnUpdate(1.0f / 60.0f);
        benchmark::DoNotOptimize(renderer->boneMatrices.data());
    }
    Time::s_FixedDeltaTime = savedStep;
}
BENCHMARK(BM_UpdateBlendTreeFrame)->Unit(benchmark::kMicrosecond);

void BM_UpdateBarePoseFunctions(benchmark::State& state)
{
    const std::shared_ptr<Skeleton> skeleton = updateBenchSkeleton();
    const auto first = updateBenchClip(Math::Vector3::UnitX);
    const auto second = updateBenchClip(Math::Vector3::UnitZ);
    // Binding the clips to the skeleton happens once, before timing, so the loop holds just
    // sampling, blending and skinning.
    first->rebindToSkeleton(*skeleton);
    second->rebindToSkeleton(*skeleton);
    // The poses and the matrix vector are declared outside the loop, so storage they already hold
    // can be used again by the next iteration.
    AnimationLocalPose a, b, out;
    std::vector<Math::Matrix4x4> skin;
    float time = 0.0f;
    for (auto _ : state) {
        // Advances by one frame and wraps at the clip length of one second. Both clips are equally
        // long, so a single time serves for both.
        time = std::fmod(time + 1.0f / 60.0f, 1.0f);
        SampleLocalPose(*skeleton, first.get(), time, true, a);
        SampleLocalPose(*skeleton, second.get(), time, true, b);
        BlendLocalPose(a, b, 0.4f, out);
        BuildSkinMatrices(*skeleton, out, skin);
        benchmark::DoNotOptimize(skin.data());
    }
}
BENCHMARK(BM_UpdateBarePoseFunctions)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
