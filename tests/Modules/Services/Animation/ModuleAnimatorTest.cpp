/*
 * Checks the Solvarin.Animator service table against a leg rig with real clips: what
 * defineAnimator builds, what it refuses, and how later calls reach the result. Machine keeps a
 * valid description in vectors; a test edits it, record() turns it into the pointer-based record,
 * and define() passes that to the service. The calls that follow use references made of revision,
 * index and kind, so each redefinition invalidates the references taken before it. Refusal tests
 * change one thing at a time and then verify that neither the Animator nor the renderer was
 * touched.
 */
#include "Modules/SlotFrame.h"

#include "Animation/LegRig.h"
#include "Modules/Services/Animation/ModuleAnimator.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/NonFinite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kNaN;
// State references carry their own kinds, while a parameter reference carries the parameter's
// value type. playState refuses a reference whose kind differs from that of the state it points
// at.
constexpr uint32_t kClipRef = SV_ANIMATOR_CLIP_STATE_REF;
constexpr uint32_t kTreeRef = SV_ANIMATOR_BLEND_TREE_STATE_REF;

// Each of these helpers fills the field that belongs to its type and zeroes the others. That is
// part of the value rule: a float value with a non-zero int field is refused, for example.
SVAnimatorValue floatValue(float v)
{
    return {SV_ANIMATOR_FLOAT, v, 0, 0};
}
SVAnimatorValue intValue(int32_t v)
{
    return {SV_ANIMATOR_INT, 0.0f, v, 0};
}
SVAnimatorValue boolValue(uint32_t v)
{
    return {SV_ANIMATOR_BOOL, 0.0f, 0, v};
}
// A trigger has no field of its own; its set or unset state travels in the same last field as a
// bool.
SVAnimatorValue triggerValue(uint32_t v)
{
    return {SV_ANIMATOR_TRIGGER, 0.0f, 0, v};
}

// Works on a copy, so the caller's valid reference stays usable beside the altered one. withIndex
// does the same.
SVAnimatorRef withKind(SVAnimatorRef ref, uint32_t kind)
{
    ref.kind = kind;
    return ref;
}
SVAnimatorRef withIndex(SVAnimatorRef ref, uint32_t index)
{
    ref.index = index;
    return ref;
}

// The tree index is -1 because a clip state uses no blend tree. The final 0, as in the other
// records here, fills the trailing field.
SVAnimatorStateDescription clipState(const char* name, int32_t clip, float speed = 1.0f, uint32_t loop = 1)
{
    return {name, clip, SV_ANIMATOR_CLIP_STATE, -1, speed, loop, 0};
}

// A description held in vectors; `record` points the header at them. The base is a small
// locomotion machine: Idle and Jump play clips 0 and 1, Move blends them by "speed".
struct Machine {
    // The order of the assignments matters. Trees store a pointer into motions and transitions
    // store pointers into conditions, so the vectors pointed into have to be filled first.
    Machine()
    {
        parameters = {{"speed", floatValue(0)}, {"grounded", boolValue(1)}, {"jump", triggerValue(0)},
            {"count", intValue(3)}};
        motions = {{0, 0.0f}, {1, 1.0f}};
        trees = {{"Move", "speed", motions.data(), 2, 0}};
        // Transitions below refer to states by position: Idle is 0, Move is 1 and Jump is 2. Move
        // has clip -1 and tree 0 because it plays through the blend tree.
        states = {clipState("Idle", 0), {"Move", -1, SV_ANIMATOR_BLEND_TREE_STATE, 0, 1.0f, 1, 0},
            clipState("Jump", 1, 1.0f, 0)};
        conditions = {{"speed", SV_ANIMATOR_GREATER, 0.1f, 0, 0}, {"jump", SV_ANIMATOR_IF_TRUE, 0, 0, 0}};
        // Read in order: Idle to Move over 0.2 when speed exceeds 0.1; to Jump over 0.1 when jump
        // is set, with -1 in place of a single source state; and Jump to Idle without a condition
        // at exit time 0.9, with a duration of 0.5 that is not marked as fixed.
        transitions = {{0, 1, 0.2f, 0.0f, 0, 1, &conditions[0], 1, 0},
            {-1, 2, 0.1f, 0.0f, 0, 1, &conditions[1], 1, 0}, {2, 0, 0.5f, 0.9f, 1, 0, nullptr, 0, 0}};
        header.size = sizeof(SVAnimatorDescription);
        header.flags = SV_ANIMATOR_AUTO_PLAY | SV_ANIMATOR_ROOT_MOTION;
        header.defaultState = 0;
        header.defaultBlendSeconds = 0.3f;
    }
    // The records point into the vectors.
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // An empty vector's data() may or may not be null. Returning null explicitly makes an empty
    // list look the same each time: null pointer, count 0.
    template<class T> static const T* data(const std::vector<T>& items)
    {
        return items.empty() ? nullptr : items.data();
    }

    // Call this after the last edit, since growing a vector may move its storage and leave the
    // record pointing at freed memory. Motions and conditions are not set here; they hang from
    // trees and transitions, so an edit that reallocates them must also update those pointers. The
    // result is valid no longer than the Machine.
    SVAnimatorDescription record() const
    {
        SVAnimatorDescription d = header;
        d.parameters = data(parameters);
        d.parameterCount = uint32_t(parameters.size());
        d.states = data(states);
        d.stateCount = uint32_t(states.size());
        d.blendTrees = data(trees);
        d.blendTreeCount = uint32_t(trees.size());
        d.transitions = data(transitions);
        d.transitionCount = uint32_t(transitions.size());
        return d;
    }

    SVAnimatorDescription header {};
    std::vector<SVAnimatorParameterDescription> parameters;
    std::vector<SVAnimatorBlendMotionDescription> motions;
    std::vector<SVAnimatorBlendTreeDescription> trees;
    std::vector<SVAnimatorStateDescription> states;
    std::vector<SVAnimatorConditionDescription> conditions;
    std::vector<SVAnimatorTransitionDescription> transitions;
    // Texts the cases make; a deque keeps them in place.
    std::deque<std::string> names;
};

} // namespace

// The owner carries a skinned renderer of the leg rig with clips Walk, Walk (fast) and an empty entry.
class ModuleAnimatorTest : public testing::Test {
protected:
    void SetUp() override
    {
        renderer = rig.owner->addComponent<SkinnedMeshRenderer>();
        renderer->setSkeleton(LegRig::make());
        // Clip indices used by the tests: 0 and 1 are playable, 2 is inside the list but empty,
        // and 3 is past the end.
        renderer->setAnimationClips({LegRig::walk(), LegRig::walk(0.5f), nullptr});
        // Confirms that the null entry was kept. If it were dropped, the cases for an empty entry
        // would turn into plain out-of-range cases.
        ASSERT_EQ(renderer->clips.size(), 3u);
    }

