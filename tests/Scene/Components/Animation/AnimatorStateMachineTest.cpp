/*
 * Drives an Animator by hand, one update at a time, and checks which state it is in, what it tells
 * its renderer and which animation events it reports. The fixture builds an entity with a
 * renderer, a one-bone skeleton and three clips, and sets the global fixed step so that time
 * advances in known amounts. Tests set parameters, transitions or event tracks first, then run
 * updates, then read the result. Plain TEST cases use a bare Animator or journal with no entity,
 * for logic that needs no stepping.
 */
#include "Scene/Entity.h"
#include "Core/Time.h"
#include "Scene/Transform.h"
#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kAnimationStep;

// The clip has no channels, since only its length and markers matter here. Length in seconds is
// durationTicks / ticksPerSecond, so 2.5 s becomes 50 ticks at 20 a second.
std::shared_ptr<AnimationClip> makeClip(const std::string& name, float seconds)
{
    auto clip = std::make_shared<AnimationClip>();
    clip->name = name;
    clip->ticksPerSecond = 20.0f;
    clip->durationTicks = seconds * 20.0f;
    return clip;
}

// Sets only time and name; the other event fields keep their defaults, which tests override one at
// a time.
AnimationEvent marker(float time, const std::string& name)
{
    AnimationEvent e;
    e.time = time;
    e.name = name;
    return e;
}

// Each threshold belongs to a parameter type, so a caller fills only the one it compares:
// condition("count", Op::Equal, 0, 3) leaves the float at 0 and asks for the int 3.
AnimatorCondition condition(const std::string& parameter, AnimatorConditionOp op, float threshold = 0.0f,
    int32_t intThreshold = 0, bool boolThreshold = false)
{
    return {parameter, op, threshold, intThreshold, boolThreshold};
}

// An entity with a renderer playing three clips: Idle 1 s, Run 2 s, Jump 0.5 s.
// The fixed step equals the frame delta, so one update runs one 0.05 s step.
class AnimatorFixture : public ::testing::Test {
protected:
    // The fixed step is a static shared by all tests in the process, so the old value must be
    // saved before it is overwritten.
    void SetUp() override
    {
        m_savedStep = Time::s_FixedDeltaTime;
        Time::s_FixedDeltaTime = kAnimationStep;
        build();
    }
    // Some tests change the step again in their body; restoring here covers them too, even after a
    // fatal assertion.
    void TearDown() override { Time::s_FixedDeltaTime = m_savedStep; }

