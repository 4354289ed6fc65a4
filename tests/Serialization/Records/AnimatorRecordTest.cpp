/*
 * Checks how an Animator component is written to JSON records and read back. A helper fills an
 * animator with a state machine, root motion and event tracks, and the fixture's read() applies
 * one record to an entity and hands back its animator. State machine data is read leniently, with
 * defaults, dropped entries and clamped values, while event tracks raise an exception on bad
 * input. The last tests load a whole scene whose integer keys hold booleans, and call
 * setEventTrack directly to find its limits on marker count and text.
 */
#include "Serialization/Records/AnimatorRecord.h"
#include "Scene/Entity.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/Records/SkinnedMeshRecords.h"
#include "Support/SceneRoundTrip.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

// Fields other than time and name keep their AnimationEvent defaults, so a marker made here is
// valid as long as the name is not empty.
AnimationEvent marker(float time, const std::string& name)
{
    AnimationEvent e;
    e.time = time;
    e.name = name;
    return e;
}

// Many values differ from the defaults, such as a blend duration of 0.4 against 0.25, so a field
// lost on the way shows up as a change. A failing ASSERT leaves this helper but not the test that
// called it.
void buildStateMachine(Animator& a)
{
    a.parameters = {{"speed", AnimatorParameterType::Float, 0.5f, 2, true},
        {"jump", AnimatorParameterType::Trigger, 0.0f, 0, false}};
    a.blendTrees = {{"Locomotion", AnimatorBlendTree::Blend1D, "speed", {{0, 0.0f}, {2, 1.5f}}}};
    // State 0 plays clip 0 and has no blend tree (-1). State 1 has no clip (-1) and points at
    // blend tree 0, the one entry of blendTrees.
    a.setStates({{"Idle", 0, 1.0f, true, AnimatorState::ClipState, -1},
        {"Move", -1, 1.25f, false, AnimatorState::BlendTreeState, 0}});
    a.transitions = {{0, 1, 0.1f, true, 0.75f, false,
        {{"speed", AnimatorConditionOp::GreaterEqual, 0.2f, 3, true},
            {"jump", AnimatorConditionOp::NotEqual, 0.0f, 0, false}}}};
    // Comes after setStates because index 1 has to name one of the two states. It also differs
    // from 0, the index that reading a list of states picks by itself, so the round trip shows
    // that the stored index was applied.
    a.setCurrentStateIndex(1, 0.0f, true);
    a.autoPlay = true;
    a.setDefaultBlendDuration(0.4f);
    a.rootMotion = {true, false, true};
    AnimationEvent step = marker(0.25f, "step");
    step.eventType = "audio";
    step.payload = "Sounds/step.wav";
    step.volume = 0.5f;
    step.spatial = false;
    ASSERT_TRUE(a.setEventTrack(3, {step, marker(0.5f, "land")}));
    ASSERT_TRUE(a.setEventTrack(1, {}));
}

class AnimatorRecordTest : public ::testing::Test {
protected:
    // Without an entity each call creates a new one, so earlier reads cannot influence the result.
    // Passing one shows what a record does to an animator that already holds data. The dereference
    // at the end relies on the component being there after the record is applied.
    Animator& read(const json& record, Entity* entity = nullptr)
    {
        if (!entity)
            entity = scene.createEntity("Read");
        ApplyAnimatorRecord(*entity, {{"Animator", record}});
        return *entity->getComponent<Animator>();
    }

    Scene scene {"Animator"};
};

TEST_F(AnimatorRecordTest, StateMachineRoundTrips)
{
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "MessagePack" : "JSON");
        Scene source("Source");
        Animator& original = *source.createEntity("Rig")->addComponent<Animator>();
        buildStateMachine(original);
        Scene target("Target");
        ASSERT_TRUE(roundTripScene(source, target, binary));
        const Animator* a = target.findEntityByName("Rig")->getComponent<Animator>();
        ASSERT_NE(a, nullptr);
        // Written again, the read animator gives the same record.
        json first = json::object();
        json second = json::object();
        WriteAnimatorRecord(*source.findEntityByName("Rig"), first);
        WriteAnimatorRecord(*target.findEntityByName("Rig"), second);
        // Comparing records covers fields that have no check of their own below. It cannot reveal
        // something the writer leaves out on both sides; the direct checks on the component can.
        EXPECT_EQ(first, second);
        EXPECT_EQ(a->stateIndex, 1);
        EXPECT_EQ(a->states[1].type, AnimatorState::BlendTreeState);
        EXPECT_EQ(a->parameters[1].type, AnimatorParameterType::Trigger);
        EXPECT_EQ(a->transitions[0].conditions[1].op, AnimatorConditionOp::NotEqual);
        EXPECT_EQ(a->eventTracks.at(3)[0].payload, "Sounds/step.wav");
        EXPECT_TRUE(a->eventTracks.at(1).empty());
        EXPECT_EQ(a->blendDuration, 0.4f);
        EXPECT_TRUE(a->rootMotion.enabled && a->rootMotion.applyRotation && !a->rootMotion.applyPosition);
    }
}