    // Owner 0 stands for the fixture's own entity. Passing a temporary Machine is fine because it
    // lives until the full call expression ends, and the record's pointers are used within that
    // call.
    int32_t define(const Machine& m, uint64_t owner = 0)
    {
        const SVAnimatorDescription d = m.record();
        return table.defineAnimator(owner ? owner : rig.handle, &d);
    }
    Animator* animator() const { return rig.owner->getComponent<Animator>(); }
    SVAnimatorRef parameter(const char* name)
    {
        SVAnimatorRef ref {};
        EXPECT_EQ(table.findParameter(rig.handle, name, &ref), 1) << name;
        return ref;
    }
    // A null buffer with capacity 0 is a size query, which succeeds without copying the name. The
    // reference inside the record is the part needed here.
    SVAnimatorRef state(uint32_t index)
    {
        SVAnimatorStateInfo info {};
        size_t length = 0;
        EXPECT_EQ(table.describeState(rig.handle, index, &info, nullptr, 0, &length), 1);
        return info.ref;
    }

    // Declared first so that it is built before the scene owner and destroyed after it.
    ModuleHost::ExecutionScope scope;
    SlotFrame::Owner rig;
    SkinnedMeshRenderer* renderer = nullptr;
    const SVAnimatorService& table = SlotFrame::service<SVAnimatorService>("Solvarin.Animator", 1);
};

namespace {

using Edit = std::function<void(Machine&)>;
// A name for the failure trace and a single change that is applied to a freshly built base
// machine, so cases do not influence each other.
struct DefinitionCase {
    const char* name;
    Edit edit;
};

// Description records hold bare char pointers, so generated text needs an owner that outlives the
// call. A growing vector would move its strings, and short strings keep their characters inside
// the object, so pointers taken earlier would dangle.
const char* keep(Machine& m, std::string text)
{
    m.names.push_back(std::move(text));
    return m.names.back().c_str();
}

// States named S0, S1, ... playing clip 0.
void manyStates(Machine& m, size_t count)
{
    // The base states are replaced and the transitions that index them are dropped, which leaves
    // the number of states as the thing under test. Default state 0 stays valid for any count
    // above zero.
    m.states.clear();
    for (size_t i = 0; i < count; ++i)
        m.states.push_back(clipState(keep(m, "S" + std::to_string(i)), 0));
    m.transitions.clear();
}

// One float parameter, one state, one blend tree of `motions` motions and one transition of
// `conditions` conditions: 4 + motions + conditions elements.
void budget(Machine& m, uint32_t motions, uint32_t conditions)
{
    m.parameters = {{"speed", floatValue(0)}};
    m.motions.clear();
    // Clips alternate between the two playable entries, and thresholds 0, 1, 2 and so on satisfy
    // the rule that they rise strictly. No matter how many motions are asked for, the total is the
    // one thing that can be out of range.
    for (uint32_t i = 0; i < motions; ++i)
        m.motions.push_back({int32_t(i % 2), float(i)});
    // The pointer is taken after the loop, once motions has stopped growing. The conditions below
    // follow the same order: assigned first, then pointed at.
    m.trees = {{"Move", "speed", m.motions.data(), motions, 0}};
    m.states = {clipState("Idle", 0)};
    m.conditions.assign(conditions, {"speed", SV_ANIMATOR_GREATER, 0.5f, 0, 0});
    m.transitions = {{-1, 0, 0.2f, 0.0f, 0, 1, m.conditions.data(), conditions, 0}};
}

} // namespace

TEST_F(ModuleAnimatorTest, SlotsRefuseUnderTheFrame)
{
    // The slots in the table need an existing animator with parameters and states; without one
    // they would refuse for a different reason than the frame.
    ASSERT_EQ(define(Machine()), 1);
    Animator* a = animator();
    std::vector<uint8_t> infoOut(sizeof(SVAnimatorInfo));
    std::vector<uint8_t> refOut(sizeof(SVAnimatorRef));
    std::vector<uint8_t> stateOut(sizeof(SVAnimatorStateInfo));
    std::vector<uint8_t> valueOut(sizeof(SVAnimatorValue));
    // The record below points into this object, so it must stay alive as long as the table's
    // lambdas may use that record.
    const Machine machine;
    const SVAnimatorDescription description = machine.record();
    size_t length = 0;
    char name[32];
    const SVAnimatorValue one = floatValue(1);
    // References taken from the animator itself, so each call sees the current revision on any thread.
    const auto current = [a](uint32_t index, uint32_t kind) {
        return SVAnimatorRef {a->definitionRevision, index, kind};
    };
    const std::vector<SlotFrame::Case> cases = {
        {"defineAnimator", [&](uint64_t o, uint64_t) { return table.defineAnimator(o, &description) == 1; },
            false, false, nullptr, false, [&](uint64_t o) { return table.defineAnimator(o, nullptr) == 1; }},
        {"readAnimatorInfo",
            [&](uint64_t o, uint64_t) {
                return table.readAnimatorInfo(o, reinterpret_cast<SVAnimatorInfo*>(infoOut.data())) == 1;
            },
            false, false, &infoOut, false,
            [&](uint64_t o) { return table.readAnimatorInfo(o, nullptr) == 1; }},
        {"describeParameter",
            [&](uint64_t o, uint64_t) {
                // The output goes through a byte vector, which is also passed to the check as this
                // slot's output. Two slots share refOut, as both write an SVAnimatorRef.
                SVAnimatorValue value;
                return table.describeParameter(o, 0, reinterpret_cast<SVAnimatorRef*>(refOut.data()), &value,
                           name, sizeof name, &length)
                    == 1;
            },
            false, false, &refOut, false,
            [&](uint64_t o) {
                SVAnimatorRef ref;
                return table.describeParameter(o, 0, &ref, nullptr, name, sizeof name, &length) == 1;
            }},
        {"describeState",
            [&](uint64_t o, uint64_t) {
                return table.describeState(o, 1, reinterpret_cast<SVAnimatorStateInfo*>(stateOut.data()),
                           name, sizeof name, &length)
                    == 1;
            },
            false, false, &stateOut, false,
            [&](uint64_t o) { return table.describeState(o, 1, nullptr, name, sizeof name, &length) == 1; }},
        {"findParameter",
            [&](uint64_t o, uint64_t) {
                return table.findParameter(o, "jump", reinterpret_cast<SVAnimatorRef*>(refOut.data())) == 1;
            },
            false, false, &refOut, false,
            [&](uint64_t o) { return table.findParameter(o, "jump", nullptr) == 1; }},
        {"readAnimatorParameter",
            [&](uint64_t o, uint64_t) {
                return table.readAnimatorParameter(o, current(0, SV_ANIMATOR_FLOAT),
                           reinterpret_cast<SVAnimatorValue*>(valueOut.data()))
                    == 1;
            },
            false, false, &valueOut, false,
            [&](uint64_t o) {
                return table.readAnimatorParameter(o, current(0, SV_ANIMATOR_FLOAT), nullptr) == 1;
            }},
        {"writeAnimatorParameter",
            [&](uint64_t o, uint64_t) {
                return table.writeAnimatorParameter(o, current(0, SV_ANIMATOR_FLOAT), &one) == 1;
            },
            false, false, nullptr, false,
            [&](uint64_t o) {
                return table.writeAnimatorParameter(o, current(0, SV_ANIMATOR_FLOAT), nullptr) == 1;
            }},
        {"playState",
            [&](uint64_t o, uint64_t) { return table.playState(o, current(2, kClipRef), 0.0f, 1) == 1; }},
    };
    SlotFrame::check(cases, rig.world());
}

