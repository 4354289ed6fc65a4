/*
 * Exercises the IK inspector model and the target authoring toolbar against a fake bridge that
 * logs calls as text and serves prepared answers. An answer reaches the model's fields through a
 * refresh followed by a drain of the scheduler, while an edit changes the fields and writes a
 * whole record back. The tests therefore run in the order prepare, ask, drain, look, and taking
 * the calls empties the log for the next step. The toolbar test works on shared editor state
 * instead: the selection, the gizmo space and the gizmo tool.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "UI/Inspector/Sections/IKInspectorModel.h"
#include "UI/Inspector/Sections/IKTargetAuthoringModel.h"
#include "UI/State/EditorState.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using json = nlohmann::json;

namespace {

struct IKInspectorFixture : ModelFixture {
    // make() has to run before the model is built, because the model is constructed from *editor.
    // As a member of the derived struct, the model is also destroyed before the base that holds
    // the editor, bridge and scheduler.
    IKInspectorFixture()
    {
        make();
        model = std::make_unique<IKInspectorModel>(*editor, "hero");
    }
    // Replaces the whole "ik" answer, so a key left out of info is truly missing from the read.
    // The drain lets the model take the answer before the caller looks at it.
    void answer(const json& info)
    {
        bridge.inspectorAnswers["ik"] = {{"info", info}};
        model->refreshIK();
        scheduler.drain();
    }
    /// The calls other than reads since the last look.
    std::vector<std::string> writes()
    {
        std::vector<std::string> kept;
        for (const std::string& call : bridge.takeCalls())
            if (!call.starts_with("readInspector"))
                kept.push_back(call);
        return kept;
    }
    std::unique_ptr<IKInspectorModel> model;
};

// The record is compared as dumped text. Key order does not matter, since nlohmann::json sorts
// object keys, but the kind of number does: 0.0 dumps as "0.0" and 0 as "0".
const json kIKFreshRecord = {{"root", ""}, {"mid", ""}, {"end", ""}, {"target", {0.0, 0.0, 0.0}},
    {"targetEntityUUID", ""}, {"targetOffset", {0.0, 0.0, 0.0}}, {"world", true}, {"weight", 1.0}};

TEST(IKInspectorModel, AddingCreatesTheDefaultRecordAndReadsItBack)
{
    IKInspectorFixture f;
    f.answer(json::object());
    EXPECT_FALSE(f.model->hasIK);
    f.bridge.takeCalls();
    // Set before addIK, so that the read following the write finds a record to report.
    f.bridge.inspectorAnswers["ik"] = {{"info", kIKFreshRecord}};
    f.model->addIK();
    // Taken before the drain: both the write and the request to read must go out within addIK
    // itself.
    const auto calls = f.bridge.takeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "setIKConstraintInfo hero " + kIKFreshRecord.dump()) << "the write comes before the read";
    EXPECT_EQ(calls[1], "readInspector hero/ik");
    f.scheduler.drain();
    EXPECT_TRUE(f.model->hasIK);
}

TEST(IKInspectorModel, AnswersChangeOnlyTheFieldsTheyCarryWithTheRightKind)
{
    IKInspectorFixture f;
    // The target has one number too many and the weight lies above 1. The offsets are exact in
    // binary and can be compared with ==, while 1.7 is not and needs a float comparison.
    f.answer({{"root", "Shoulder"}, {"mid", "Elbow"}, {"end", "Hand"}, {"target", {1, 2, 3, 4}},
        {"targetOffset", {0.5, 0.25, 0.125}}, {"targetEntityUUID", "pistol"}, {"world", false}, {"weight", 1.7},
        {"rightRoot", "Other"}});
    ASSERT_TRUE(f.model->hasIK);
    EXPECT_EQ(f.model->rootBone, "Shoulder");
    EXPECT_EQ(f.model->target, (std::vector<float> {1, 2, 3})) << "four numbers: the first three";
    EXPECT_EQ(f.model->targetOffset, (std::vector<float> {0.5f, 0.25f, 0.125f}));
    EXPECT_FALSE(f.model->targetInWorld);
    EXPECT_FLOAT_EQ(f.model->weight, 1.7f) << "read weights are not clamped";

    // Wrong kinds and lengths throughout, except that world accepts the number 1 as true. No array
    // is applied in part: neither the 9s of the target nor the leading 1 of the offset may show
    // up.
    f.answer({{"root", 7}, {"target", {9, 9}}, {"targetOffset", {1, "x", 2}}, {"world", 1}, {"weight", "heavy"}});
    EXPECT_EQ(f.model->rootBone, "Shoulder");
    EXPECT_EQ(f.model->midBone, "Elbow") << "a missing key keeps its field";
    EXPECT_EQ(f.model->target, (std::vector<float> {1, 2, 3})) << "two numbers change nothing";
    EXPECT_EQ(f.model->targetOffset, (std::vector<float> {0.5f, 0.25f, 0.125f}));
    EXPECT_TRUE(f.model->targetInWorld);
    EXPECT_FLOAT_EQ(f.model->weight, 1.7f);

    // The constraint removed elsewhere: back to the add button, the fields kept for a new one.
    f.answer(json::object());
    EXPECT_FALSE(f.model->hasIK);
    EXPECT_EQ(f.model->endBone, "Hand");
    f.bridge.inspectorAnswers["ik"] = {{"info", "gone"}};
    // The empty record above already left hasIK false. Setting it by hand makes the check below
    // depend on the text answer.
    f.model->hasIK = true;
    f.model->refreshIK();
    f.scheduler.drain();
    EXPECT_FALSE(f.model->hasIK) << "an answer that is no record";
}

TEST(IKInspectorModel, EveryEditSendsTheFirstChainOnly)
{
    IKInspectorFixture f;
    f.writes();
    for (const char* text : {"S", "Sh"})
        f.model->setRootBone(text);
    auto calls = f.writes();
    ASSERT_EQ(calls.size(), 2u) << "one write per keystroke";
    json last = json::parse(calls[1].substr(std::string("setIKConstraintInfo hero ").size()));
    EXPECT_EQ(last["root"], "Sh");
    // Eight keys are the full record, so typing in the root field sends the other seven along with
    // it.
    EXPECT_EQ(last.size(), 8u);
    for (const auto& [key, value] : last.items())
        EXPECT_FALSE(key.starts_with("right")) << key;

    // Four edits follow, and each gives one write, so indices 0 to 3 below match their order. With
    // two entities selected, the first one becomes the target.
    f.bridge.selection = {"target-a", "target-b"};
    f.model->useSelectedTarget();
    f.bridge.selection.clear();
    f.model->setTargetInWorld(false);
    f.model->useSelectedTarget();
    f.model->setWeight(0.25f);
    calls = f.writes();
    ASSERT_EQ(calls.size(), 4u);
    const auto sent = [&](size_t i) { return json::parse(calls[i].substr(std::string("setIKConstraintInfo hero ").size())); };
    EXPECT_EQ(sent(0)["targetEntityUUID"], "target-a");
    EXPECT_EQ(sent(1)["world"], false);
    EXPECT_EQ(sent(2)["targetEntityUUID"], "") << "an empty selection clears the target entity";
    EXPECT_FLOAT_EQ(sent(3)["weight"].get<float>(), 0.25f);
}

TEST(IKInspectorModel, AnAnswerAskedBeforeAnEditNeverBringsBackTheOldValues)
{
    IKInspectorFixture f;
    f.answer({{"root", "Shoulder"}, {"weight", 0.5}});
    f.bridge.inspectorAnswers["ik"] = {{"info", {{"root", "Shoulder"}, {"weight", 0.5}}}};
    // Holding reads parks the completion in heldReads, which lets an edit fall between the
    // question and its answer.
    f.bridge.holdReads = true;
    f.model->refreshIK();
    f.scheduler.drain();
    ASSERT_EQ(f.bridge.heldReads.size(), 1u);
    // The parked answer still says "Shoulder". Run after this edit, it must be dropped rather than
    // applied.
    f.model->setRootBone("Clavicle");
    f.bridge.heldReads.front()();
    f.bridge.heldReads.clear();
    f.scheduler.drain();
    EXPECT_EQ(f.model->rootBone, "Clavicle");
    f.model->setWeight(0.75f);
    // Throws away the weight's own write, so that the single call left below is the one from
    // setMidBone.
    f.writes();
    f.model->setMidBone("Elbow");
    const auto calls = f.writes();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NE(calls[0].find("\"root\":\"Clavicle\""), std::string::npos) << "a later edit carries the earlier one";

    // A read asked after the write applies again.
    f.bridge.holdReads = false;
    f.answer({{"root", "Shoulder"}});
    EXPECT_EQ(f.model->rootBone, "Shoulder");
}

TEST(IKInspectorModel, ReReadsEveryTickOnlyWhileShown)
{
    IKInspectorFixture f;
    f.bridge.inspectorAnswers["ik"] = {{"info", kIKFreshRecord}};
    // Each count empties the log, so a check covers only the stretch of time since the previous
    // one.
    const auto reads = [&] {
        size_t n = 0;
        for (const std::string& call : f.bridge.takeCalls())
            n += call == "readInspector hero/ik";
        return n;
    };
    f.model->shown();
    f.scheduler.drain();
    EXPECT_EQ(reads(), 1u);
    // The steps of 0.79 and 0.02 bring the clock to 0.81 seconds after shown(), which pins the
    // first tick between those two times.
    f.scheduler.advance(0.79);
    f.scheduler.drain();
    EXPECT_EQ(reads(), 0u) << "before the first tick";
    f.scheduler.advance(0.02);
    f.scheduler.drain();
    EXPECT_EQ(reads(), 1u);
    f.model->hidden();
    // Two seconds would hold at least two ticks at that pace, so a count of zero shows that
    // hidden() stopped them.
    f.scheduler.advance(2.0);
    f.scheduler.drain();
    EXPECT_EQ(reads(), 0u);
}

TEST(IKTargetAuthoringModel, EachStageSelectsItsTargetForTheLocalMoveGizmoOrSaysWhy)
{
    ModelFixture f;
    f.make();
    f.bridge.entities = {ModelFixture::row("hero", "Hero"), ModelFixture::row("socket", "Support Hand Target")};
    IKTargetAuthoringModel toolbar(*f.editor, "hero");
    EXPECT_EQ(toolbar.statusText(), "");
    f.editor->selectEntity("hero", false);
    f.bridge.takeCalls();

    // No target answer has been set on the fake yet, so both stages fail. Each gives its own
    // reason, and the selection and gizmo space stay as they were.
    toolbar.fitRightHandPose();
    EXPECT_EQ(toolbar.statusText(), "Right-hand target needs an attached weapon.");
    EXPECT_EQ(f.bridge.takeCalls(), (std::vector<std::string> {"beginRightHandPoseAuthoring hero"}));
    EXPECT_EQ(f.editor->primarySelectionUUID(), std::string("hero")) << "a failure keeps the selection";
    toolbar.fitSupportHand();
    EXPECT_EQ(toolbar.statusText(), "Support-hand target could not be created.");
    EXPECT_EQ(f.editor->gizmoSpace(), GizmoCoordinateSpace::World);

    f.bridge.ikTargetAnswer = "socket";
    // Starting from Rotate makes sure that the Move found below was set by the stage.
    f.editor->gizmoTool.set(GizmoTool::Rotate);
    f.bridge.takeCalls();
    const int listReads = f.bridge.entityReads;
    toolbar.fitSupportHand();
    EXPECT_EQ(toolbar.statusText(), "Support-hand target selected.");
    EXPECT_EQ(f.editor->primarySelectionUUID(), std::string("socket"));
    EXPECT_EQ(f.editor->selectedEntityUUIDs(), (std::set<std::string> {"socket"}));
    EXPECT_EQ(f.editor->gizmoSpace(), GizmoCoordinateSpace::Local);
    EXPECT_EQ(f.editor->gizmoTool(), GizmoTool::Move);
    std::vector<std::string> order;
    // Other calls are filtered out because only the relative order counts here: the target is
    // requested first, then the gizmo is switched.
    for (const std::string& call : f.bridge.takeCalls())
        if (call.starts_with("gizmo") || call.starts_with("begin"))
            order.push_back(call);
    EXPECT_EQ(order, (std::vector<std::string> {"beginIKTargetAuthoring hero", "gizmoSpace 1", "gizmoMode 0"}));
    f.scheduler.drain();
    EXPECT_GT(f.bridge.entityReads, listReads) << "the new target is looked up in a fresh entity list";

    f.bridge.rightHandPoseAnswer = "socket";
    // Run twice on purpose, as choosing a target that is already selected must still report
    // success.
    toolbar.fitRightHandPose();
    toolbar.fitRightHandPose();
    EXPECT_EQ(toolbar.statusText(), "Right-hand pose target selected.");
}

} // namespace