TEST_F(AnimatorRecordTest, NewAnimatorWritesStateAndSwitchesOnly)
{
    Entity* entity = scene.createEntity("Rig");
    entity->addComponent<Animator>();
    json components = json::object();
    WriteAnimatorRecord(*entity, components);
    // Whole objects are compared, so an extra key, such as an empty list of states, fails the test
    // just as a missing one does.
    EXPECT_EQ(
        components["Animator"], json::parse(R"({"stateIndex": -1, "blendDuration": 0.25, "autoPlay": false,
            "rootMotion": {"enabled": false, "applyPosition": true, "applyRotation": false}})"));
}

TEST_F(AnimatorRecordTest, LenientStateMachineReading)
{
    struct Case {
        const char* name;
        const char* record;
        std::function<void(const Animator&)> check;
    };
    // The checks are lambdas, so a failing ASSERT inside one ends that check alone and the loop
    // goes on with the next case.
    const Case cases[] = {
        {"negative blend duration", R"({"blendDuration": -1})",
            [](const Animator& a) { EXPECT_EQ(a.blendDuration, 0.0f); }},
        {"parameter names and types", R"({"parameters": [{"name": "a", "type": "trigger"}, {"type": "Int"},
            {"name": "b", "type": "Bool", "float": true}]})",
            [](const Animator& a) {
                // Three entries give two parameters, as the one without a name is dropped. Type
                // names are case-sensitive: "trigger" is not recognised and falls back to Float.
                // The boolean under "float" becomes 1.0.
                ASSERT_EQ(a.parameters.size(), 2u);
                EXPECT_EQ(a.parameters[0].type, AnimatorParameterType::Float);
                EXPECT_EQ(a.parameters[1].type, AnimatorParameterType::Bool);
                EXPECT_EQ(a.parameters[1].floatValue, 1.0f);
            }},
        {"empty state and any blend tree kind", R"({"states": [{}], "blendTrees": [{"type": "Blend2D"}]})",
            [](const Animator& a) {
                ASSERT_EQ(a.states.size(), 1u);
                EXPECT_EQ(a.states[0].type, AnimatorState::ClipState);
                EXPECT_EQ(a.states[0].clipIndex, -1);
                EXPECT_EQ(a.states[0].speed, 1.0f);
                EXPECT_TRUE(a.states[0].loop);
                // The record has no stateIndex. Reading a non-empty list of states selects state
                // 0, whereas a new animator has -1.
                EXPECT_EQ(a.stateIndex, 0);
                EXPECT_EQ(a.blendTrees[0].type, AnimatorBlendTree::Blend1D);
            }},
        {"transition defaults and conditions",
            R"({"transitions": [{"conditions": [{}, {"parameter": "speed", "op": "Unknown"}]}]})",
            [](const Animator& a) {
                const AnimatorTransition& t = a.transitions.at(0);
                EXPECT_EQ(t.from, -1);
                EXPECT_EQ(t.to, -1);
                EXPECT_EQ(t.duration, 0.25f);
                EXPECT_FALSE(t.hasExitTime);
                EXPECT_EQ(t.exitTime, 0.9f);
                EXPECT_TRUE(t.fixedDuration);
                // The empty condition names no parameter and is dropped. The other one survives,
                // with IfTrue in place of its unknown operator.
                ASSERT_EQ(t.conditions.size(), 1u);
                EXPECT_EQ(t.conditions[0].op, AnimatorConditionOp::IfTrue);
            }},
        {"an out-of-range state index keeps what the states chose",
            R"({"states": [{}, {}], "stateIndex": 2})",
            [](const Animator& a) { EXPECT_EQ(a.stateIndex, 0); }},
        {"a valid state index applies", R"({"states": [{}, {}], "stateIndex": 1})",
            [](const Animator& a) {
                EXPECT_EQ(a.stateIndex, 1);
                EXPECT_FALSE(a.isCrossFading());
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(read(json::parse(c.record)));
    }

    // An empty list empties; an absent one keeps.
    Entity* entity = scene.createEntity("Keep");
    buildStateMachine(*entity->addComponent<Animator>());
    EXPECT_EQ(read(json::object(), entity).parameters.size(), 2u);
    EXPECT_TRUE(read({{"parameters", json::array()}}, entity).parameters.empty());
}