TEST_F(ModuleAnimatorTest, DefinitionAttachesAnAnimatorAndDrivesTheRenderer)
{
    // Switched on beforehand so that the check after the definition shows it being turned off. An
    // animator that drives the renderer replaces an externally supplied pose.
    renderer->setExternalPoseOverrideEnabled(true);
    ASSERT_EQ(animator(), nullptr);
    ASSERT_EQ(define(Machine()), 1);
    Animator* a = animator();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(renderer->drivenByAnimator);
    EXPECT_FALSE(renderer->externalPoseOverrideEnabled);
    EXPECT_TRUE(renderer->playing);

    SVAnimatorInfo info {};
    ASSERT_EQ(table.readAnimatorInfo(rig.handle, &info), 1);
    EXPECT_EQ(info.revision, a->definitionRevision);
    EXPECT_NE(info.revision, 0u);
    // The flags come back exactly as described, although on the component they are spread over
    // auto-play and the root motion settings.
    EXPECT_EQ(info.flags, uint32_t(SV_ANIMATOR_AUTO_PLAY | SV_ANIMATOR_ROOT_MOTION));
    EXPECT_EQ(info.parameterCount, 4u);
    EXPECT_EQ(info.stateCount, 3u);
    EXPECT_EQ(info.blendTreeCount, 1u);
    EXPECT_EQ(info.transitionCount, 3u);
    EXPECT_EQ(info.currentState, 0);
    EXPECT_FLOAT_EQ(info.defaultBlendSeconds, 0.3f);
    EXPECT_EQ(info.reserved, 0u);

    // What was built is what the state machine runs on.
    ASSERT_EQ(a->transitions.size(), 3u);
    // These lines look at the component itself, because the counts above would be right even if
    // the fields of a record had been mapped in the wrong order.
    EXPECT_EQ(a->transitions[1].from, -1);
    EXPECT_FALSE(a->transitions[2].fixedDuration);
    EXPECT_TRUE(a->transitions[2].hasExitTime);
    EXPECT_FLOAT_EQ(a->transitions[2].exitTime, 0.9f);
    ASSERT_EQ(a->transitions[0].conditions.size(), 1u);
    EXPECT_EQ(a->transitions[0].conditions[0].op, AnimatorConditionOp::Greater);
    EXPECT_EQ(a->states[1].type, AnimatorState::BlendTreeState);
    EXPECT_EQ(a->blendTrees[0].parameter, "speed");
    EXPECT_TRUE(a->parameters[1].boolValue);
    EXPECT_TRUE(a->rootMotion.enabled);
    // The root motion flag switches the feature on by itself but applies neither position nor
    // rotation; those have flags of their own, which the second definition uses.
    EXPECT_FALSE(a->rootMotion.applyPosition);

    // A second definition replaces the first on the same component, with its own flags.
    Machine quiet;
    quiet.header.flags = SV_ANIMATOR_ROOT_MOTION_POSITION | SV_ANIMATOR_ROOT_MOTION_ROTATION;
    quiet.header.defaultState = 2;
    // The first definition started playback, so it is stopped by hand here. The second one lacks
    // the auto-play flag and must leave it stopped.
    renderer->playing = false;
    ASSERT_EQ(define(quiet), 1);
    // The component is reused and not replaced, so a pointer to the Animator stays valid across
    // definitions even though references do not.
    EXPECT_EQ(animator(), a);
    ASSERT_EQ(table.readAnimatorInfo(rig.handle, &info), 1);
    EXPECT_EQ(info.flags, uint32_t(SV_ANIMATOR_ROOT_MOTION_POSITION | SV_ANIMATOR_ROOT_MOTION_ROTATION));
    EXPECT_EQ(info.currentState, 2);
    EXPECT_FALSE(renderer->playing);
}

TEST_F(ModuleAnimatorTest, DefinitionDrivesTheRenderersBelowAndStopsAtANestedAnimator)
{
    // With a renderer on the owner itself the search below it would not be what is tested, so the
    // fixture's renderer is removed first.
    rig.owner->removeComponent(renderer);
    Scene& scene = rig.scene;
    // Creates an entity under the parent with a renderer that meets the requirements of a
    // definition, so a renderer left undriven is explained by its place in the hierarchy.
    const auto child = [&](const char* name, Entity* parent) {
        Entity* e = scene.createEntity(name);
        e->getTransform()->setParent(parent->getTransform(), false);
        auto* r = e->addComponent<SkinnedMeshRenderer>();
        r->setSkeleton(LegRig::make());
        r->setAnimationClips({LegRig::walk(), LegRig::walk(0.5f)});
        return r;
    };
    SkinnedMeshRenderer* body = child("Body", rig.owner);
    SkinnedMeshRenderer* nested = child("Nested", rig.owner);
    nested->getEntity()->addComponent<Animator>();
    // Set explicitly after the nested animator is added, so a true value later on could only come
    // from the definition on the outer owner.
    nested->drivenByAnimator = false;
    SkinnedMeshRenderer* below = child("Below", nested->getEntity());
    // The tree is now owner, Body, Head on one branch and owner, Nested, Below on the other. The
    // nested animator shuts out its own renderer and also the one beneath it.
    SkinnedMeshRenderer* head = child("Head", body->getEntity());

    ASSERT_EQ(define(Machine()), 1);
    EXPECT_TRUE(body->drivenByAnimator);
    EXPECT_TRUE(head->drivenByAnimator);
    // Both renderers on the Body branch are driven, but auto-play starts Body and leaves Head
    // stopped.
    EXPECT_TRUE(body->playing);
    EXPECT_FALSE(head->playing);
    EXPECT_FALSE(nested->drivenByAnimator);
    EXPECT_FALSE(below->drivenByAnimator);
}