    // A fresh entity, renderer and animator.
    void build()
    {
        // Replaces the previous entity, so renderer and animator pointers taken before a rebuild
        // must not be used afterwards; both members are set anew below.
        entity = std::make_unique<Entity>("Character");
        renderer = entity->addComponent<SkinnedMeshRenderer>();
        auto skeleton = std::make_shared<Skeleton>();
        skeleton->addBone("Hips", -1, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
        // Needed even though no pose is checked: without a skeleton an update runs no step and the
        // state time would never move.
        renderer->setSkeleton(skeleton);
        renderer->setAnimationClips({makeClip("Idle", 1.0f), makeClip("Run", 2.0f), makeClip("Jump", 0.5f)});
        renderer->playing = true;
        animator = entity->addComponent<Animator>();
        animator->parameters
            = {{"speed", AnimatorParameterType::Float}, {"grounded", AnimatorParameterType::Bool},
                {"jump", AnimatorParameterType::Trigger}, {"count", AnimatorParameterType::Int}};
        // State and clip indices match. setStates also makes state 0 current, so each test starts
        // in Idle. Jump is the one state that does not loop.
        animator->setStates({{"Idle", 0, 1.0f, true, AnimatorState::ClipState, -1},
            {"Run", 1, 1.0f, true, AnimatorState::ClipState, -1},
            {"Jump", 2, 1.0f, false, AnimatorState::ClipState, -1}});
    }

    // With the default delta each call runs one step. Another delta can run none or several,
    // depending on the fixed step and the accumulator.
    void run(int updates, float dt = kAnimationStep)
    {
        for (int i = 0; i < updates; ++i)
            animator->OnUpdate(dt);
    }

    // Takes the events out of the animator, so a second call returns only what has fired since.
    std::vector<std::string> pendingNames()
    {
        std::vector<std::string> names;
        for (const AnimationEvent& e : animator->takePendingEvents())
            names.push_back(e.name);
        return names;
    }

    // Owns the character; the two raw pointers below are valid only until the next build() or the
    // end of the test.
    std::unique_ptr<Entity> entity;
    SkinnedMeshRenderer* renderer = nullptr;
    Animator* animator = nullptr;

private:
    float m_savedStep = 0.0f;
};

// One row: setup runs on a fresh animator, then the given number of updates, then the checks. A
// next of -1 together with fadeSeconds of 0 means no cross-fade is running.
struct TransitionCase {
    const char* name;
    std::function<void(Animator&)> setup;
    int updates;
    int32_t state;
    int32_t next;
    float fadeSeconds;
};

TEST_F(AnimatorFixture, TransitionsFollowParametersAndTime)
{
    using Op = AnimatorConditionOp;
    const std::vector<TransitionCase> cases = {
        {"float condition holds: fixed fade starts, source stays current",
            [](Animator& a) {
                // Fields in order: source state, target state, duration, whether an exit time
                // applies, the exit time, whether the duration is in seconds, and the conditions.
                a.transitions = {{0, 1, 0.25f, false, 0.0f, true, {condition("speed", Op::Greater, 0.5f)}}};
                a.setParameterFloat("speed", 1.0f);
            },
            1, 0, 1, 0.25f},
        {"float condition fails",
            [](Animator& a) {
                a.transitions = {{0, 1, 0.25f, false, 0.0f, true, {condition("speed", Op::Greater, 0.5f)}}};
                // Greater is strict, so a value equal to the threshold does not pass.
                a.setParameterFloat("speed", 0.5f);
            },
            3, 0, -1, 0.0f},
        {"fractional duration scales by the source state (2 s * 0.5)",
            [](Animator& a) {
                // Run lasts 2 s, so a fraction of 0.5 gives a 1 s fade. Read as seconds, the same
                // number would give 0.5 s.
                a.setCurrentStateIndex(1, 0.0f, true);
                a.transitions = {{1, 0, 0.5f, false, 0.0f, false, {}}};
            },
            1, 1, 0, 1.0f},
        {"exit time not reached",
            [](Animator& a) {
                // 17 steps bring the 1 s Idle to 0.85, short of 0.9. The next case runs 19 steps,
                // to 0.95.
                a.transitions = {{0, 1, 0.25f, true, 0.9f, true, {}}};
            },
            17, 0, -1, 0.0f},
        {"exit time reached",
            [](Animator& a) {
                a.transitions = {{0, 1, 0.25f, true, 0.9f, true, {}}};
            },
            19, 0, 1, 0.25f},
        {"missing parameter blocks",
            [](Animator& a) {
                // IfFalse is the telling operator here: a missing parameter treated as false would
                // let the transition through.
                a.transitions = {{0, 1, 0.25f, false, 0.0f, true, {condition("nope", Op::IfFalse)}}};
            },
            2, 0, -1, 0.0f},
        {"trigger fires a transition",
            [](Animator& a) {
                // A source of -1 matches whatever state is current.
                a.transitions = {{-1, 2, 0.1f, false, 0.0f, true, {condition("jump", Op::IfTrue)}}};
                a.setTrigger("jump");
            },
            1, 0, 2, 0.1f},
        {"first candidate in list order wins",
            [](Animator& a) {
                // Both transitions are eligible, so the target 2 and the 0.3 s fade show that the
                // earlier entry was taken, not the shorter or the unconditional one.
                a.transitions = {{0, 2, 0.3f, false, 0.0f, true, {condition("count", Op::Equal, 0, 3)}},
                    {0, 1, 0.2f, false, 0.0f, true, {}}};
                a.setParameterInt("count", 3);
            },
            1, 0, 2, 0.3f},
        {"transition from another state is not a candidate",
            [](Animator& a) {
                a.transitions = {{1, 2, 0.3f, false, 0.0f, true, {}}};
            },
            2, 0, -1, 0.0f},
        {"zero duration switches at once",
            [](Animator& a) {
                // The state index changes within the step itself, so no next state or fade
                // duration is left to report.
                a.transitions = {{0, 1, 0.0f, false, 0.0f, true, {}}};
            },
            1, 1, -1, 0.0f},
        {"cross-fade completes when its weight reaches 1",
            [](Animator& a) {
                // Step 1 starts the fade at 0 s, step 2 brings it to 0.05 s and step 3 to 0.1 s,
                // which is weight 1. The next case stops after step 2 and still sees the fade.
                a.transitions = {{0, 1, 0.1f, false, 0.0f, true, {}}};
            },
            3, 1, -1, 0.0f},
        {"cross-fade still running halfway",
            [](Animator& a) {
                a.transitions = {{0, 1, 0.1f, false, 0.0f, true, {}}};
            },
            2, 0, 1, 0.1f},
        {"target outside the states is skipped",
            [](Animator& a) {
                a.transitions = {{0, 7, 0.1f, false, 0.0f, true, {}}};
            },
            2, 0, -1, 0.0f},
    };
    for (const TransitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per row keeps a running fade, a set trigger or the elapsed time of one row
        // out of the next.
        build();
        c.setup(*animator);
        run(c.updates);
        EXPECT_EQ(animator->stateIndex, c.state);
        EXPECT_EQ(animator->getNextStateIndex(), c.next);
        // The fade flag and the next index have to agree: a next state exists exactly while a fade
        // runs.
        EXPECT_EQ(animator->isCrossFading(), c.next >= 0);
        EXPECT_NEAR(animator->getCrossFadeDuration(), c.fadeSeconds, 1e-5f);
    }
}

TEST_F(AnimatorFixture, CompletedCrossFadeCarriesTheTargetTimeAndDrivesTheRenderer)
{
    animator->transitions = {{0, 1, 0.1f, false, 0.0f, true, {}}};
    run(2);
    // While fading, the source stays the renderer's main clip and the target sits in the separate
    // fade fields.
    EXPECT_EQ(renderer->clipIndex, 0);
    EXPECT_EQ(renderer->fadeClipIndex, 1);
    EXPECT_EQ(renderer->fadeClip, renderer->clips[1]);
    // Two steps have run but only 0.05 s has elapsed, because the first step merely starts the
    // fade.
    EXPECT_NEAR(renderer->fadeElapsed, 0.05f, 1e-5f);
    EXPECT_NEAR(renderer->fadeClipTime, 0.05f, 1e-5f);
    run(1);
    EXPECT_EQ(animator->stateIndex, 1);
    // The target's clock ran during the fade and is kept: 0.05 + 0.05 = 0.1 s. Starting again from
    // 0 here would make the motion jump when the fade ends.
    EXPECT_NEAR(animator->getStateTime(), 0.1f, 1e-5f);
    EXPECT_EQ(renderer->clipIndex, 1);
    EXPECT_EQ(renderer->currentClip, renderer->clips[1]);
    EXPECT_EQ(renderer->fadeClip, nullptr);
    EXPECT_NEAR(renderer->time, 0.1f, 1e-5f);
}

TEST_F(AnimatorFixture, AnyStateTransitionToCurrentStateRestartsEveryStep)
{
    // The target is already current, so the 0.25 s duration starts no fade; the state just
    // restarts for as long as the condition holds.
    animator->transitions
        = {{-1, 0, 0.25f, false, 0.0f, true, {condition("grounded", AnimatorConditionOp::IfTrue)}}};
    run(4);
    EXPECT_NEAR(animator->getStateTime(), 0.2f, 1e-5f);
    animator->setParameterBool("grounded", true);
    for (int i = 0; i < 3; ++i) {
        run(1);
        // Exactly zero, because the restart comes after the step's time has been added; otherwise
        // one step would show here.
        EXPECT_EQ(animator->getStateTime(), 0.0f);
        EXPECT_FALSE(animator->isCrossFading());
    }
}

TEST_F(AnimatorFixture, TriggerStaysSetForAllStepsOfOneUpdateOnly)
{
    // Three steps fit into one update. The first takes 0 to 1 and the second 1 to 2, so clearing
    // the trigger after its first use would leave the state at 1.
    Time::s_FixedDeltaTime = kAnimationStep / 3.0f;
    animator->transitions
        = {{0, 1, 0.0f, false, 0.0f, true, {condition("jump", AnimatorConditionOp::IfTrue)}},
            {1, 2, 0.0f, false, 0.0f, true, {condition("jump", AnimatorConditionOp::IfTrue)}}};
    animator->setTrigger("jump");
    run(1);
    EXPECT_EQ(animator->stateIndex, 2); // two steps of the same update both saw it
    // The flag reads as 0 or 1, so the fallback of -1 tells a cleared trigger from a missing one.
    EXPECT_EQ(animator->GetParameterFloat("jump", -1.0f), 0.0f);

    // Without a skeleton nothing runs and the trigger survives.
    animator->setTrigger("jump");
    renderer->setSkeleton(nullptr);
    run(1);
    EXPECT_EQ(animator->GetParameterFloat("jump", -1.0f), 1.0f);
}

TEST_F(AnimatorFixture, FrameDeltaIsClampedAndStepsAreBounded)
{
    Time::s_FixedDeltaTime = 1.0f / 60.0f;
    run(1, 0.0f);
    EXPECT_TRUE(animator->hasPose()); // a zero-length step made a pose
    EXPECT_EQ(animator->getStateTime(), 0.0f);

    // The 0.2 s frame is cut to 0.05 s before any steps are counted.
    run(1, 0.2f);
    EXPECT_FLOAT_EQ(animator->getSmoothedDeltaTime(), 0.05f);
    // 0.05 s of 1/60 s steps: three, or two when rounding leaves a sliver behind.
    EXPECT_GE(animator->getStateTime(), 2.0f / 60.0f - 1e-5f);
    EXPECT_LE(animator->getStateTime(), 3.0f / 60.0f + 1e-5f);
    // Repeated long frames must not build up a backlog: the time left over stays within five
    // steps.
    for (int i = 0; i < 20; ++i) {
        run(1, 1.0f);
        EXPECT_LE(animator->getStepAccumulator(), 5.0f / 60.0f + 1e-6f);
    }

    // A tiny fixed step caps at five steps per frame.
    Time::s_FixedDeltaTime = 0.001f;
    // The comparison needs a stretch without a loop wrap. About 1.05 s has been played by now, so
    // the 1 s Idle is just past its wrap and far from the next one.
    const float before = animator->getStateTime();
    // 0.05 s would need 50 steps of 0.001 s, but only five run, which moves the state by about
    // 0.005 s. The lower bound leaves room for one step fewer.
    run(1, 0.05f);
    EXPECT_GE(animator->getStateTime(), before + 0.004f - 1e-5f);
    EXPECT_LE(animator->getStateTime(), before + 0.005f + 1e-5f);
}

TEST_F(AnimatorFixture, NonLoopingStateHoldsAtItsEndAndStoppedRendererHoldsTime)
{
    animator->setCurrentStateIndex(2, 0.0f, true);
    // 0.75 s of updates against a 0.5 s clip, so the time has to stop at the end instead of
    // wrapping to 0.25.
    run(15);
    EXPECT_FLOAT_EQ(animator->getStateTime(), 0.5f);
    // A stopped renderer also stops the state clock, so the newly chosen state stays at 0.
    renderer->playing = false;
    animator->setCurrentStateIndex(0, 0.0f, true);
    run(3);
    EXPECT_EQ(animator->getStateTime(), 0.0f);
}

TEST(AnimatorConditions, ComparisonsReadTheFieldOfTheParameterType)
{
    using Op = AnimatorConditionOp;
    using Type = AnimatorParameterType;
    // The parameter's values are listed as float, int, bool and trigger flag. Several rows put a
    // misleading value in a field that must not be read, such as the float 10 beside the int 1.
    struct Case {
        const char* name;
        AnimatorParameter parameter;
        AnimatorCondition condition;
        bool holds;
    };
    // Which field counts depends on type and operator: a trigger compares its flag for Greater but
    // its float for Equal. Float equality has a tolerance, so 1.00005 equals 1 (off by 0.00005)
    // and 1.001 does not.
    const std::vector<Case> cases = {
        {"bool Greater false threshold, bool true", {"p", Type::Bool, 0, 0, true, false},
            condition("p", Op::Greater, 0, 0, false), true},
        {"bool Greater false threshold, bool false", {"p", Type::Bool, 5, 5, false, false},
            condition("p", Op::Greater, 0, 0, false), false},
        {"int reads the int, not the float", {"p", Type::Int, 10.0f, 1, false, false},
            condition("p", Op::Greater, 0, 2), false},
        {"int LessEqual", {"p", Type::Int, 0, 2, false, false}, condition("p", Op::LessEqual, 0, 2), true},
        {"float Equal within 1e-4", {"p", Type::Float, 1.00005f, 0, false, false},
            condition("p", Op::Equal, 1.0f), true},
        {"float Equal beyond 1e-4", {"p", Type::Float, 1.001f, 0, false, false},
            condition("p", Op::Equal, 1.0f), false},
        {"float NotEqual", {"p", Type::Float, 1.001f, 0, false, false}, condition("p", Op::NotEqual, 1.0f),
            true},
        {"float Less", {"p", Type::Float, -1.0f, 0, false, false}, condition("p", Op::Less, 0.0f), true},
        {"float GreaterEqual at threshold", {"p", Type::Float, 0.5f, 0, false, false},
            condition("p", Op::GreaterEqual, 0.5f), true},
        {"IfTrue reads the trigger flag of a trigger", {"p", Type::Trigger, 0, 0, true, false},
            condition("p", Op::IfTrue), false},
        {"IfFalse on a bool", {"p", Type::Bool, 0, 0, false, true}, condition("p", Op::IfFalse), true},
        {"trigger Greater compares its flag", {"p", Type::Trigger, 0, 0, false, true},
            condition("p", Op::Greater, 0, 0, false), true},
        {"trigger Equal compares the float", {"p", Type::Trigger, 2.0f, 0, false, true},
            condition("p", Op::Equal, 2.0f), true},
        {"bool Equal", {"p", Type::Bool, 0, 0, true, false}, condition("p", Op::Equal, 0, 0, true), true},
        {"unknown operator holds", {"p", Type::Float, 0, 0, false, false},
            condition("p", static_cast<Op>(42)), true},
        {"missing parameter blocks", {"q", Type::Bool, 0, 0, true, false}, condition("p", Op::IfTrue), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Animator a;
        a.parameters = {c.parameter};
        AnimatorTransition t;
        t.conditions = {c.condition};
        EXPECT_EQ(a.CheckTransition(t, 0.0f), c.holds);
    }

    // With no conditions the exit time alone decides, and reaching it exactly is enough.
    Animator a;
    AnimatorTransition exit;
    exit.hasExitTime = true;
    exit.exitTime = 0.9f;
    EXPECT_FALSE(a.CheckTransition(exit, 0.89f));
    EXPECT_TRUE(a.CheckTransition(exit, 0.9f));
}

TEST(AnimatorParameters, SettersWriteOneFieldAndCheckTypes)
{
    Animator a;
    // The name "n" appears twice with different types, to show that lookups by name stop at the
    // first entry.
    a.parameters
        = {{"n", AnimatorParameterType::Int, 0.0f, 4, false, false}, {"b", AnimatorParameterType::Bool},
            {"t", AnimatorParameterType::Trigger}, {"n", AnimatorParameterType::Float}};
    // The setter writes the float field even though this parameter is an Int, and still reports
    // success. The getter goes by type, so it keeps returning the int 4.
    EXPECT_TRUE(a.setParameterFloat("n", 2.5f));
    EXPECT_EQ(a.parameters[0].floatValue, 2.5f);
    EXPECT_EQ(a.parameters[3].floatValue, 0.0f); // first match wins
    EXPECT_EQ(a.GetParameterFloat("n", -1.0f), 4.0f); // an Int reads its int
    EXPECT_FALSE(a.setParameterBool("missing", true));
    EXPECT_EQ(a.GetParameterFloat("missing", -1.0f), -1.0f);

    // Access by index requires the given type to match the stored one. Entry 1 is a Bool, so the
    // call fails and writes neither flag.
    EXPECT_FALSE(a.setParameterValue(1, AnimatorParameterType::Trigger, 0, 0, true));
    EXPECT_FALSE(a.parameters[1].triggerSet);
    EXPECT_FALSE(a.parameters[1].boolValue);
    // An index past the end is refused in the same way.
    EXPECT_FALSE(a.setParameterValue(9, AnimatorParameterType::Bool, 0, 0, true));
    EXPECT_TRUE(a.setParameterValue(2, AnimatorParameterType::Trigger, 0, 0, true));
    EXPECT_EQ(a.GetParameterFloat("t", 0.0f), 1.0f);
    a.ResetTriggers();
    EXPECT_FALSE(a.parameters[2].triggerSet);
}

TEST(AnimatorStates, CurrentStateCallsAndDefinitionEdits)
{
    Animator a;
    a.setStates({{"A", 0}, {"B", 1}, {"C", 2}});
    EXPECT_EQ(a.stateIndex, 0);
    // A negative default is stored as 0, which the -1 argument below then picks up.
    a.setDefaultBlendDuration(-1.0f);
    EXPECT_EQ(a.blendDuration, 0.0f);

    EXPECT_TRUE(a.setCurrentStateIndex(1, -1.0f, true)); // falls back to a zero default: at once
    EXPECT_EQ(a.stateIndex, 1);
    EXPECT_FALSE(a.isCrossFading());
    // An index one past the end or an unknown name returns false.
    EXPECT_FALSE(a.setCurrentStateIndex(3, 0.0f, true));
    EXPECT_FALSE(a.setCurrentStateByName("D", 0.0f, true));

    // Choosing a state through these setters makes it current immediately, so during the fade both
    // the current and the next index are 2. ApplyState with a last argument of false, below, keeps
    // the source current until the fade ends.
    EXPECT_TRUE(a.setCurrentStateByName("C", 0.3f, true));
    EXPECT_EQ(a.stateIndex, 2); // current at once, fading in
    EXPECT_EQ(a.getNextStateIndex(), 2);
    EXPECT_FLOAT_EQ(a.getCrossFadeDuration(), 0.3f);

    // A switch at once ends a running blend, so its completion cannot take the state back.
    EXPECT_TRUE(a.ApplyState(0, 0.5f, false));
    EXPECT_EQ(a.stateIndex, 2);
    EXPECT_EQ(a.getNextStateIndex(), 0);
    EXPECT_TRUE(a.ApplyState(1, 0.0f, false));
    EXPECT_EQ(a.stateIndex, 1);
    EXPECT_FALSE(a.isCrossFading());
    EXPECT_EQ(a.getNextStateIndex(), -1);

    // The revision tells users of the definition that it changed, so replacing the states has to
    // raise it.
    const uint64_t revision = a.definitionRevision;
    // State 1 was current and no longer exists, so the index falls back to 0; with no states at
    // all it becomes -1.
    a.setStates({{"A", 0}});
    EXPECT_GT(a.definitionRevision, revision);
    EXPECT_EQ(a.stateIndex, 0);
    a.setStates({});
    EXPECT_EQ(a.stateIndex, -1);

    AnimatorTransition anyToY;
    anyToY.to = 1;
    // Takes the values as given: the index 5 exceeds the two states and the negative blend
    // duration is kept, unlike in setDefaultBlendDuration. An index out of range is put right by a
    // later update.
    a.replaceDefinition({{"X", 0}, {"Y", 1}}, {{"p"}}, {anyToY}, {}, 5, -2.0f, true, true, false, true);
    EXPECT_EQ(a.stateIndex, 5); // stored unchecked
    EXPECT_EQ(a.getNextStateIndex(), -1);
    EXPECT_FALSE(a.isCrossFading());
    EXPECT_EQ(a.blendDuration, -2.0f);
    EXPECT_TRUE(a.autoPlay);
    EXPECT_TRUE(a.rootMotion.enabled);
    EXPECT_FALSE(a.rootMotion.applyPosition);
    EXPECT_TRUE(a.rootMotion.applyRotation);
    EXPECT_TRUE(a.eventTracks.empty());
    EXPECT_EQ(a.transitions.size(), 1u);
}

TEST_F(AnimatorFixture, OutOfRangeStateIsRepairedAndVanishedFadeTargetIsDropped)
{
    // Written directly, past the checks in the setters, so the update itself has to bring the
    // index back into range.
    animator->stateIndex = 9;
    run(1);
    EXPECT_EQ(animator->stateIndex, 0);

    // State 2 becomes both the current state and the fade target, so the shorter list below
    // invalidates both at once.
    animator->setCurrentStateIndex(2, 0.5f, true);
    animator->transitions = {{-1, 1, 0.0f, false, 0.0f, true, {}}};
    animator->setStates({{"Idle", 0}, {"Run", 1}}); // the fade target is gone
    run(1);
    EXPECT_FALSE(animator->isCrossFading());
    EXPECT_EQ(animator->stateIndex, 1); // transitions run again
}

TEST(AnimatorBlendTree, OneDimensionalPositionsBetweenSortedThresholds)
{
    Animator a;
    a.parameters = {{"speed", AnimatorParameterType::Float}};
    // Sorted by threshold the motions are clip 4 at 0, clip 5 at 1 and clip 6 at 3; the list order
    // differs on purpose.
    a.blendTrees = {{"Move", AnimatorBlendTree::Blend1D, "speed", {{5, 1.0f}, {4, 0.0f}, {6, 3.0f}}},
        {"Empty", AnimatorBlendTree::Blend1D, "speed", {}}};
    const AnimatorState tree {"Move", -1, 1.0f, true, AnimatorState::BlendTreeState, 0};
    struct Case {
        float parameter;
        int32_t clipA;
        int32_t clipB;
        float weight;
    };
    // For 2 the pair is 5 and 6 with weight (2 - 1) / (3 - 1) = 0.5. Below the range the first
    // clip stands alone with no second; above it the last pair is kept at weight 1. A value right
    // on a middle threshold belongs to the lower pair, so 1 gives 4 and 5 at weight 1.
    const std::vector<Case> cases = {{0.25f, 4, 5, 0.25f}, {-1.0f, 4, -1, 0.0f}, {2.0f, 5, 6, 0.5f},
        {7.0f, 5, 6, 1.0f}, {1.0f, 4, 5, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameter);
        a.setParameterFloat("speed", c.parameter);
        const AnimatorBlendSample s = a.ResolveBlendTreeSample(tree);
        EXPECT_EQ(s.clipA, c.clipA);
        EXPECT_EQ(s.clipB, c.clipB);
        EXPECT_FLOAT_EQ(s.weight, c.weight);
    }
    // An empty tree and a tree index out of range both resolve to no clip.
    EXPECT_EQ(a.ResolveBlendTreeSample({"E", -1, 1.0f, true, AnimatorState::BlendTreeState, 1}).clipA, -1);
    EXPECT_EQ(a.ResolveBlendTreeSample({"E", -1, 1.0f, true, AnimatorState::BlendTreeState, 7}).clipA, -1);

    // Positions match the clip indices used by the tree: 4 lasts 1 s, 5 lasts 2.5 s and 6 is null.
    const std::vector<std::shared_ptr<AnimationClip>> clips
        = {nullptr, nullptr, nullptr, nullptr, makeClip("a", 1.0f), makeClip("b", 2.5f), nullptr};
    // Depends on the last case above, which left speed at 1, so the sample is clips 4 and 5 at
    // weight 1.
    EXPECT_FLOAT_EQ(a.ResolveStateDuration(tree, clips), 2.5f);
    EXPECT_FLOAT_EQ(a.ResolveStateDuration({"c", 5}, clips), 2.5f);
    // A null clip or a negative index has length 0, so code dividing by the duration must allow
    // for that.
    EXPECT_EQ(a.ResolveStateDuration({"c", 6}, clips), 0.0f);
    EXPECT_EQ(a.ResolveStateDuration({"c", -1}, clips), 0.0f);
}

TEST_F(AnimatorFixture, MarkersFireOnceInOrderAcrossLoopWraps)
{
    // Two full loops fire all three markers twice; the remaining 0.45 s reaches "a" at 0.1 but not
    // "b" at 0.5.
    renderer->clips[0]->events = {marker(0.1f, "a"), marker(0.5f, "b"), marker(0.9f, "c")};
    run(49); // 2.45 s of a 1 s loop
    EXPECT_EQ(pendingNames(), (std::vector<std::string> {"a", "b", "c", "a", "b", "c", "a"}));

    // The same through the journal, with an override track replacing the clip's markers.
    ASSERT_TRUE(animator->setEventTrack(0, {marker(0.02f, "x"), marker(0.5f, "y"), marker(0.97f, "z")}));
    // Once the stream is open, events go to the journal and the pending list stays empty, as
    // checked at the end.
    ASSERT_TRUE(animator->openEventStream());
    // The first part left Idle at 0.45 s. Restarting it makes 40 steps cover exactly two loops,
    // hence six events.
    animator->setCurrentStateIndex(0, 0.0f, true);
    run(40);
    const AnimationEventJournal& journal = *animator->getEventJournal();
    std::vector<std::string> names;
    for (size_t i = 0; i < journal.getCount(); ++i) {
        const AnimationEventJournalEntry& e = journal.entryAt(i);
        // Sequence numbers start at 1 and have no gaps, so a reader can tell from them whether it
        // missed an entry.
        EXPECT_EQ(e.sequence, i + 1);
        EXPECT_EQ(e.clipIndex, 0);
        EXPECT_EQ(e.stateIndex, 0);
        std::string name, type, tag, payload;
        journal.readStrings(e, name, type, tag, payload);
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string> {"x", "y", "z", "x", "y", "z"}));
    EXPECT_TRUE(animator->getPendingEvents().empty());
}

TEST_F(AnimatorFixture, WrapStepFiresMarkersOnBothSidesOnly)
{
    // One marker lies on each side of the wrap and one far from it. Treating the wrap as a plain
    // range from 0.05 to 0.95 would fire "middle" and miss the other two.
    renderer->clips[0]->events = {marker(0.02f, "early"), marker(0.5f, "middle"), marker(0.97f, "late")};
    run(19); // 0.95 s
    // Discards what fired during the first 0.95 s, so only the two steps around the wrap are
    // compared.
    animator->takePendingEvents();
    run(2); // 1.0 s, then 0.05 s
    EXPECT_EQ(pendingNames(), (std::vector<std::string> {"late", "early"}));
}

TEST_F(AnimatorFixture, JournalSkipsMarkersWhenPausedOrSpanningAWholeLoop)
{
    renderer->clips[2]->events = {marker(0.1f, "m")};
    animator->setCurrentStateIndex(2, 0.0f, true);
    ASSERT_TRUE(animator->openEventStream());
    renderer->playing = false;
    run(5);
    // The sequence also advances for entries the journal refuses, so 0 shows that no marker was
    // even offered to it.
    EXPECT_EQ(animator->getEventJournal()->getSequence(), 0u);

    renderer->playing = true;
    // Jump normally holds at its end; it has to loop for one step to pass a whole cycle.
    animator->states[2].loop = true;
    renderer->speed = 12.0f; // 0.6 s of a 0.5 s loop per step
    run(3);
    EXPECT_EQ(animator->getEventJournal()->getSequence(), 0u);
}

TEST(AnimatorEventTracks, RejectedTracksLeaveTheOldOverride)
{
    // The rejected tracks, in order: too many markers, an empty name, falling times, a negative
    // time, a volume out of range, a minimum pitch above the maximum, and a name that is too long.
    std::vector<AnimationEvent> tooMany(1025, marker(0.0f, "m"));
    AnimationEvent loud = marker(0.1f, "loud");
    loud.volume = 17.0f;
    AnimationEvent pitch = marker(0.1f, "p");
    pitch.pitchMin = 2.0f;
    pitch.pitchMax = 1.0f;
    const std::vector<std::vector<AnimationEvent>> rejected
        = {tooMany, {marker(0.1f, "")}, {marker(0.5f, "b"), marker(0.2f, "a")}, {marker(-1.0f, "neg")},
            {loud}, {pitch}, {marker(0.1f, std::string(161, 'n'))}};
    Animator a;
    ASSERT_TRUE(a.setEventTrack(2, {marker(0.3f, "keep")}));
    ASSERT_TRUE(a.openEventStream());
    for (size_t i = 0; i < rejected.size(); ++i) {
        SCOPED_TRACE(i);
        const uint64_t revision = a.definitionRevision;
        // A track is checked as a whole before anything is stored, so a refusal changes neither
        // the override nor the revision.
        EXPECT_FALSE(a.setEventTrack(2, rejected[i]));
        EXPECT_EQ(a.definitionRevision, revision);
        ASSERT_EQ(a.eventTracks.at(2).size(), 1u);
        EXPECT_EQ(a.eventTracks.at(2)[0].name, "keep");
    }
    EXPECT_FALSE(a.setEventTrack(-1, {}));
    // Returns whether there was an override to remove: clip 3 has none, clip 2 does.
    EXPECT_FALSE(a.restoreEventTrack(3));
    EXPECT_TRUE(a.restoreEventTrack(2));
    EXPECT_TRUE(a.eventTracks.empty());
}

TEST(AnimationEventJournal, RingEvictsRefusesAndResets)
{
    AnimationEventJournal journal;
    // The ring holds 128 entries, so the 129th pushes out the first. entryAt(0) is the oldest one
    // left, with sequence 2 and time 1.
    for (int i = 0; i < 129; ++i)
        journal.append(marker(float(i), "e" + std::to_string(i)), 1, 2);
    EXPECT_EQ(journal.getCount(), 128u);
    EXPECT_EQ(journal.entryAt(0).sequence, 2u);
    EXPECT_EQ(journal.entryAt(0).time, 1.0f);

    // An entry with too much text is refused but still uses up a number: the sequence moves to 130
    // while the newest stored entry stays 129. The NaN time below is handled likewise.
    AnimationEvent big = marker(0.0f, std::string(2500, 'n'));
    big.payload = std::string(2500, 'p');
    journal.append(big, 1, 2);
    EXPECT_EQ(journal.getSequence(), 130u);
    EXPECT_EQ(journal.getCount(), 128u);
    EXPECT_EQ(journal.entryAt(127).sequence, 129u);

    AnimationEvent bad = marker(std::nanf(""), "nan");
    journal.append(bad, 1, 2);
    EXPECT_EQ(journal.getSequence(), 131u);
    EXPECT_EQ(journal.getCount(), 128u);

    // Large entries force text eviction and wrap the text ring.
    AnimationEvent large = marker(0.5f, std::string(1000, 'a'));
    large.eventType = "audio";
    large.eventTag = "tag";
    large.payload = std::string(3000, 'z');
    large.spatial = false;
    for (int i = 0; i < 40; ++i) {
        // The changing first letter identifies the entry; the last one, i = 39, starts with 'A' +
        // 13, which is 'N'.
        large.name[0] = char('A' + i % 26);
        journal.append(large, 3, 4);
        EXPECT_LE(journal.getTextInUse(), AnimationEventJournal::TextCapacity);
    }
    const AnimationEventJournalEntry& last = journal.entryAt(size_t(journal.getCount() - 1));
    // The strings take 1000 + 5 + 3 + 3000 = 4008 bytes plus one extra byte each, which gives
    // 4012. The type therefore starts at 1001, right after the name and its extra byte.
    EXPECT_EQ(last.textSize, 4012u);
    EXPECT_EQ(last.eventTypeOffset, 1001u);
    EXPECT_EQ(last.spatial, 0);
    std::string name, type, tag, payload;
    journal.readStrings(last, name, type, tag, payload);
    EXPECT_EQ(name[0], char('A' + 39 % 26));
    EXPECT_EQ(name.size(), 1000u);
    EXPECT_EQ(type, "audio");
    EXPECT_EQ(tag, "tag");
    EXPECT_EQ(payload, large.payload);
    // Holds only once the small entries from the start are all evicted, and shows that their text
    // was released with them.
    EXPECT_EQ(journal.getTextInUse(), journal.getCount() * 4012u);

    // At the highest sequence there is no next number, so the append is dropped instead of
    // wrapping round to 0.
    journal.setSequenceForTesting(~uint64_t(0));
    const uint64_t count = journal.getCount();
    journal.append(marker(0.0f, "late"), 0, 0);
    EXPECT_EQ(journal.getCount(), count);

    // Starts numbering afresh too, which makes the journal usable again after the sequence has run
    // out.
    journal.reset();
    EXPECT_EQ(journal.getCount(), 0u);
    EXPECT_EQ(journal.getSequence(), 0u);
    EXPECT_EQ(journal.getTextPosition(), 0u);
}

TEST_F(AnimatorFixture, DefinitionChangesResetAnOpenJournal)
{
    renderer->clips[0]->events = {marker(0.1f, "a")};
    EXPECT_TRUE(animator->openEventStream());
    // Three steps reach 0.15 s, clear of the marker at 0.1 s, so rounding cannot decide whether it
    // fired.
    run(3);
    ASSERT_EQ(animator->getEventJournal()->getSequence(), 1u);
    const uint64_t revision = animator->definitionRevision;
    // The reset takes effect in this call, without waiting for an update, and the stream remains
    // open.
    animator->invalidateDefinition();
    EXPECT_NE(animator->definitionRevision, revision);
    EXPECT_EQ(animator->getEventJournal()->getSequence(), 0u);
    EXPECT_EQ(animator->getEventJournal()->getCount(), 0u);
}

TEST(AnimatorDrivenRenderers, OwnRendererElseSubtreeStoppingAtOtherAnimators)
{
    // The tree is Root over A and B, with D below A and C below B.
    Entity root("Root"), a("A"), b("B"), c("C"), d("D");
    a.getTransform()->setParent(root.getTransform());
    b.getTransform()->setParent(root.getTransform());
    c.getTransform()->setParent(b.getTransform());
    d.getTransform()->setParent(a.getTransform());
    auto* animator = root.addComponent<Animator>();
    auto* ra = a.addComponent<SkinnedMeshRenderer>();
    auto* rd = d.addComponent<SkinnedMeshRenderer>();
    // B has its own Animator, so the search from Root stops there and leaves out C's renderer.
    b.addComponent<Animator>();
    c.addComponent<SkinnedMeshRenderer>();

    std::vector<SkinnedMeshRenderer*> found;
    // The return value is the first renderer found; the list holds all driven ones, with a parent
    // before its child.
    EXPECT_EQ(animator->ResolveSkinnedWithTargets(found), ra);
    EXPECT_EQ(found, (std::vector<SkinnedMeshRenderer*> {ra, rd}));

    auto* own = root.addComponent<SkinnedMeshRenderer>();
    // A renderer on the animator's own entity replaces the whole subtree. The list is refilled,
    // not appended to, so one entry remains.
    EXPECT_EQ(animator->ResolveSkinnedWithTargets(found), own);
    EXPECT_EQ(found.size(), 1u);

    Animator detached;
    // An animator without an entity finds nothing and must still clear the list left over from the
    // earlier call.
    EXPECT_EQ(detached.ResolveSkinnedWithTargets(found), nullptr);
    EXPECT_TRUE(found.empty());
}

TEST_F(AnimatorFixture, OnCreateMarksRenderersDrivenAndAutoPlays)
{
    renderer->playing = false;
    animator->autoPlay = true;
    // Called by hand so that it sees the stopped renderer and the autoPlay flag set just above.
    animator->OnCreate();
    EXPECT_TRUE(renderer->drivenByAnimator);
    EXPECT_TRUE(renderer->playing);
}

} // namespace
