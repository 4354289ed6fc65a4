/*
 * Tests the animation inspector model through a fake bridge that records calls as text. A read
 * fills the model's clips, states, parameters and events; the edits then go out as writes, and
 * each test compares those writes with the rows shown on screen. Reads finish only when the
 * scheduler is drained, and the bridge can hold them back to show what happens in between. Most
 * tests first load an answer, then empty the call record, and only then act.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "UI/Inspector/Sections/AnimationInspectorModel.h"
#include "UI/State/EditorState.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin;
using namespace Solvarin::Testing;
using json = nlohmann::json;

namespace {

// The editor must be made before the model, which takes a reference to it. The model belongs to
// this derived fixture, so it is destroyed before the bridge and scheduler in the base.
struct AnimationInspectorFixture : ModelFixture {
    AnimationInspectorFixture()
    {
        make();
        model = std::make_unique<AnimationInspectorModel>(*editor, "hero", nullptr);
    }
    /// Answers the next reads with `info` and the events of the clip; returns the calls made meanwhile.
    void answer(const json& info, const json& events = json::array(), const json& fired = json::array())
    {
        bridge.inspectorAnswers["animation"] = {{"info", info}};
        // Clips 0 to 3 all get the same events, so a test need not know which clip the model will
        // ask for. A test that wants them to differ must overwrite one after this call.
        for (int clip = 0; clip < 4; ++clip)
            bridge.inspectorAnswers["animationEvents:" + std::to_string(clip)] = {{"events", events}, {"fired", fired}};
        model->refreshAnimation();
        scheduler.drain();
    }
    // Keeps the order of the writes and drops the reads. It empties the record, so tests also call
    // it just to forget the setup.
    std::vector<std::string> writes()
    {
        std::vector<std::string> kept;
        for (const std::string& call : bridge.takeCalls())
            if (!call.starts_with("readInspector"))
                kept.push_back(call);
        return kept;
    }
    std::vector<std::string> eventNames() const
    {
        std::vector<std::string> names;
        for (const AnimationEventItem& item : model->clipEvents)
            names.push_back(item.eventTag);
        return names;
    }
    std::unique_ptr<AnimationInspectorModel> model;
};

// The index is raw JSON so that a test can pass a fraction or a negative number.
json threeClips(json clipIndex)
{
    return {{"clips", {"Idle", "Walk", "Run"}}, {"clipIndex", clipIndex}};
}

TEST(AnimationInspectorModel, ReadIndicesAreClampedToTheListsAndKeptWithoutClips)
{
    struct Case {
        json info;
        int64_t before;
        int64_t expected;
    };
    // With three clips, 7 and 3 both stop at the last index, 2, and -1 rises to 0. A fraction is
    // cut off, so 1.9 gives 1. With no clips, or no index in the answer, the earlier selection of
    // 1 stays.
    const Case cases[] = {
        {threeClips(7), 0, 2},
        {threeClips(3), 0, 2},
        {threeClips(-1), 1, 0},
        {threeClips(1.9), 0, 1},
        {{{"clips", json::array()}, {"clipIndex", 5}}, 1, 1},
        {{{"clips", {"Idle", 4, "Run"}}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info.dump());
        AnimationInspectorFixture f;
        f.model->clipIndex = c.before;
        f.answer(c.info);
        EXPECT_EQ(f.model->clipIndex, c.expected);
    }
    AnimationInspectorFixture f;
    f.answer({{"clips", {"Idle", 4, "Run"}}});
    // The number among the names is skipped and the others move up, so Run is now at index 1.
    EXPECT_EQ(f.model->clipNames, (std::vector<std::string> {"Idle", "Run"}));
}

TEST(AnimationInspectorModel, AMissingInfoEmptiesTheListsAndAnEmptyOneKeepsClipsAndPlayback)
{
    AnimationInspectorFixture f;
    f.answer({{"clips", {"Idle"}}, {"states", {"Idle"}}, {"speed", 2.0},
                 {"clipSources", {{{"index", 0}, {"path", "Models/Arm.gltf"}, {"clipCount", 2}},
                                     {{"index", -1}, {"path", "Models/Lost.gltf"}}, {{"index", 1}, {"path", ""}}}},
                 {"parameters", {{{"name", "speed"}, {"type", "Int"}, {"int", 3}}, {{"name", ""}}}}},
        {{{"name", "Step"}}});
    // Three sources were sent, but one has a negative index and one an empty path. The name shown
    // is the last part of the path, and the id joins index and path. The parameter with an empty
    // name is dropped in the same way.
    ASSERT_EQ(f.model->clipSources.size(), 1u);
    EXPECT_EQ(f.model->clipSources[0].name, "Arm.gltf");
    EXPECT_EQ(f.model->clipSources[0].id, "0:Models/Arm.gltf");
    ASSERT_EQ(f.model->parameters.size(), 1u);
    EXPECT_EQ(f.model->parameters[0].intValue, 3);
    EXPECT_EQ(f.eventNames(), (std::vector<std::string> {"Step"}));

    // An info object without keys still counts as a read: states, parameters and sources are
    // emptied, while clips and speed keep their last values. An answer with no info at all,
    // further down, empties the clips and events too.
    f.answer(json::object());
    EXPECT_EQ(f.model->clipNames, (std::vector<std::string> {"Idle"}));
    EXPECT_TRUE(f.model->stateNames.empty());
    EXPECT_TRUE(f.model->parameters.empty());
    EXPECT_TRUE(f.model->clipSources.empty());
    EXPECT_EQ(f.model->speed, 2.0f);

    f.bridge.inspectorAnswers["animation"] = json::object();
    f.model->refreshAnimation();
    f.scheduler.drain();
    EXPECT_TRUE(f.model->clipNames.empty());
    EXPECT_TRUE(f.model->clipEvents.empty());
}

TEST(AnimationInspectorModel, PickingAStateSendsItWithTheBlendAndRootMotionSendsAllThree)
{
    AnimationInspectorFixture f;
    f.answer({{"clips", {"Idle", "Run"}}, {"states", {"Idle", "Run"}}, {"blendDuration", 0.5}});
    f.writes();
    f.model->chooseState(1);
    f.model->setRootMotionEnabled(false);
    f.model->restart();
    // Of the three root motion digits, the first follows the switch and the other two are sent
    // along unchanged. The state goes out together with the blend of 0.5 that was read.
    EXPECT_EQ(f.writes(), (std::vector<std::string> {R"(setSkinnedMeshInfo hero {"blendDuration":0.5,"stateIndex":1})",
                              "setAnimatorRootMotion hero 010", R"(setSkinnedMeshInfo hero {"time":0.0})"}));
}

TEST(AnimationInspectorModel, ParameterEditsSendTheRowsNameAndTypeAndIgnoreRowsPastTheList)
{
    AnimationInspectorFixture f;
    // "Vector" is there to show that the type is sent back just as it was read. The list has two
    // rows, so the edit of row 2 further down must send nothing.
    f.answer({{"clips", {"Idle"}}, {"states", {"Idle"}},
        {"parameters", {{{"name", "speed"}, {"type", "Vector"}}, {{"name", "jump"}, {"type", "Trigger"}}}}});
    f.writes();
    f.model->setParameterFloat(0, 1.5f);
    f.model->fireTrigger(1);
    f.model->setParameterBool(2, true);
    EXPECT_EQ(f.writes(), (std::vector<std::string> {"setAnimatorParameter hero speed Vector 1.5",
                              "fireAnimatorTrigger hero jump"}));
    // The row shows the new value at once, without another read.
    EXPECT_EQ(f.model->parameters[0].floatValue, 1.5f);
}

TEST(AnimationInspectorModel, AnimatorOperationsGoToTheAnimatorTheReadShowed)
{
    // The inspected mesh is a child of the model root that carries the
    // animator; playback and events stay with the mesh itself.
    AnimationInspectorFixture f;
    f.answer({{"clips", {"Idle"}}, {"states", {"Idle"}}, {"animatorEntity", "model"},
        {"parameters", {{{"name", "speed"}, {"type", "Float"}}, {{"name", "jump"}, {"type", "Trigger"}}}}});
    f.writes();
    f.model->setParameterFloat(0, 0.5f);
    f.model->fireTrigger(1);
    f.model->setRootMotionEnabled(true);
    f.model->setPlaying(true);
    EXPECT_EQ(f.writes(), (std::vector<std::string> {"setAnimatorParameter model speed Float 0.5",
                              "fireAnimatorTrigger model jump", "setAnimatorRootMotion model 110",
                              R"(setSkinnedMeshInfo hero {"playing":true})"}));

    // A rig with no animator: the root-motion switch names the entity itself.
    f.answer({{"clips", {"Idle"}}});
    f.writes();
    f.model->setRootMotionEnabled(false);
    EXPECT_EQ(f.writes(), (std::vector<std::string> {"setAnimatorRootMotion hero 010"}));
}

TEST(AnimationInspectorModel, AddedEventsAreTrimmedClampedAndPlacedInTimeOrder)
{
    AnimationInspectorFixture f;
    // Events are ordered by time, and A and B at 0.5 keep the order they came in. The entry with
    // only a payload has no name to show and is dropped.
    f.answer(threeClips(0), {{{"name", "Late"}, {"time", 1.0}}, {{"name", "A"}, {"time", 0.5}},
                                {{"name", "B"}, {"time", 0.5}}, {{"payload", "no tag"}}});
    EXPECT_EQ(f.eventNames(), (std::vector<std::string> {"A", "B", "Late"}));
    f.writes();

    f.model->newEventName = "   ";
    f.model->addEvent();
    EXPECT_TRUE(f.writes().empty());

    f.model->newEventName = "  Step \n";
    f.model->newEventTime = 0.7f;
    f.model->addEvent();
    // 0.7 falls between 0.5 and 1.0, so Step lands at index 2. The name field is then cleared, but
    // the time stays for the next event.
    EXPECT_EQ(f.eventNames(), (std::vector<std::string> {"A", "B", "Step", "Late"}));
    EXPECT_TRUE(f.model->newEventName.empty());
    EXPECT_EQ(f.model->newEventTime, 0.7f);
    const std::vector<std::string> sent = f.writes();
    ASSERT_EQ(sent.size(), 1u);
    // The call text starts with the operation and its arguments, so the JSON begins at the first
    // bracket.
    const json events = json::parse(sent[0].substr(sent[0].find('[')));
    EXPECT_EQ(events[2]["name"], "Step");
    EXPECT_EQ(events[2]["eventTag"], "Step");
    EXPECT_EQ(events[2]["eventType"], "audio");

    // NaN compares false with everything and would upset the time order, so it is turned into 0
    // just like a negative time.
    for (const float time : {-1.0f, std::nanf("")}) {
        f.model->newEventName = "Zero";
        f.model->newEventTime = time;
        f.model->addEvent();
        EXPECT_EQ(f.model->clipEvents.front().eventTag, "Zero");
        EXPECT_EQ(f.model->clipEvents.front().time, 0.0f);
    }
}

TEST(AnimationInspectorModel, TheFiredLogKeepsTheNewestSix)
{
    AnimationInspectorFixture f;
    json fired = json::array();
    for (int i = 0; i < 10; ++i)
        fired.push_back({{"name", "E" + std::to_string(i)}, {"time", i}});
    // Ten events less the newest six leaves E4 as the oldest one kept, with the order still oldest
    // first.
    f.answer(threeClips(0), json::array(), fired);
    ASSERT_EQ(f.model->eventLog.size(), 6u);
    EXPECT_EQ(f.model->eventLog.front().eventTag, "E4");
    EXPECT_EQ(f.model->eventLog.back().eventTag, "E9");
}

TEST(AnimationInspectorModel, AfterAClipChangeNothingIsCommittedUntilThatClipsEventsArrive)
{
    AnimationInspectorFixture f;
    f.answer(threeClips(0), {{{"name", "Zero"}}});
    // Set after the shared answer, which gave all clips the same list, so that clip 1 can be told
    // apart from clip 0.
    f.bridge.inspectorAnswers["animationEvents:1"] = {{"events", {{{"name", "One"}}}}, {"fired", json::array()}};
    f.writes();
    f.bridge.holdReads = true;
    f.model->chooseClip(1);
    f.scheduler.drain();
    // The list on screen is still clip 0's: an edit now must not land on clip 1.
    f.model->setEventName(0, "Renamed");
    EXPECT_EQ(f.writes(), (std::vector<std::string> {R"(setSkinnedMeshInfo hero {"clipIndex":1})"}));
    // A released read can lead to another one being held, so the loop drains after each and goes
    // on until none is left.
    while (!f.bridge.heldReads.empty()) {
        f.bridge.heldReads.front()();
        f.bridge.heldReads.pop_front();
        f.scheduler.drain();
    }
    EXPECT_EQ(f.model->eventsClip(), 1);
    EXPECT_EQ(f.eventNames(), (std::vector<std::string> {"One"}));
    // The list now belongs to clip 1, so the same kind of edit is sent, and sent under that index.
    f.model->setEventTime(0, 0.25f);
    const std::vector<std::string> sent = f.writes();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].starts_with("setAnimationEvents hero 1 ")) << sent[0];
}

TEST(AnimationInspectorModel, AnEmptiedNameHoldsTheCommitAndReadsKeepTheRowBeingTyped)
{
    AnimationInspectorFixture f;
    f.answer(threeClips(0), {{{"name", "Step"}, {"time", 0.5}}});
    f.writes();
    // A blank name cannot be committed, so the edit stays local. The read that follows still
    // carries "Step" and must not overwrite the row being typed.
    f.model->setEventName(0, " ");
    EXPECT_TRUE(f.model->commitHeld());
    f.answer(threeClips(0), {{{"name", "Step"}, {"time", 0.5}}});
    EXPECT_EQ(f.eventNames(), (std::vector<std::string> {" "}));
    f.model->setEventName(0, "Stomp");
    EXPECT_FALSE(f.model->commitHeld());
    const std::vector<std::string> sent = f.writes();
    ASSERT_EQ(sent.size(), 1u);
    const json events = json::parse(sent[0].substr(sent[0].find('[')));
    // The whole list is sent, not just the changed name, with defaults for the values the read
    // left out. Name and tag both carry the new text. The time of 0.5 is exact in binary, so
    // comparing it as a float is sound.
    EXPECT_EQ(events, (json {{{"name", "Stomp"}, {"eventType", ""}, {"eventTag", "Stomp"}, {"time", 0.5},
                          {"payload", ""}, {"volume", 1.0}, {"pitchMin", 1.0}, {"pitchMax", 1.0}, {"spatial", true}}}));
}

TEST(AnimationInspectorModel, ClipFilesAreAttachedUnderTheirProjectPathAndAFailedImportIsSkipped)
{
    AnimationInspectorFixture f;
    f.answer(threeClips(0));
    // Broken.fbx gets no entry here, which makes its import fail.
    f.bridge.importedPaths["/outside/Wave.glb"] = "Assets/Models/Wave.glb";
    f.bridge.importedPaths["/outside/Jump.fbx"] = "Assets/Models/Jump.fbx";
    f.bridge.takeCalls();
    f.model->importClips({"/outside/Wave.glb", "/outside/Broken.fbx", "/outside/Jump.fbx"});
    f.scheduler.drain();
    // Each file is attached right after its own import and before the next one starts. The failed
    // file is never attached and does not stop Jump.fbx. The animation is read again once at the
    // end, not once per file.
    EXPECT_EQ(f.bridge.takeCalls(),
        (std::vector<std::string> {"importAsset /outside/Wave.glb model", "addAnimationSource hero Assets/Models/Wave.glb",
            "importAsset /outside/Broken.fbx model", "importAsset /outside/Jump.fbx model",
            "addAnimationSource hero Assets/Models/Jump.fbx", "readInspector hero/animation",
            "readInspector hero/animationEvents:0"}));
}

} // namespace
