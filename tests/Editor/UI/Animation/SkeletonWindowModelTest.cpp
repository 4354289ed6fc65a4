/*
 * Takes one skeleton window model through a run of states: no target, a loaded skeleton, an IK
 * write with its second read, answers with parts left out, and a cleared target. Reads pick up the
 * fake bridge's "skeleton" answer through the scheduler, so drain() must run before their results
 * are checked. Writes go to a callback that records the target id and the JSON text.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "UI/Animation/SkeletonWindowModel.h"
#include "UI/State/EditorState.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using json = nlohmann::json;

namespace {

// The bones form a single chain, so their depths are 0, 1 and 2. Callers vary only the "ik" part.
json swmArmAnswer(const json& ik)
{
    return {{"info", {{"rootIndex", 0},
                         {"bones", {{{"index", 0}, {"name", "Shoulder"}, {"parent", -1}},
                                       {{"index", 1}, {"name", "Elbow"}, {"parent", 0}},
                                       {{"index", 2}, {"name", "Hand"}, {"parent", 1}}}}}},
        {"ik", ik}};
}

TEST(SkeletonWindowModel, ReadsTheTargetAndWritesTheChainThenReadsAgain)
{
    ModelFixture f;
    EditorState& editor = f.make();
    std::vector<std::string> writes;
    SkeletonWindowModel model(editor, [&](const std::string& uuid, const json& record) {
        writes.push_back(uuid + " " + record.dump());
        return true;
    });
    model.refresh();
    EXPECT_FALSE(model.showsBones());
    EXPECT_EQ(model.activeUUID, "");

    f.bridge.inspectorAnswers["skeleton"] = swmArmAnswer(json::object());
    // Setting the target is enough to start a read, with no call to refresh().
    editor.animationTargetUUID.set("e1");
    f.scheduler.drain();
    ASSERT_TRUE(model.showsBones());
    ASSERT_EQ(model.bones.size(), 3u);
    EXPECT_EQ(model.bones[2], (BoneEntry {2, "Hand", 2}));
    EXPECT_EQ(model.ikInfo.badge(1), "");

    // "Set Mid" without a constraint sends "-" for the other roles; the new read shows the badge.
    f.bridge.inspectorAnswers["skeleton"] = swmArmAnswer({{"root", "-"}, {"mid", "Elbow"}, {"end", "-"}});
    model.selectedBone = model.bones[1];
    model.setIKBone(*model.selectedBone, IKRole::Mid);
    f.scheduler.drain();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "e1 " + json({{"root", "-"}, {"mid", "Elbow"}, {"end", "-"}, {"target", {0.0, 0.0, 0.0}},
                                          {"targetEntityUUID", ""}, {"targetOffset", {0.0, 0.0, 0.0}},
                                          {"world", true}, {"weight", 1.0}})
                                    .dump());
    EXPECT_EQ(model.ikInfo.badge(1), "Mid");

    // Detection that misses a role writes nothing.
    model.autoDetectIK(IKSide::Left, IKChain::Leg);
    EXPECT_EQ(writes.size(), 1u);

    // An answer without "ik" keeps the badges; a read that drops the selected index clears the selection.
    f.bridge.inspectorAnswers["skeleton"] = {{"info", {{"bones", {{{"index", 1}, {"name", "Renamed"}}}}}}};
    model.refresh();
    f.scheduler.drain();
    // The selection is matched by index. Bone 1 still exists, so the old entry stays even though
    // the answer now calls it "Renamed" and gives it no parent.
    EXPECT_EQ(model.selectedBone, (BoneEntry {1, "Elbow", 1})); // kept as it was
    EXPECT_EQ(model.ikInfo.midName, "Elbow");
    f.bridge.inspectorAnswers["skeleton"] = {{"info", {{"bones", {{{"index", 5}, {"name", "Other"}}}}}}};
    model.refresh();
    f.scheduler.drain();
    EXPECT_FALSE(model.selectedBone);

    // An empty answer empties the list only; clearing the target resets everything.
    f.bridge.inspectorAnswers["skeleton"] = json::object();
    model.refresh();
    f.scheduler.drain();
    EXPECT_TRUE(model.bones.empty());
    EXPECT_EQ(model.ikInfo.midName, "Elbow");
    editor.animationTargetUUID.set(std::nullopt);
    // No drain() comes before this check: the reset happens while the target is being set.
    EXPECT_EQ(model.ikInfo.midName, "-");
    EXPECT_EQ(model.activeUUID, "");
}

} // namespace