TEST_F(AnimatorRecordTest, EventTracksAreCheckedStrictly)
{
    const json good = SerializeAnimationEvent(marker(0.1f, "hit"));
    json tooMany = json::array();
    // The clips run from 0 to 256 without a repeat, so the count of 257 is what makes this list
    // invalid.
    for (int i = 0; i < 257; ++i)
        tooMany.push_back({{"clip", i}, {"markers", json::array()}});
    json longTrack = json::array();
    for (int i = 0; i < 1025; ++i)
        longTrack.push_back(good);
    json pitchZero = good;
    pitchZero["pitchMin"] = 0;

    struct Case {
        const char* name;
        json tracks;
        std::string message;
    };
    // The expected message depends on what is wrong: "tracks" for the list as a whole, "track" for
    // the shape of one entry or a repeated clip, and "markers" for the content, which includes a
    // negative clip.
    const Case cases[] = {
        {"not an array", json::object(), "Invalid Animator event tracks"},
        {"257 tracks", tooMany, "Invalid Animator event tracks"},
        {"a clip twice",
            {{{"clip", 3}, {"markers", json::array()}}, {{"clip", 3}, {"markers", json::array()}}},
            "Invalid Animator event track"},
        {"markers not an array", {{{"clip", 3}, {"markers", 1}}}, "Invalid Animator event track"},
        {"1025 markers", {{{"clip", 3}, {"markers", longTrack}}}, "Invalid Animator event track"},
        {"a nameless marker", {{{"clip", 3}, {"markers", {{{"time", 0}, {"name", ""}}}}}},
            "Invalid Animator event markers"},
        {"pitchMin 0", {{{"clip", 3}, {"markers", {pitchZero}}}}, "Invalid Animator event markers"},
        {"markers out of order",
            {{{"clip", 3}, {"markers", {{{"time", 1}, {"name", "a"}}, {{"time", 0.5}, {"name", "b"}}}}}},
            "Invalid Animator event markers"},
        {"a negative clip", {{{"clip", -1}, {"markers", json::array()}}}, "Invalid Animator event markers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            read({{"eventTracks", c.tracks}});
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            // The message is a std::string, so texts are compared and not pointers. An exception
            // of the JSON library does not derive from std::runtime_error; it would pass this
            // handler and fail the test.
            EXPECT_EQ(e.what(), c.message);
        }
    }

    // Absent keys surface as the library's own out_of_range. The first entry has no clip, the
    // second no markers, and the third a marker without a time.
    const json missing[] = {
        {{{"markers", json::array()}}},
        {{{"clip", 1}}},
        {{{"clip", 1}, {"markers", {{{"name", "x"}}}}}},
    };
    for (const json& tracks : missing) {
        SCOPED_TRACE(tracks.dump());
        EXPECT_THROW(read({{"eventTracks", tracks}}), json::out_of_range);
    }
    EXPECT_THROW(read({{"eventTracks", {{{"clip", 1}, {"markers", {{{"time", "0"}, {"name", "x"}}}}}}}}),
        json::type_error);

    // Tracks set before a failure stay; tracks the record does not name are kept.
    Entity* entity = scene.createEntity("Tracks");
    auto* animator = entity->addComponent<Animator>();
    // Reading goes track by track with no rollback. Clip 2 is valid and gets stored, clip 4 then
    // throws because of its pitchMin, and clip 9 is not in the record, so the animator ends up
    // with tracks 2 and 9.
    ASSERT_TRUE(animator->setEventTrack(9, {marker(0.0f, "keep")}));
    EXPECT_THROW(
        read({{"eventTracks", {{{"clip", 2}, {"markers", {good}}}, {{"clip", 4}, {"markers", {pitchZero}}}}}},
            entity),
        std::runtime_error);
    EXPECT_EQ(animator->eventTracks.size(), 2u);
    EXPECT_TRUE(animator->eventTracks.count(2) && animator->eventTracks.count(9));
}

