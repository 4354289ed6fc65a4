/*
 * Checks how the bridge reads and edits animation data: clips, states, parameters, blend trees,
 * transitions, events, root motion and bones. The tests start from one small rig, an animator on a
 * parent entity and a skinned renderer on its child, and call the bridge with either UUID to pin
 * down which component answers. Most results are checked twice, as the JSON the bridge returns and
 * as the component fields, which are reached through a synchronous block on the engine queue.
 * Inspector reads reply asynchronously, so a helper first waits for the engine queue and then
 * pumps the main queue before it returns the answer.
 */
#include "BridgeFixture.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Host/MainQueue.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <cmath>
#include <limits>

using namespace Solvarin;
using json = nlohmann::json;

namespace {

// The factor turns seconds into ticks: the unnamed clip of 2 seconds gets 50 ticks, and the
// "animationClips" section reads that back as a duration of 2.0.
std::shared_ptr<AnimationClip> animClip(const std::string& name, float seconds)
{
    auto clip = std::make_shared<AnimationClip>();
    clip->name = name;
    clip->durationTicks = seconds * 25.0f;
    return clip;
}

// Builds a single chain with identity matrices. Each `addBone` returns the index that the next
// bone takes as its parent, so parents must be added first: the parents come out as -1, 0 and 1.
// The names are parameters so that a test can build a rig of the same shape that a model's clips
// do not match.
std::shared_ptr<Skeleton> armSkeleton(const char* first = "Shoulder", const char* second = "Elbow",
    const char* third = "Hand")
{
    auto skeleton = std::make_shared<Skeleton>();
    const int32_t root = skeleton->addBone(first, -1, Math::Matrix4x4(), Math::Matrix4x4());
    const int32_t mid = skeleton->addBone(second, root, Math::Matrix4x4(), Math::Matrix4x4());
    skeleton->addBone(third, mid, Math::Matrix4x4(), Math::Matrix4x4());
    return skeleton;
}

/// Hero (animator) over Arm (skinned: clips "Idle", unnamed, "Run"), states "Idle", unnamed, "Run".
class AnimationBridgeTest : public BridgeEditingTest {
protected:
    void SetUp() override
    {
        // A skip in the base fixture returns only from the base function, so `started` must be
        // tested here before the scene is touched.
        BridgeEditingTest::SetUp();
        if (!started)
            return;
        bridge.performSync([&] {
            Entity* hero = scene()->createEntity("Hero");
            Entity* arm = scene()->createEntity("Arm");
            arm->getTransform()->setParent(hero->getTransform(), false);
            renderer = arm->addComponent<SkinnedMeshRenderer>();
            renderer->setSkeleton(armSkeleton());
            // Clip and state positions line up on purpose: state i plays clip i. The unnamed
            // middle entries exercise the fallback names, and tests that append clips rely on the
            // first new one being index 3.
            renderer->setAnimationClips({animClip("Idle", 1.0f), animClip("", 2.0f), animClip("Run", 0.5f)});
            animator = hero->addComponent<Animator>();
            animator->setStates({{"Idle", 0}, {"", 1}, {"Run", 2}});
            heroUuid = hero->getUUIDString();
            armUuid = arm->getUUIDString();
        });
    }

    // Runs the block on the engine queue and waits for it, so blocks may capture locals by
    // reference. A failed ASSERT inside a block leaves only that block; the test body goes on
    // after it.
    template<typename F> void engine(F&& f) { bridge.performSync(std::forward<F>(f)); }

    // The reply writes to a local by reference, so it has to arrive before this returns. The empty
    // synchronous block waits for the queued read, and the pump then runs the reply on this
    // thread. An answer that never came would be a null value.
    json read(const std::string& uuid, const std::string& section)
    {
        json answer;
        bridge.readInspectorForEntity(uuid, section, [&](json reply) { answer = std::move(reply); });
        bridge.performSync([] {});
        MainQueue::pump();
        return answer;
    }