TEST_F(ModuleAnimatorTest, DefinitionWithoutAUsableRendererChangesNothing)
{
    Entity* bare = rig.scene.createEntity("Bare");
    Entity* boneless = rig.scene.createEntity("Boneless");
    // This skeleton exists but has no bones, whereas the next entity has no skeleton at all. Both
    // have to count as unusable.
    boneless->addComponent<SkinnedMeshRenderer>()->setSkeleton(std::make_shared<Skeleton>());
    Entity* skeletonless = rig.scene.createEntity("Skeletonless");
    skeletonless->addComponent<SkinnedMeshRenderer>();
    // A driven renderer below the owner that is on its way out spoils the whole definition.
    Entity* leaving = rig.scene.createEntity("Leaving");
    Entity* part = rig.scene.createEntity("Part");
    part->getTransform()->setParent(leaving->getTransform(), false);
    auto* partRenderer = part->addComponent<SkinnedMeshRenderer>();
    // Skeleton and clips are supplied so that this renderer would be accepted if it stayed. The
    // refusal then comes from its pending removal.
    partRenderer->setSkeleton(LegRig::make());
    partRenderer->setAnimationClips({LegRig::walk(), LegRig::walk(0.5f)});
    Entity* removedHere = rig.scene.createEntity("RemovedHere");
    auto* removed = removedHere->addComponent<SkinnedMeshRenderer>();
    removed->setSkeleton(LegRig::make());
    removed->setAnimationClips({LegRig::walk(), LegRig::walk(0.5f)});
    Entity* removedBelow = rig.scene.createEntity("RemovedBelow");
    // The first renderer below is fine, the second is being removed.
    Entity* keptPart = rig.scene.createEntity("KeptPart");
    keptPart->getTransform()->setParent(removedBelow->getTransform(), false);
    Entity* removedPart = rig.scene.createEntity("RemovedPart");
    removedPart->getTransform()->setParent(removedBelow->getTransform(), false);
    for (Entity* e : {keptPart, removedPart}) {
        auto* r = e->addComponent<SkinnedMeshRenderer>();
        r->setSkeleton(LegRig::make());
        r->setAnimationClips({LegRig::walk(), LegRig::walk(0.5f)});
    }

    // Open until the end of the test, so the requests below stay queued and the entities and
    // components are still present while the definitions are tried.
    Scene::IterationScope iteration(rig.scene);
    // Two kinds of departure are covered: here the renderer's whole entity is being destroyed, and
    // in the next requests just the renderer component is being removed.
    ASSERT_TRUE(rig.scene.requestDestroyEntity(part));
    ASSERT_TRUE(rig.scene.requestRemoveComponent(removedHere, removed));
    ASSERT_TRUE(
        rig.scene.requestRemoveComponent(removedPart, removedPart->getComponent<SkinnedMeshRenderer>()));
    for (Entity* e : {bare, boneless, skeletonless, leaving, removedHere, removedBelow}) {
        SCOPED_TRACE(e->getName());
        EXPECT_EQ(define(Machine(), handleFor(e)), 0);
        EXPECT_EQ(e->getComponent<Animator>(), nullptr);
    }
    // The usable renderer must stay undriven as well. The renderers therefore have to be checked
    // together before any of them is changed.
    EXPECT_FALSE(keptPart->getComponent<SkinnedMeshRenderer>()->drivenByAnimator);
}