TEST_F(AnimatorRecordTest, IntegerKeysTakeBooleansAndCutFractions)
{
    // A track's "clip" and a state's "clipIndex" with a boolean, a fraction, a number they cannot hold and a
    // string: a track read sets its clip and keeps its markers; a state's index the key cannot hold keeps -1.
    struct Case {
        json value;
        std::optional<int32_t> clip; // nullopt: the load fails
        int32_t clipIndex;
    };
    // Fractions are cut toward zero: 2.7 gives 2, and -0.5 gives 0, which is a valid clip and not
    // a negative one. An int32_t cannot hold 1e300, and there the two keys differ: the track is
    // refused, while the state keeps -1 and still loads.
    const Case cases[] = {
        {true, 1, 1},
        {false, 0, 0},
        {2.7, 2, 2},
        {-0.5, 0, 0},
        {1e300, std::nullopt, -1},
        {"3", std::nullopt, -1},
    };
    const json step = SerializeAnimationEvent(marker(0.25f, "step"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        const json states = {{{"clipIndex", c.value}, {"name", "Idle"}}};
        if (c.value.is_string()) {
            EXPECT_THROW(read({{"states", states}}), json::type_error);
            EXPECT_THROW(read({{"eventTracks", {{{"clip", c.value}, {"markers", {step}}}}}}), json::type_error);
            continue;
        }
        const Animator& a = read({{"states", states}});
        EXPECT_EQ(a.states.at(0).clipIndex, c.clipIndex);
        EXPECT_EQ(a.states.at(0).name, "Idle");
        if (!c.clip) {
            try {
                read({{"eventTracks", {{{"clip", c.value}, {"markers", {step}}}}}});
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Invalid Animator event track");
            }
            continue;
        }
        const Animator& tracked = read({{"eventTracks", {{{"clip", c.value}, {"markers", {step}}}}}});
        ASSERT_EQ(tracked.eventTracks.size(), 1u);
        ASSERT_TRUE(tracked.eventTracks.count(*c.clip));
        ASSERT_EQ(tracked.eventTracks.at(*c.clip).size(), 1u);
        EXPECT_EQ(tracked.eventTracks.at(*c.clip)[0].name, "step");
    }
}

// Booleans in the integer keys of a whole scene: it loads, every entity with it, each key read as 0 or 1.
TEST(SceneIntegerKeys, BooleansLoseNothingOfTheScene)
{
    // The booleans sit beside ordinary values such as friction 0.75, so the checks also show that
    // the rest of a component survives. A layer of 2.9 is cut to 2.
    const char* text = R"({"entities": [
        {"uuid": "00000000000000a1", "name": "Body", "layer": true, "components": {
            "PhysicsCollider": {"collisionLayer": true, "collisionMask": false, "friction": 0.75},
            "CharacterController": {"collisionMask": true},
            "Animator": {"states": [{"clipIndex": true}], "eventTracks": [{"clip": true, "markers": []}]}}},
        {"uuid": "00000000000000a2", "name": "Other", "layer": 2.9}]})";
    Scene scene("Booleans");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, text));
    Entity* body = scene.findEntityByName("Body");
    Entity* other = scene.findEntityByName("Other");
    ASSERT_TRUE(body && other);
    EXPECT_EQ(body->getLayer(), 1);
    EXPECT_EQ(other->getLayer(), 2);
    const auto* collider = body->getComponent<PhysicsCollider>();
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->getCollisionLayer(), 1u);
    EXPECT_EQ(collider->getCollisionMask(), 0u);
    EXPECT_EQ(collider->getFriction(), 0.75f);
    EXPECT_EQ(body->getComponent<CharacterController>()->collisionMask, 1u);
    const Animator& animator = *body->getComponent<Animator>();
    EXPECT_EQ(animator.states.at(0).clipIndex, 1);
    EXPECT_TRUE(animator.eventTracks.count(1));
}

TEST(AnimatorTest, EventTrackLimitsAcrossTracks)
{
    Animator a;
    const uint64_t revision = a.definitionRevision;
    std::vector<AnimationEvent> half(512, marker(0.0f, "m"));
    ASSERT_TRUE(a.setEventTrack(0, half));
    EXPECT_NE(a.definitionRevision, revision);
    EXPECT_TRUE(a.setEventTrack(1, half));
    // All tracks together may hold 1024 markers; replacing a track counts it once.
    EXPECT_FALSE(a.setEventTrack(2, {marker(0.0f, "m")}));
    // Tracks 0 and 1 hold 512 + 512 = 1024 markers. Replacing track 1 gives 1024 - 512 + 512 =
    // 1024 again; counting the old track as well would give 1536 and refuse the call.
    EXPECT_TRUE(a.setEventTrack(1, half));
    // Total marker text is bounded too.
    Animator big;
    AnimationEvent heavy = marker(0.0f, "m");
    heavy.payload.assign(4000, 'x');
    // 65 payloads of 4000 characters make 260000 and fit. One more makes 264000 and is refused,
    // although 66 markers are far below the count limit.
    EXPECT_TRUE(big.setEventTrack(0, std::vector<AnimationEvent>(65, heavy)));
    EXPECT_FALSE(big.setEventTrack(1, {heavy}));
    // A refused call must not leave an empty entry behind for its clip.
    EXPECT_EQ(big.eventTracks.count(1), 0u);
}

} // namespace