    // Raw pointers to components that belong to the scene's entities; use them inside `engine`.
    // Once a test removes the animator, `animator` must not be used again.
    SkinnedMeshRenderer* renderer = nullptr;
    Animator* animator = nullptr;
    std::string heroUuid;
    std::string armUuid;
};

TEST_F(AnimationBridgeTest, SkinnedInfoNamesUnnamedClipsAndStatesByIndexFromEitherEntity)
{
    // The parent holds only the animator and the child only the renderer, yet both UUIDs must give
    // the full combined answer.
    for (const std::string& uuid : {heroUuid, armUuid}) {
        const json info = bridge.getSkinnedMeshInfo(uuid);
        EXPECT_EQ(info["clips"], json::array({"Idle", "Clip 1", "Run"}));
        EXPECT_EQ(info["states"], json::array({"Idle", "State 1", "Run"}));
        EXPECT_EQ(info["stateIndex"], 0);
        EXPECT_EQ(info["blendDuration"], 0.25f);
        EXPECT_EQ(info["parameters"], json::array());
        EXPECT_EQ(info["clipSources"], json::array());
    }
    // Without an animator the root-motion keys are the renderer's and the animator keys are absent.
    engine([&] {
        // The entity is looked up through the component being removed, so this is the last use of
        // `animator` in this test.
        animator->getEntity()->removeComponent(animator);
        renderer->rootMotionEnabled = true;
    });
    const json info = bridge.getSkinnedMeshInfo(armUuid);
    EXPECT_FALSE(info.contains("states"));
    EXPECT_FALSE(info.contains("parameters"));
    EXPECT_EQ(info["rootMotionEnabled"], true);
    EXPECT_EQ(bridge.getSkinnedMeshInfo(kUnknownUuid), json::object());
}

TEST_F(AnimationBridgeTest, PlaybackWritesPreferTheStateAndRefuseBadNumbers)
{
    // With both indices present the state wins and the clip index is dropped. The negative blend
    // duration is stored as 0 and does not fail the write.
    ASSERT_TRUE(bridge.setSkinnedMeshInfo(heroUuid, {{"stateIndex", 2}, {"clipIndex", 1}, {"blendDuration", -1}}));
    engine([&] {
        EXPECT_EQ(animator->stateIndex, 2);
        EXPECT_EQ(animator->blendDuration, 0.0f);
        EXPECT_NE(renderer->clipIndex, 1);
    });
    // The negative speed is clamped to 0, while 0.75 is kept as the time. The next write still
    // answers true, but its NaN must leave that 0.75 in place.
    ASSERT_TRUE(bridge.setSkinnedMeshInfo(armUuid, {{"speed", -2}, {"time", 0.75}, {"playing", true}}));
    ASSERT_TRUE(bridge.setSkinnedMeshInfo(
        armUuid, {{"speed", std::numeric_limits<double>::infinity()}, {"time", std::nan("")}}));
    engine([&] {
        EXPECT_EQ(renderer->speed, 0.0f);
        EXPECT_EQ(renderer->time, 0.75f);
        EXPECT_TRUE(renderer->playing);
    });
    // Without an animator the clip index reaches the renderer.
    engine([&] { animator->getEntity()->removeComponent(animator); });
    ASSERT_TRUE(bridge.setSkinnedMeshInfo(armUuid, {{"clipIndex", 1}}));
    engine([&] { EXPECT_EQ(renderer->clipIndex, 1); });
    // The revision has to grow even though the write is refused, so a caller cannot take a higher
    // revision as proof of a change.
    const uint64_t before = bridge.editorRevision();
    EXPECT_FALSE(bridge.setSkinnedMeshInfo(kUnknownUuid, {{"playing", true}}));
    EXPECT_GT(bridge.editorRevision(), before);
}

#ifdef SOLVARIN_SOURCE_ROOT
TEST_F(AnimationBridgeTest, AddingAModelGivesItsClipsStatesOnlyWhenTheSkeletonMatches)
{
    const std::string path = std::string(SOLVARIN_SOURCE_ROOT) + "/samples/SampleProject/Assets/Models/Arm.gltf";
    // Same bone count and hierarchy as the usual rig, with other names: the match has to depend on
    // the names, not on the shape.
    engine([&] {
        renderer->setSkeleton(armSkeleton("Foo", "Bar", "Baz"));
        renderer->setAnimationClips({animClip("Idle", 1.0f), animClip("", 2.0f), animClip("Run", 0.5f)});
    });
    // Starts as true so that the check below can pass only through the bridge's own answer.
    bool added = true;
    quietly([&] { added = bridge.addAnimationSource(heroUuid, path); });
    EXPECT_FALSE(added);
    engine([&] {
        EXPECT_TRUE(renderer->animationSources.empty());
        EXPECT_EQ(animator->states.size(), 3u);
        renderer->setSkeleton(armSkeleton());
        renderer->setAnimationClips({animClip("Idle", 1.0f), animClip("", 2.0f), animClip("Run", 0.5f)});
    });
    ASSERT_TRUE(bridge.addAnimationSource(heroUuid, path));
    const json info = bridge.getSkinnedMeshInfo(heroUuid);
    ASSERT_EQ(info["clipSources"].size(), 1u);
    EXPECT_EQ(info["clipSources"][0]["name"], "Arm.gltf");
    EXPECT_EQ(info["clipSources"][0]["path"], path);
    // The expected count comes from the model itself, so the test does not fix how many clips it
    // holds. The three clips of the renderer come first; everything from index 3 on belongs to the
    // added source, and each of those clips gets one state.
    const size_t clips = info["clips"].size();
    ASSERT_GT(clips, 3u);
    EXPECT_EQ(info["clipSources"][0]["clipCount"], clips - 3);
    engine([&] {
        ASSERT_EQ(animator->states.size(), clips);
        EXPECT_EQ(animator->states[3].clipIndex, 3);
        EXPECT_EQ(animator->states[3].name, info["clips"][3].get<std::string>());
    });
    EXPECT_FALSE(bridge.addAnimationSource(heroUuid, ""));
}
#endif

TEST_F(AnimationBridgeTest, RemovingASourceEmptiesItsStatesAndLowersLaterClips)
{
    engine([&] {
        renderer->addAnimationClipSource({"Models/A.gltf", "", {animClip("A0", 1), animClip("A1", 1)}});
        renderer->addAnimationClipSource({"Models/B.gltf", "", {animClip("B0", 1)}});
        // Clips: 0-2 own, 3-4 from A, 5 from B.
        animator->setStates({{"Own", 1}, {"A", 3}, {"A second", 4}, {"B", 5}});
        AnimatorBlendTree tree;
        tree.motions = {{3, 0.0f}, {5, 1.0f}, {1, 2.0f}};
        AnimatorBlendTree gone;
        gone.motions = {{3, 0.0f}, {4, 1.0f}};
        animator->blendTrees = {tree, gone};
    });
    // Two sources exist, so 2 is just past the end. Both refusals must leave the lists alone,
    // because the removal below counts on the indices set up above.
    EXPECT_FALSE(bridge.removeAnimationSource(heroUuid, 2));
    EXPECT_FALSE(bridge.removeAnimationSource(heroUuid, -1));
    ASSERT_TRUE(bridge.removeAnimationSource(heroUuid, 0));
    engine([&] {
        ASSERT_EQ(renderer->animationSources.size(), 1u);
        ASSERT_EQ(renderer->clips.size(), 4u);
        std::vector<int32_t> clips;
        for (const AnimatorState& state : animator->states)
            clips.push_back(state.clipIndex);
        // Removing A takes out clips 3 and 4. Its two states stay in the list with clip -1, so
        // state positions do not shift, and B's clip moves from 5 to 5 - 2 = 3. Clip 1 lies before
        // the gap and keeps its index.
        EXPECT_EQ(clips, (std::vector<int32_t> {1, -1, -1, 3}));
        // Motions are dropped where states are only emptied: {3, 5, 1} becomes {3, 1}, and this 3
        // is B's former 5. A tree that loses all its motions stays in the list, empty.
        ASSERT_EQ(animator->blendTrees[0].motions.size(), 2u);
        EXPECT_EQ(animator->blendTrees[0].motions[0].clipIndex, 3);
        EXPECT_EQ(animator->blendTrees[0].motions[1].clipIndex, 1);
        EXPECT_TRUE(animator->blendTrees[1].motions.empty());
    });
}

TEST_F(AnimationBridgeTest, ParametersRetypeIntoTheNewSlotAndTriggersFireByName)
{
    struct Case {
        const char* type;
        json value;
        AnimatorParameterType stored;
    };
    // The rows run in order against the same parameter name, so each one retypes the single entry
    // left by the row before. The last row checks that a lower-case type name also ends up as
    // Float.
    const Case cases[] = {
        {"Float", 1.5, AnimatorParameterType::Float},
        {"Int", 7.9, AnimatorParameterType::Int},
        {"Bool", true, AnimatorParameterType::Bool},
        {"float", 2.5, AnimatorParameterType::Float},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(bridge.setAnimatorParameter(heroUuid, "speed", c.type, c.value));
        engine([&] {
            ASSERT_EQ(animator->parameters.size(), 1u);
            EXPECT_EQ(animator->parameters[0].type, c.stored);
        });
    }
    // Each write fills only the slot of its type: the last Float row replaced 1.5 with 2.5, while
    // the integer, cut from 7.9 to 7, and the boolean survive the later retyping.
    engine([&] {
        const AnimatorParameter& speed = animator->parameters[0];
        EXPECT_EQ(speed.floatValue, 2.5f);
        EXPECT_EQ(speed.intValue, 7);
        EXPECT_TRUE(speed.boolValue);
    });
    const uint64_t before = bridge.editorRevision();
    EXPECT_FALSE(bridge.setAnimatorParameter(heroUuid, "", "Float", 1.0));
    EXPECT_GT(bridge.editorRevision(), before);
    EXPECT_FALSE(bridge.setAnimatorParameter(heroUuid, "speed", "Float", std::nan("")));
    // The animator must sit on the entity itself.
    EXPECT_FALSE(bridge.setAnimatorParameter(armUuid, "speed", "Float", 1.0));

    // Firing goes by name alone: "speed" is a Float by now and still gets its trigger flag set. A
    // name with no parameter is refused and not created.
    EXPECT_TRUE(bridge.fireAnimatorTrigger(heroUuid, "speed"));
    EXPECT_FALSE(bridge.fireAnimatorTrigger(heroUuid, "jump"));
    engine([&] { EXPECT_TRUE(animator->parameters[0].triggerSet); });
}

TEST_F(AnimationBridgeTest, TheAnimationSectionNamesTheRigsAnimatorWhoseFiredEventsTheChildShows)
{
    EXPECT_EQ(bridge.getSkinnedMeshInfo(armUuid)["animatorEntity"], heroUuid);
    EXPECT_EQ(bridge.getSkinnedMeshInfo(heroUuid)["animatorEntity"], heroUuid);
    EXPECT_EQ(bridge.rigAnimatorEntityUUID(armUuid), heroUuid);
    EXPECT_EQ(bridge.rigAnimatorEntityUUID(kUnknownUuid), "");

    // The update is called directly, without a frame. One step of 0.05 passes the event at 0.01
    // and stays well inside the one-second clip, so the event fires exactly once.
    engine([&] {
        AnimationEvent step;
        step.name = "Step";
        step.time = 0.01f;
        renderer->clips[0]->addEvent(step);
        renderer->playing = true;
        animator->stateIndex = 0;
        animator->OnCreate();
        animator->OnUpdate(0.05f);
    });
    // The number after the colon is the clip index. The event was fired by the parent's animator,
    // but the child's section must hand it out.
    const json events = read(armUuid, "animationEvents:0");
    ASSERT_EQ(events["fired"].size(), 1u);
    EXPECT_EQ(events["fired"][0]["name"], "Step");
    // Drained: the next read has nothing new.
    EXPECT_EQ(read(armUuid, "animationEvents:0")["fired"], json::array());
}

TEST_F(AnimationBridgeTest, RootMotionOnAChildGoesToItsRenderersNotTheParentsAnimator)
{
    // Set beforehand so that the test can see the root-motion write clear it.
    engine([&] { renderer->rootMotionSampled = true; });
    ASSERT_TRUE(bridge.setAnimatorRootMotion(armUuid, true, false, true));
    engine([&] {
        EXPECT_TRUE(renderer->rootMotionEnabled);
        EXPECT_FALSE(renderer->rootMotionPosition);
        EXPECT_TRUE(renderer->rootMotionRotation);
        EXPECT_FALSE(renderer->rootMotionSampled);
        EXPECT_FALSE(animator->rootMotion.enabled);
    });
    ASSERT_TRUE(bridge.setAnimatorRootMotion(heroUuid, true, true, false));
    engine([&] { EXPECT_TRUE(animator->rootMotion.enabled); });
    EXPECT_FALSE(bridge.setAnimatorRootMotion(kUnknownUuid, true, true, true));
}

TEST_F(AnimationBridgeTest, AGraphReadAndWrittenBackIsEquivalentWithTriggersCleared)
{
    engine([&] {
        // These lists are filled by position, so a change in the field order of the parameter or
        // transition types would silently alter what is tested. "jump" starts with its trigger
        // set, which the write below has to clear.
        animator->parameters = {{"speed", AnimatorParameterType::Float, 0.5f, 2, true, false},
            {"jump", AnimatorParameterType::Trigger, 0, 0, false, true}};
        AnimatorBlendTree tree {"Move", AnimatorBlendTree::Blend1D, "speed", {{0, 0.0f}, {2, 1.0f}}};
        animator->blendTrees = {tree};
        animator->states[1].type = AnimatorState::BlendTreeState;
        animator->states[1].blendTree = 0;
        AnimatorTransition toRun {0, 2, 0.3f, true, 0.8f, false, {{"speed", AnimatorConditionOp::Greater, 0.4f, 1, true}}};
        AnimatorTransition any {-1, 0, 0.1f, false, 0.0f, true, {{"jump", AnimatorConditionOp::NotEqual, 0, 0, false}}};
        animator->transitions = {toRun, any};
    });
    const json graph = bridge.getAnimatorGraph(heroUuid);
    EXPECT_EQ(graph["states"][1]["type"], "BlendTree");
    EXPECT_EQ(graph["blendTrees"][0]["type"], "Blend1D");
    EXPECT_EQ(graph["transitions"][0]["conditions"][0]["op"], "Greater");
    EXPECT_EQ(graph["transitions"][1]["from"], -1);
    uint64_t revision = 0;
    engine([&] { revision = animator->definitionRevision; });
    ASSERT_TRUE(bridge.setAnimatorGraph(heroUuid, graph));
    // The graph compares equal although the trigger was cleared in between, so the graph does not
    // carry the fired state of a trigger.
    EXPECT_EQ(bridge.getAnimatorGraph(heroUuid), graph);
    engine([&] {
        EXPECT_NE(animator->definitionRevision, revision);
        EXPECT_FALSE(animator->parameters[1].triggerSet);
    });
    // The skinned child names its rig: the graph is the parent's animator's.
    EXPECT_EQ(bridge.getAnimatorGraph(armUuid), graph);
    EXPECT_EQ(bridge.getAnimatorGraph(kUnknownUuid), json::object());
    EXPECT_FALSE(bridge.setAnimatorGraph(kUnknownUuid, graph));
    // A null value is refused outright, unlike an object with some lists absent, which is a valid
    // partial write.
    EXPECT_FALSE(bridge.setAnimatorGraph(heroUuid, nullptr));
}

TEST_F(AnimationBridgeTest, GraphWritesReplaceOnlyThePresentListsAndReadMissingKeysAsZero)
{
    const json before = bridge.getAnimatorGraph(heroUuid);
    // The extra pair of braces makes a one-element array of objects; without it the JSON library
    // would build a plain object. Of the two conditions, the one without a parameter is dropped,
    // and "greater" in lower case is not recognised and falls back to "IfTrue".
    ASSERT_TRUE(bridge.setAnimatorGraph(heroUuid,
        {{"transitions", {{{"to", 2}, {"conditions", {{{"parameter", "p"}, {"op", "greater"}}, {{"op", "Less"}}}}}}}}));
    json after = bridge.getAnimatorGraph(heroUuid);
    EXPECT_EQ(after["states"], before["states"]);
    EXPECT_EQ(after["parameters"], before["parameters"]);
    // Refers into `after`, so it is valid only until `after` is assigned again below.
    const json& transition = after["transitions"][0];
    EXPECT_EQ(transition["from"], 0);
    EXPECT_EQ(transition["exitTime"], 0.0);
    EXPECT_EQ(transition["fixedDuration"], false);
    ASSERT_EQ(transition["conditions"].size(), 1u);
    EXPECT_EQ(transition["conditions"][0]["op"], "IfTrue");

    // Lists that are not arrays of dictionaries are refused and the list kept; a non-finite speed reads 0.
    ASSERT_TRUE(bridge.setAnimatorGraph(heroUuid, {{"states", "Idle"}, {"blendTrees", {1, 2}},
        {"parameters", {{{"name", ""}}, {{"name", "x"}, {"type", "Vector"}}}}}));
    after = bridge.getAnimatorGraph(heroUuid);
    EXPECT_EQ(after["states"], before["states"]);
    // The parameter with an empty name is dropped, and the unknown type "Vector" becomes Float.
    // The call still answers true although two of its lists were refused.
    ASSERT_EQ(after["parameters"].size(), 1u);
    EXPECT_EQ(after["parameters"][0]["type"], "Float");
    ASSERT_TRUE(bridge.setAnimatorGraph(
        heroUuid, {{"states", {{{"name", "Fast"}, {"speed", std::numeric_limits<double>::infinity()}}}}}));
    engine([&] {
        ASSERT_EQ(animator->states.size(), 1u);
        EXPECT_EQ(animator->states[0].speed, 0.0f);
        EXPECT_FALSE(animator->states[0].loop);
    });
    // An empty array counts as present, so it clears the states, and the current state index falls
    // back to -1.
    ASSERT_TRUE(bridge.setAnimatorGraph(heroUuid, {{"states", json::array()}}));
    engine([&] { EXPECT_EQ(animator->stateIndex, -1); });
}

TEST_F(AnimationBridgeTest, EventWritesFillDefaultsAndEveryReadGivesAllNineKeys)
{
    // Five entries go in and three come out: the one without a name and the bare string are
    // skipped. The write names the child and the read below names the parent, so both must reach
    // the same clip.
    ASSERT_TRUE(bridge.setAnimationEvents(armUuid, 0,
        {{{"name", "Step"}}, {{"name", "Clap"}, {"payload", "Audio/Clap.wav"}, {"time", 9.5}},
            {{"payload", "lost"}}, "text", {{"name", "Cue"}, {"eventType", ""}, {"time", std::nan("")}}}));
    const json events = bridge.getAnimationEvents(heroUuid, 0);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], (json {{"time", 0.0}, {"name", "Step"}, {"eventType", ""}, {"eventTag", "Step"},
                             {"payload", ""}, {"volume", 1.0}, {"pitchMin", 1.0}, {"pitchMax", 1.0}, {"spatial", true}}));
    // A payload without an event type makes the event "audio". The time 9.5 lies far beyond the
    // one-second clip and is kept unclamped, while the NaN time of the third event becomes 0.
    EXPECT_EQ(events[1]["eventType"], "audio");
    EXPECT_EQ(events[1]["time"], 9.5);
    EXPECT_EQ(events[2]["time"], 0.0);
    ASSERT_TRUE(bridge.setAnimationEvents(armUuid, 0, json::array()));
    EXPECT_EQ(bridge.getAnimationEvents(armUuid, 0), json::array());
    // The rig has clips 0 to 2, so 3 is the first index out of range. A bad index makes a write
    // answer false, but a read gives an empty array.
    EXPECT_FALSE(bridge.setAnimationEvents(armUuid, 3, json::array()));
    EXPECT_EQ(bridge.getAnimationEvents(armUuid, -1), json::array());
}