TEST_F(ModuleAnimatorTest, RefusedDefinitionsChangeNothing)
{
    // One byte over the limit; the test for accepted definitions uses a name of exactly 160 bytes.
    const std::string longName(161, 'n');
    const std::vector<DefinitionCase> refused = {
        {"byte size 88", [](Machine& m) { m.header.size = 88; }},
        {"flags 16", [](Machine& m) { m.header.flags = 16; }},
        {"blend 600.5", [](Machine& m) { m.header.defaultBlendSeconds = 600.5f; }},
        {"blend -0.01", [](Machine& m) { m.header.defaultBlendSeconds = -0.01f; }},
        {"blend NaN", [](Machine& m) { m.header.defaultBlendSeconds = kNaN; }},
        {"no states",
            [](Machine& m) {
                // Transitions go too, since they would otherwise point at states that no longer
                // exist and give a second reason to refuse.
                m.states.clear();
                m.transitions.clear();
            }},
        {"1025 states", [](Machine& m) { manyStates(m, 1025); }},
        {"default state = count", [](Machine& m) { m.header.defaultState = 3; }},
        {"default state -1", [](Machine& m) { m.header.defaultState = -1; }},
        {"257 parameters",
            [](Machine& m) {
                // 253 added to the base's 4 parameters makes 257, one more than 256.
                for (int i = 0; i < 253; ++i)
                    m.parameters.push_back({keep(m, "p" + std::to_string(i)), floatValue(0)});
            }},
        {"4097 transitions",
            [](Machine& m) {
                // The three base transitions stay in front and the added ones run from state 0 to
                // state 0 without conditions, each valid by itself. The total stays well below
                // 16384 elements, so it is the transition count that is refused.
                m.transitions.resize(4097, {0, 0, 0, 0, 0, 1, nullptr, 0, 0});
            }},
        {"257 blend trees",
            [](Machine& m) {
                // 256 added to the base's single tree makes 257. The new trees share the base's
                // motions, and each gets its own name so that no duplicate is involved.
                for (int i = 0; i < 256; ++i)
                    m.trees.push_back({keep(m, "t" + std::to_string(i)), "speed", m.motions.data(), 2, 0});
            }},
        // Null arrays are set after `record` fills the pointers; see below.
        {"same parameter name twice",
            [](Machine& m) {
                // Parameter 3 was an int, so its value is changed along with the name. The two
                // entries are then both valid floats and differ from a legal definition in the
                // repeated name alone.
                m.parameters[3].name = "speed";
                m.parameters[3].value = floatValue(0);
            }},
        {"same state name twice", [](Machine& m) { m.states[2].name = "Idle"; }},
        {"same blend tree name twice", [](Machine& m) { m.trees.push_back(m.trees[0]); }},
        {"name with a tab",
            [](Machine& m) {
                // The name is changed in all three places that use it. Otherwise the definition
                // would also be refused for a condition and a tree that refer to an unknown
                // parameter.
                m.parameters[0].name = "spe\ted";
                m.conditions[0].parameter = "spe\ted";
                m.trees[0].parameter = "spe\ted";
            }},
        {"name with 0x7F", [](Machine& m) { m.states[0].name = "Id\x7Fle"; }},
        {"empty name", [](Machine& m) { m.states[0].name = ""; }},
        {"null name", [](Machine& m) { m.states[0].name = nullptr; }},
        {"161-byte name", [&](Machine& m) { m.states[0].name = longName.c_str(); }},
        {"overlong UTF-8", [](Machine& m) { m.states[0].name = "\xC0\xAF"; }},
        {"surrogate", [](Machine& m) { m.states[0].name = "\xED\xA0\x80"; }},
        {"above U+10FFFF", [](Machine& m) { m.states[0].name = "\xF4\x90\x80\x80"; }},
        {"cut sequence", [](Machine& m) { m.states[0].name = "Idle\xE2\x82"; }},
        {"stray continuation", [](Machine& m) { m.states[0].name = "\x80Idle"; }},
        {"value type 4", [](Machine& m) { m.parameters[0].value.type = 4; }},
        {"float with an int", [](Machine& m) { m.parameters[0].value.intValue = 1; }},
        {"NaN float", [](Machine& m) { m.parameters[0].value.floatValue = kNaN; }},
        {"int with a float", [](Machine& m) { m.parameters[3].value.floatValue = 0.5f; }},
        {"bool 2", [](Machine& m) { m.parameters[1].value.boolValue = 2; }},
        {"trigger with an int", [](Machine& m) { m.parameters[2].value.intValue = 1; }},
        {"blend tree on an int", [](Machine& m) { m.trees[0].parameter = "count"; }},
        {"blend tree on an unknown parameter", [](Machine& m) { m.trees[0].parameter = "pace"; }},
        {"equal thresholds", [](Machine& m) { m.motions[1].threshold = 0.0f; }},
        {"falling thresholds", [](Machine& m) { m.motions[1].threshold = -1.0f; }},
        {"NaN threshold", [](Machine& m) { m.motions[0].threshold = kNaN; }},
        {"no motions", [](Machine& m) { m.trees[0].motionCount = 0; }},
        {"null motions", [](Machine& m) { m.trees[0].motions = nullptr; }},
        {"motion clip 3", [](Machine& m) { m.motions[1].clipIndex = 3; }},
        {"motion clip of an empty entry", [](Machine& m) { m.motions[1].clipIndex = 2; }},
        {"state speed 100.5", [](Machine& m) { m.states[0].speed = 100.5f; }},
        {"state speed NaN", [](Machine& m) { m.states[0].speed = kNaN; }},
        {"state loop 2", [](Machine& m) { m.states[0].loop = 2; }},
        {"state kind 2", [](Machine& m) { m.states[0].kind = 2; }},
        {"clip state clip -1", [](Machine& m) { m.states[0].clipIndex = -1; }},
        {"clip state clip 3", [](Machine& m) { m.states[0].clipIndex = 3; }},
        {"clip state of an empty entry", [](Machine& m) { m.states[0].clipIndex = 2; }},
        {"blend-tree state tree 1", [](Machine& m) { m.states[1].blendTreeIndex = 1; }},
        {"blend-tree state tree -1", [](Machine& m) { m.states[1].blendTreeIndex = -1; }},
        {"transition from -2", [](Machine& m) { m.transitions[0].from = -2; }},
        {"transition from 3", [](Machine& m) { m.transitions[0].from = 3; }},
        {"transition to -1", [](Machine& m) { m.transitions[0].to = -1; }},
        {"transition to 3", [](Machine& m) { m.transitions[0].to = 3; }},
        {"duration 600.5", [](Machine& m) { m.transitions[0].duration = 600.5f; }},
        {"duration NaN", [](Machine& m) { m.transitions[0].duration = kNaN; }},
        {"exit time 1.01", [](Machine& m) { m.transitions[2].exitTime = 1.01f; }},
        {"exit time -0.1", [](Machine& m) { m.transitions[2].exitTime = -0.1f; }},
        {"has exit time 2", [](Machine& m) { m.transitions[2].hasExitTime = 2; }},
        {"fixed duration 2", [](Machine& m) { m.transitions[2].fixedDuration = 2; }},
        {"null conditions", [](Machine& m) { m.transitions[0].conditions = nullptr; }},
        {"condition on an unknown parameter", [](Machine& m) { m.conditions[0].parameter = "pace"; }},
        {"condition mode 8", [](Machine& m) { m.conditions[0].mode = 8; }},
        {"condition threshold NaN", [](Machine& m) { m.conditions[0].threshold = kNaN; }},
        {"condition bool 2", [](Machine& m) { m.conditions[1].boolValue = 2; }},
        {"trigger with mode 2", [](Machine& m) { m.conditions[1].mode = SV_ANIMATOR_GREATER; }},
        {"bool with mode 3",
            [](Machine& m) {
                // The fields are parameter, mode, threshold, int and bool. A bool takes the true,
                // false and equality tests, but no ordering.
                m.conditions[1] = {"grounded", SV_ANIMATOR_LESS, 0, 0, 0};
            }},
        {"float with mode 0", [](Machine& m) { m.conditions[0].mode = SV_ANIMATOR_IF_TRUE; }},
        {"int with mode 1",
            [](Machine& m) {
                // An int is the reverse case: the modes that test for true or false are refused,
                // and comparisons are accepted.
                m.conditions[0] = {"count", SV_ANIMATOR_IF_FALSE, 0, 0, 0};
            }},
        {"trigger with mode 6", [](Machine& m) { m.conditions[1].mode = SV_ANIMATOR_EQUAL; }},
        {"16385 elements", [](Machine& m) { budget(m, 100, 16281); }},
        {"16385 elements by motions", [](Machine& m) { budget(m, 16381, 1); }},
    };
    // Null arrays with a count.
    const std::vector<std::function<void(SVAnimatorDescription&)>> nulls = {
        [](SVAnimatorDescription& d) { d.parameters = nullptr; },
        [](SVAnimatorDescription& d) { d.states = nullptr; },
        [](SVAnimatorDescription& d) { d.blendTrees = nullptr; },
        [](SVAnimatorDescription& d) { d.transitions = nullptr; },
    };

    // Once on an entity without an animator, once over an existing definition.
    for (const bool existing : {false, true}) {
        uint64_t revision = 0;
        // The starting point, set again after a wrong acceptance so one fault reports one case.
        const auto reset = [&] {
            // An animator is present in the first pass only if a case was wrongly accepted. It is
            // removed so that the next case starts from a bare entity again.
            if (!existing && animator())
                rig.owner->removeComponent(animator());
            renderer->drivenByAnimator = false;
            renderer->playing = false;
            // Takes the opposite value in each pass, so a refused definition is caught whether it
            // would switch the override off or on.
            renderer->externalPoseOverrideEnabled = existing;
            // Read again on each reset, because a wrongly accepted case would have moved the
            // revision and made the cases after it fail too.
            revision = existing ? animator()->definitionRevision : 0;
        };
        if (existing) {
            // Must run before reset(), which reads the revision through animator() in this pass
            // and would dereference null without a definition.
            ASSERT_EQ(define(Machine()), 1);
        }
        reset();
        // Runs one refused record and compares the state with what reset() set up. Both renderer
        // flags were lowered there, and a successful definition of the base machine raises them,
        // so a definition that was partly applied before the refusal would show.
        const auto refuses = [&](const SVAnimatorDescription& d) {
            const int32_t answer = table.defineAnimator(rig.handle, &d);
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(animator() != nullptr, existing);
            if (existing) {
                EXPECT_EQ(animator()->definitionRevision, revision);
                EXPECT_EQ(animator()->parameters.size(), 4u);
            }
            EXPECT_FALSE(renderer->drivenByAnimator);
            EXPECT_FALSE(renderer->playing);
            EXPECT_EQ(renderer->externalPoseOverrideEnabled, existing);
            if (answer != 0)
                reset();
        };
        for (const DefinitionCase& c : refused) {
            SCOPED_TRACE(std::string(c.name) + (existing ? " over a definition" : ""));
            // Built anew for each case, so one edit cannot carry over into the next. The record is
            // taken after the edit, which picks up vectors that have grown.
            Machine m;
            c.edit(m);
            refuses(m.record());
        }
        for (size_t i = 0; i < nulls.size(); ++i) {
            SCOPED_TRACE("null array " + std::to_string(i));
            const Machine m;
            // The pointer is cleared in the finished record and its count left as it was. Clearing
            // the vector instead would give count 0, which is legal.
            SVAnimatorDescription d = m.record();
            nulls[i](d);
            refuses(d);
        }
    }
}