TEST_F(AnimationBridgeTest, FiredEventsAreHandedOutOnceThroughTheInspectorRead)
{
    engine([&] {
        renderer->clips[0]->addEvent({0.05f, "Step", "", "", ""});
        renderer->playing = true;
        animator->setCurrentStateIndex(0, 0.0f, true);
        // Ten steps of 0.02 add up to 0.2, past the event at 0.05 and short of the clip's end, so
        // the clip does not loop.
        for (int i = 0; i < 10; ++i)
            animator->OnUpdate(0.02f);
    });
    const json first = read(heroUuid, "animationEvents:0");
    ASSERT_EQ(first["events"].size(), 1u);
    ASSERT_FALSE(first["fired"].empty());
    EXPECT_EQ(first["fired"][0]["name"], "Step");
    // `events` lists what the clip defines and stays, whereas `fired` is emptied by reading it.
    // The direct poll draws on the same store, so after these reads it finds nothing either.
    EXPECT_EQ(read(heroUuid, "animationEvents:0")["fired"], json::array());
    EXPECT_EQ(bridge.pollAnimatorEvents(heroUuid), json::array());
}

TEST_F(AnimationBridgeTest, ClipAndSkeletonSectionsListSlotsAndBones)
{
    const json clips = read(armUuid, "animationClips")["clips"];
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[1], (json {{"index", 1}, {"name", "Clip 1"}, {"duration", 2.0}}));
    const json skeleton = read(armUuid, "skeleton")["info"];
    EXPECT_EQ(skeleton["rootIndex"], 0);
    ASSERT_EQ(skeleton["bones"].size(), 3u);
    EXPECT_EQ(skeleton["bones"][2], (json {{"index", 2}, {"name", "Hand"}, {"parent", 1}}));
    // The parent has no renderer of its own; its clips are found through the child.
    EXPECT_EQ(read(heroUuid, "animation")["info"]["clips"].size(), 3u);
    EXPECT_EQ(read(heroUuid, "animatorGraph")["info"]["states"].size(), 3u);
    // A renderer without a skeleton gives an empty object, the same form the other getters here
    // use for an unknown entity.
    engine([&] { renderer->skeleton.reset(); });
    EXPECT_EQ(bridge.getSkeletonInfo(armUuid), json::object());
}

} // namespace