TEST_F(ModuleAnimatorTest, DefinitionsAtTheLimitsAreAccepted)
{
    // Exactly at the limit, counted without the terminator.
    const std::string longestName(160, 'n');
    const std::vector<DefinitionCase> accepted = {
        {"1024 states", [](Machine& m) { manyStates(m, 1024); }},
        {"16384 elements", [](Machine& m) { budget(m, 100, 16280); }},
        {"16384 elements by motions",
            [](Machine& m) {
                // 4 + 16380 motions + 0 conditions is 16384, the highest accepted total. The
                // pointer is then set to null because a count of 0 goes with a null array, and
                // data() of an empty vector need not be null.
                budget(m, 16380, 0);
                m.transitions[0].conditions = nullptr;
            }},
        {"a state and a parameter share a name", [](Machine& m) { m.states[0].name = "speed"; }},
        {"a blend tree and a state share a name", [](Machine& m) { m.trees[0].name = "Idle"; }},
        {"bool with mode 6",
            [](Machine& m) {
                // Equality on a bool compares with the condition's last field, here 1; the
                // threshold and the int stay 0.
                m.conditions[1] = {"grounded", SV_ANIMATOR_EQUAL, 0, 0, 1};
            }},
        {"int with mode 5",
            [](Machine& m) {
                m.conditions[0] = {"count", SV_ANIMATOR_LESS_EQUAL, 0, 7, 0};
            }},
        {"trigger with mode 1", [](Machine& m) { m.conditions[1].mode = SV_ANIMATOR_IF_FALSE; }},
        {"state speed -100", [](Machine& m) { m.states[0].speed = -100.0f; }},
        {"blend 600", [](Machine& m) { m.header.defaultBlendSeconds = 600.0f; }},
        {"blend -0", [](Machine& m) { m.header.defaultBlendSeconds = -0.0f; }},
        {"duration 600, exit time 1",
            [](Machine& m) {
                // Both values sit on their upper bounds, 600 for the duration and 1 for the exit
                // time; the refused cases use 600.5 and 1.01.
                m.transitions[2].duration = 600.0f;
                m.transitions[2].exitTime = 1.0f;
            }},
        {"160-byte name", [&](Machine& m) { m.states[0].name = longestName.c_str(); }},
        {"UTF-8 of every length",
            [](Machine& m) { m.states[0].name = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\x9F\xBF"; }},
        {"no parameters, trees or transitions",
            [](Machine& m) {
                // The states are replaced as well, since the base's Move state would refer to a
                // tree that has just been removed. What remains is a single state, the smallest
                // legal machine.
                m.parameters.clear();
                m.trees.clear();
                m.transitions.clear();
                m.states = {clipState("Idle", 1)};
            }},
        {"a blend-tree state keeps its clip index", [](Machine& m) { m.states[1].clipIndex = 99; }},
        {"flags 15", [](Machine& m) { m.header.flags = 15; }},
    };
    // These definitions are stacked on the same component, each replacing the one before.
    // Comparing the number of states shows that the new one really took its place.
    for (const DefinitionCase& c : accepted) {
        SCOPED_TRACE(c.name);
        Machine m;
        c.edit(m);
        EXPECT_EQ(define(m), 1);
        ASSERT_NE(animator(), nullptr);
        EXPECT_EQ(animator()->states.size(), m.states.size());
    }
    // Reads what the last row left behind, so the row with flags 15, which sets auto-play and root
    // motion rotation, has to stay at the end of the table.
    EXPECT_EQ(animator()->autoPlay, true);
    EXPECT_EQ(animator()->rootMotion.applyRotation, true);
}

TEST_F(ModuleAnimatorTest, ReferencesFromAnEarlierDefinitionAreRefused)
{
    ASSERT_EQ(define(Machine()), 1);
    const SVAnimatorRef speed = parameter("speed");
    const SVAnimatorRef jump = state(2);
    EXPECT_EQ(speed.index, 0u);
    EXPECT_EQ(speed.kind, uint32_t(SV_ANIMATOR_FLOAT));
    EXPECT_EQ(jump.kind, kClipRef);
    // The description is identical to the first one. Index and kind would still match, so it is
    // the revision alone that makes the old references invalid.
    ASSERT_EQ(define(Machine()), 1);

    const SVAnimatorValue one = floatValue(1);
    SVAnimatorValue value {};
    EXPECT_EQ(table.readAnimatorParameter(rig.handle, speed, &value), 0);
    EXPECT_EQ(table.writeAnimatorParameter(rig.handle, speed, &one), 0);
    EXPECT_EQ(table.playState(rig.handle, jump, 0.0f, 1), 0);
    // Neither refused call had an effect: the state is still the default one and the parameter
    // still has its described value.
    EXPECT_EQ(animator()->stateIndex, 0);
    EXPECT_FLOAT_EQ(animator()->parameters[0].floatValue, 0.0f);
    // The index and kind are current here; revision 0 is refused even though the rest of the
    // reference is right.
    SVAnimatorRef zero = parameter("speed");
    zero.revision = 0;
    EXPECT_EQ(table.readAnimatorParameter(rig.handle, zero, &value), 0);

    // The same entries under the new revision.
    EXPECT_EQ(table.writeAnimatorParameter(rig.handle, parameter("speed"), &one), 1);
    EXPECT_EQ(table.readAnimatorParameter(rig.handle, parameter("speed"), &value), 1);
    EXPECT_FLOAT_EQ(value.floatValue, 1.0f);
    EXPECT_EQ(table.playState(rig.handle, state(2), 0.0f, 1), 1);
    EXPECT_EQ(animator()->stateIndex, 2);
}

TEST_F(ModuleAnimatorTest, FindParameterMatchesWholeNamesAndTakesTheFirst)
{
    ASSERT_EQ(define(Machine()), 1);
    Animator* a = animator();
    // Equal names only come from definitions made outside the service.
    a->parameters.push_back({"jump", AnimatorParameterType::Float});
    SVAnimatorRef ref {};
    EXPECT_EQ(table.findParameter(rig.handle, "jump", &ref), 1);
    EXPECT_EQ(ref.index, 2u);
    EXPECT_EQ(ref.kind, uint32_t(SV_ANIMATOR_TRIGGER));
    EXPECT_EQ(ref.revision, a->definitionRevision);
    // In order: a prefix, a longer name, a different case, a control character and an empty name.
    // None may match "jump".
    for (const char* name : {"jum", "jumps", "Jump", "ju\tmp", ""}) {
        SCOPED_TRACE(name);
        // Filled with ones before each call so that the zeros checked afterwards must have been
        // written by the refused lookup.
        ref = {1, 1, 1};
        EXPECT_EQ(table.findParameter(rig.handle, name, &ref), 0);
        EXPECT_EQ(ref.revision, 0u);
        EXPECT_EQ(ref.index, 0u);
    }
    EXPECT_EQ(table.findParameter(rig.handle, nullptr, &ref), 0);
}

TEST_F(ModuleAnimatorTest, ParameterValuesFollowTheirTypes)
{
    ASSERT_EQ(define(Machine()), 1);
    Animator* a = animator();
    const SVAnimatorRef speed = parameter("speed");
    const SVAnimatorRef grounded = parameter("grounded");
    const SVAnimatorRef jump = parameter("jump");
    const SVAnimatorRef count = parameter("count");
    // The index still points at the int parameter but the kind claims a float. The value written
    // with it is a float too, so the mismatch is between the reference and the stored parameter.
    const SVAnimatorRef wrongKind = withKind(count, SV_ANIMATOR_FLOAT);
    // The machine has parameters 0 to 3, so 4 is the first index past the end.
    const SVAnimatorRef pastEnd = withIndex(count, 4);

    struct WriteCase {
        const char* name;
        SVAnimatorRef ref;
        SVAnimatorValue value;
        int32_t expected;
    };
    // The accepted rows come first and the refused ones aim at the same parameters. The values
    // checked after the loop therefore show both that the good writes arrived and that the bad
    // ones did not overwrite them.
    const std::vector<WriteCase> writes = {
        {"float", speed, floatValue(2.5f), 1},
        {"int", count, intValue(-7), 1},
        {"bool", grounded, boolValue(0), 1},
        {"trigger", jump, triggerValue(1), 1},
        {"float for an int", count, floatValue(2.0f), 0},
        {"int kind on a float reference", speed, intValue(1), 0},
        {"reference of the wrong kind", wrongKind, floatValue(1), 0},
        {"index past the end", pastEnd, intValue(1), 0},
        {"NaN", speed, floatValue(kNaN), 0},
        {"float with an int field", speed, {SV_ANIMATOR_FLOAT, 1.0f, 1, 0}, 0},
        {"bool 2", grounded, boolValue(2), 0},
        {"trigger with a float", jump, {SV_ANIMATOR_TRIGGER, 1.0f, 0, 1}, 0},
    };
    for (const WriteCase& c : writes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.writeAnimatorParameter(rig.handle, c.ref, &c.value), c.expected);
    }
    EXPECT_FLOAT_EQ(a->parameters[0].floatValue, 2.5f);
    EXPECT_FALSE(a->parameters[1].boolValue);
    // A trigger is kept in its own field on the component and not in boolValue, although both use
    // the same field of the service's value record.
    EXPECT_TRUE(a->parameters[2].triggerSet);
    EXPECT_FALSE(a->parameters[2].boolValue);
    EXPECT_EQ(a->parameters[3].intValue, -7);
    EXPECT_EQ(a->parameters[3].floatValue, 0.0f);

    struct ReadCase {
        SVAnimatorRef ref;
        SVAnimatorValue expected;
    };
    for (const ReadCase& c : std::vector<ReadCase> {{speed, floatValue(2.5f)}, {grounded, boolValue(0)},
             {jump, triggerValue(1)}, {count, intValue(-7)}}) {
        SCOPED_TRACE(c.ref.index);
        // Filled with nines so that the byte comparison also proves that the fields not used by
        // the type were cleared, not just that the used one was set.
        SVAnimatorValue value {9, 9, 9, 9};
        ASSERT_EQ(table.readAnimatorParameter(rig.handle, c.ref, &value), 1);
        EXPECT_EQ(std::memcmp(&value, &c.expected, sizeof value), 0);
    }

    // A value that breaks the value rule is read out, with a refusal and no reference.
    a->parameters[0].floatValue = std::numeric_limits<float>::infinity();
    SVAnimatorValue value {};
    EXPECT_EQ(table.readAnimatorParameter(rig.handle, speed, &value), 0);
    EXPECT_EQ(value.type, uint32_t(SV_ANIMATOR_FLOAT));
    EXPECT_EQ(value.floatValue, std::numeric_limits<float>::infinity());
    // The outputs start with recognisable contents, which tells the two outcomes apart: the
    // reference is cleared by the refused call, while the name buffer is left as it was.
    SVAnimatorRef ref {7, 7, 7};
    char name[16] = "x";
    size_t length = 99;
    value = {};
    EXPECT_EQ(table.describeParameter(rig.handle, 0, &ref, &value, name, sizeof name, &length), 0);
    EXPECT_EQ(value.floatValue, std::numeric_limits<float>::infinity());
    EXPECT_EQ(ref.revision, 0u);
    EXPECT_EQ(ref.kind, 0u);
    EXPECT_STREQ(name, "x");
}

TEST_F(ModuleAnimatorTest, NamesCopyAsTheCallerBufferAllows)
{
    ASSERT_EQ(define(Machine()), 1);
    // `copied` is the text expected in the buffer afterwards. A dash is what the buffer starts
    // with, so it stands for nothing having been copied.
    struct CopyCase {
        const char* name;
        bool buffer;
        size_t capacity;
        int32_t expected;
        const char* copied;
    };
    // "grounded" is 8 bytes; its copy needs 9.
    const std::vector<CopyCase> copies = {
        {"size query", false, 0, 1, "-"},
        {"null buffer with a capacity", false, 9, 0, "-"},
        {"one byte short", true, 8, 0, "-"},
        {"exact", true, 9, 1, "grounded"},
        {"roomy", true, 64, 1, "grounded"},
    };
    for (const CopyCase& c : copies) {
        SCOPED_TRACE(c.name);
        char buffer[64] = "-";
        SVAnimatorRef ref {};
        SVAnimatorValue value {};
        size_t length = 0;
        EXPECT_EQ(table.describeParameter(
                      rig.handle, 1, &ref, &value, c.buffer ? buffer : nullptr, c.capacity, &length),
            c.expected);
        // The needed size, terminator included, is reported even when the copy is refused, and the
        // reference and value are filled in too. A caller with a short buffer can therefore size a
        // new one from the same call.
        EXPECT_EQ(length, 9u);
        EXPECT_EQ(ref.index, 1u);
        EXPECT_EQ(ref.kind, uint32_t(SV_ANIMATOR_BOOL));
        EXPECT_EQ(value.boolValue, 1u);
        EXPECT_STREQ(buffer, c.copied);

        SVAnimatorStateInfo info {};
        length = 0;
        // Restored because a successful parameter copy has just left "grounded" in the buffer, and
        // the untouched check for the state name relies on the dash.
        std::strcpy(buffer, "-");
        // "Move" is 4 bytes; its copy needs 5.
        const size_t capacity = c.capacity == 8 ? 4 : c.capacity == 9 ? 5 : c.capacity;
        EXPECT_EQ(table.describeState(rig.handle, 1, &info, c.buffer ? buffer : nullptr, capacity, &length),
            c.expected);
        EXPECT_EQ(length, 5u);
        EXPECT_EQ(info.ref.kind, kTreeRef);
        EXPECT_EQ(info.ref.index, 1u);
        EXPECT_EQ(info.blendTreeIndex, 0);
        EXPECT_EQ(info.clipIndex, -1);
        EXPECT_FLOAT_EQ(info.speed, 1.0f);
        EXPECT_EQ(info.loop, 1u);
        if (std::string(c.copied) == "grounded") {
            EXPECT_STREQ(buffer, "Move");
        } else {
            EXPECT_STREQ(buffer, "-");
        }
    }

    // No length, or an index past the end: refused, records zeroed.
    SVAnimatorRef ref {1, 1, 1};
    SVAnimatorValue value {1, 1, 1, 1};
    char buffer[16];
    // Starts at a value other than 0 so that the index past the end can be seen to reset it.
    size_t length = 5;
    EXPECT_EQ(table.describeParameter(rig.handle, 0, &ref, &value, buffer, sizeof buffer, nullptr), 0);
    EXPECT_EQ(ref.revision, 0u);
    EXPECT_EQ(table.describeParameter(rig.handle, 4, &ref, &value, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(length, 0u);
    SVAnimatorStateInfo info {};
    // A planted value; reading it back as 0 shows that the record is cleared when the state index,
    // 3 of 3, is out of range.
    info.speed = 3;
    EXPECT_EQ(table.describeState(rig.handle, 3, &info, buffer, sizeof buffer, &length), 0);
    EXPECT_EQ(info.speed, 0.0f);
}

TEST_F(ModuleAnimatorTest, PlayStateSwitchesAsTransitionsDo)
{
    Machine m;
    // Without transitions the machine cannot change state by itself, so each change seen below is
    // the work of playState.
    m.transitions.clear();
    ASSERT_EQ(define(m), 1);
    Animator* a = animator();
    const SVAnimatorRef idle = state(0);
    const SVAnimatorRef move = state(1);
    const SVAnimatorRef jump = state(2);
    // The index is right and the kind is that of the other sort of state. Together with the next
    // line this covers the mismatch in both directions.
    const SVAnimatorRef moveAsClip = withKind(move, kClipRef);
    const SVAnimatorRef jumpAsTree = withKind(jump, kTreeRef);
    const SVAnimatorRef pastEnd = withIndex(jump, 3);

    struct Refused {
        const char* name;
        SVAnimatorRef ref;
        float seconds;
        int32_t restart;
    };
    // Accepted durations are 0 to 600 and the special value -1, so -0.5 is refused although it is
    // also negative. The restart argument has to be 0 or 1.
    for (const Refused& c : std::vector<Refused> {{"-0.5 s", jump, -0.5f, 1}, {"NaN", jump, kNaN, 1},
             {"600.5 s", jump, 600.5f, 1}, {"infinite", jump, std::numeric_limits<float>::infinity(), 0},
             {"restart 2", jump, 0.0f, 2}, {"clip kind for a blend-tree state", moveAsClip, 0.0f, 1},
             {"blend-tree kind for a clip state", jumpAsTree, 0.0f, 1},
             {"index past the end", pastEnd, 0.0f, 1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.playState(rig.handle, c.ref, c.seconds, c.restart), 0);
        // Checked after each row, so a refused call may neither switch the state nor start a blend
        // that would switch it later.
        EXPECT_EQ(a->stateIndex, 0);
        EXPECT_FALSE(a->isCrossFading());
    }

    // -1 takes the default blend; the current state stays the source while the blend runs.
    EXPECT_EQ(table.playState(rig.handle, move, -1.0f, 1), 1);
    // stateIndex moves when a blend completes, not when it starts. Until then the target is
    // visible through getNextStateIndex.
    EXPECT_EQ(a->stateIndex, 0);
    EXPECT_TRUE(a->isCrossFading());
    EXPECT_EQ(a->getNextStateIndex(), 1);
    EXPECT_FLOAT_EQ(a->getCrossFadeDuration(), 0.3f);
    EXPECT_EQ(a->getNextStateTime(), 0.0f);

    // Asked for while the blend to Move is still running: the new request replaces it, with Jump
    // as the target and the longest allowed duration.
    EXPECT_EQ(table.playState(rig.handle, jump, 600.0f, 0), 1);
    EXPECT_FLOAT_EQ(a->getCrossFadeDuration(), 600.0f);
    EXPECT_EQ(a->getNextStateIndex(), 2);

    // No blend: at once.
    EXPECT_EQ(table.playState(rig.handle, jump, 0.0f, 1), 1);
    EXPECT_EQ(a->stateIndex, 2);
    EXPECT_EQ(a->getStateTime(), 0.0f);
    // The switch ends the blend that ran, so it cannot take the state back when it would complete.
    EXPECT_FALSE(a->isCrossFading());
    EXPECT_EQ(a->getNextStateIndex(), -1);
    // Negative zero counts as a duration of 0 and not as a negative number, so it switches at
    // once.
    EXPECT_EQ(table.playState(rig.handle, idle, -0.0f, 0), 1);
    EXPECT_EQ(a->stateIndex, 0);

    // With a default of 0, -1 switches at once too.
    m.header.defaultBlendSeconds = 0.0f;
    // The machine is defined again on the same component, so `a` is still good but the references
    // taken above are not. That is why the next call fetches state 2 anew.
    ASSERT_EQ(define(m), 1);
    EXPECT_EQ(table.playState(rig.handle, state(2), -1.0f, 0), 1);
    EXPECT_EQ(a->stateIndex, 2);
    EXPECT_FALSE(a->isCrossFading());
}

TEST_F(ModuleAnimatorTest, ADefinedMachineRunsItsTransitions)
{
    ASSERT_EQ(define(Machine()), 1);
    Animator* a = animator();
    const SVAnimatorValue fast = floatValue(0.5f);
    ASSERT_EQ(table.writeAnimatorParameter(rig.handle, parameter("speed"), &fast), 1);
    // Idle is current and 0.5 is above the threshold of 0.1, so the first transition starts its
    // 0.2 blend to Move. The jump trigger is unset and the third transition leaves from Jump, so
    // neither competes.
    EXPECT_TRUE(a->EvaluateTransitions(0.0f));
    EXPECT_EQ(a->getNextStateIndex(), 1);
    EXPECT_FLOAT_EQ(a->getCrossFadeDuration(), 0.2f);
}

TEST_F(ModuleAnimatorTest, AnAnimatorMissingOrQueuedForRemovalIsNotReached)
{
    SVAnimatorInfo info {};
    EXPECT_EQ(table.readAnimatorInfo(rig.handle, &info), 0);
    ASSERT_EQ(define(Machine()), 1);
    // Taken while the animator can still be reached, which gives the later calls a reference with
    // a matching revision. Their refusal is then due to the queued removal.
    const SVAnimatorRef speed = parameter("speed");
    const uint64_t revision = animator()->definitionRevision;

    Scene::IterationScope iteration(rig.scene);
    ASSERT_TRUE(rig.scene.requestRemoveComponent(rig.owner, animator()));
    SVAnimatorValue value {};
    const SVAnimatorValue one = floatValue(1);
    EXPECT_EQ(table.readAnimatorInfo(rig.handle, &info), 0);
    EXPECT_EQ(table.readAnimatorParameter(rig.handle, speed, &value), 0);
    EXPECT_EQ(table.writeAnimatorParameter(rig.handle, speed, &one), 0);
    // A definition is refused as well; it neither revives the leaving component nor adds a second
    // one beside it.
    EXPECT_EQ(define(Machine()), 0);
    // The component remains attached while its removal is queued, so the test can still read it
    // directly and confirm that the refused calls changed nothing.
    EXPECT_EQ(animator()->definitionRevision, revision);
    EXPECT_FLOAT_EQ(animator()->parameters[0].floatValue, 0.0f);
}
