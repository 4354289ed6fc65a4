/*
 * Runs the rig list model and the graph window model against a faked bridge. A test plants JSON
 * answers in the bridge, triggers a reload, drains the scheduler and only then reads the result.
 * Both models work on one shared EditorState, which holds the target uuid, the open page and the
 * unsaved flag, so a write there changes what they show or refuse.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "UI/Animation/AnimGraphWindowModel.h"
#include "UI/Animation/AnimationWorkspaceModel.h"
#include "UI/State/EditorState.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using json = nlohmann::json;

namespace {

// Joins row label and uuid so one comparison covers order, fallback label and identity; without
// the uuid the two rigs named Zed would look alike.
std::vector<std::string> labels(const std::vector<AnimationRig>& rigs)
{
    std::vector<std::string> list;
    for (const AnimationRig& rig : rigs)
        list.push_back(AnimationWorkspaceModel::rowLabel(rig) + "#" + rig.uuid.value_or("-"));
    return list;
}

TEST(AnimationWorkspaceModel, RigsSortByNameStablyUpperCaseFirstAndUnnamedFirst)
{
    ModelFixture f;
    EditorState& editor = f.make();
    AnimationWorkspaceModel model(editor);
    EXPECT_EQ(model.content(), AnimationWorkspaceModel::Content::NoRigs);
    EXPECT_EQ(AnimationWorkspaceModel::placeholder(model.content()).first, "No animated entities in this scene");
    EXPECT_EQ(model.title(), "Animation");
    EXPECT_EQ(model.subtitle(), "SCENE ANIMATION");

    f.bridge.inspectorAnswers["animationCatalog"] = {{"rigs",
        {{{"uuid", "1"}, {"name", "hero"}}, {{"uuid", "2"}, {"name", "Zed"}}, {{"uuid", "3"}, {"name", "Zed"}},
            {{"uuid", "4"}}, {{"name", "Ghost"}}}}};
    model.refresh();
    f.scheduler.drain();
    // The sort compares stored names, not labels: the nameless rig 4 comes first, though its label
    // "Rig" would fall between "Ghost" and "Zed". Capital Z orders before small h, and the two
    // Zeds keep their catalog order.
    EXPECT_EQ(labels(model.rigs), (std::vector<std::string> {"Rig#4", "Ghost#-", "Zed#2", "Zed#3", "hero#1"}));
    // A record without a uuid counts for the placeholder but gets no row.
    EXPECT_EQ(labels(model.visibleRigs()), (std::vector<std::string> {"Rig#4", "Zed#2", "Zed#3", "hero#1"}));
    // "ZE" finds "Zed", so the filter ignores case. Content is ChooseRig because rigs exist but no
    // target is set.
    model.query = "ZE";
    EXPECT_EQ(labels(model.visibleRigs()), (std::vector<std::string> {"Zed#2", "Zed#3"}));
    EXPECT_EQ(model.content(), AnimationWorkspaceModel::Content::ChooseRig);

    // A list that is not text maps empties the rigs.
    f.bridge.inspectorAnswers["animationCatalog"] = {{"rigs", {{{"uuid", 5}}}}};
    // No refresh() here: the revision change alone must cause the reload, so the new answer has to
    // be planted before it.
    editor.inspectorRevision.set(editor.inspectorRevision() + 1);
    f.scheduler.drain();
    EXPECT_TRUE(model.rigs.empty());
}

TEST(AnimationWorkspaceModel, ADeletedTargetShowsTheChoiceAndKeepsTheTarget)
{
    ModelFixture f;
    EditorState& editor = f.make();
    AnimationWorkspaceModel model(editor);
    f.bridge.inspectorAnswers["animationCatalog"] = {{"rigs", {{{"uuid", "1"}, {"name", "Hero"}}, {{"uuid", "2"}, {"name", "Arm"}}}}};
    model.refresh();
    f.scheduler.drain();
    model.chooseRig("1");
    EXPECT_EQ(model.content(), AnimationWorkspaceModel::Content::Pages);
    EXPECT_EQ(model.title(), "Hero");
    f.bridge.inspectorAnswers["animationCatalog"] = {{"rigs", {{{"uuid", "2"}, {"name", "Arm"}}}}};
    model.refresh();
    f.scheduler.drain();
    // Rig 1 has left the catalog, so the model falls back to the choice and the default title, but
    // leaves the uuid in EditorState alone.
    EXPECT_EQ(model.content(), AnimationWorkspaceModel::Content::ChooseRig);
    EXPECT_EQ(model.title(), "Animation");
    EXPECT_EQ(editor.animationTargetUUID(), std::optional<std::string>("1"));
    EXPECT_EQ(AnimationWorkspaceModel::placeholder(model.content()).first, "Choose an animated entity");
}

TEST(AnimationWorkspaceModel, UnappliedGraphChangesRefuseAnotherRigAndOtherPages)
{
    ModelFixture f;
    EditorState& editor = f.make();
    AnimationWorkspaceModel model(editor);
    model.chooseRig("1");
    model.choosePage(AnimationEditorPage::Graph);
    // Set directly, with no graph editor involved: the subtitle and both refusals depend on this
    // shared flag.
    editor.animationHasUnsavedChanges.set(true);
    EXPECT_EQ(model.subtitle(), "Unapplied graph changes");
    model.chooseRig("2");
    model.choosePage(AnimationEditorPage::Skeleton);
    model.chooseRig("1");
    EXPECT_EQ(editor.animationTargetUUID(), std::optional<std::string>("1"));
    EXPECT_EQ(editor.animationPage(), AnimationEditorPage::Graph);
    f.scheduler.drain();
    std::vector<std::string> warnings = f.messages();
    // Keeps the last two messages. The min stops the iterator from passing begin when fewer than
    // two arrived, so the comparison fails cleanly.
    warnings.erase(warnings.begin(), warnings.end() - std::min<std::ptrdiff_t>(2, std::ssize(warnings)));
    EXPECT_EQ(warnings, (std::vector<std::string> {"Apply the animation graph before selecting another rig.",
                            "Apply or reload the graph before changing animation tools."}));
    // Two earlier messages plus the two refusals make four; a fifth would come from choosing rig 1
    // again.
    EXPECT_EQ(f.messages().size(), 4u) << "clicking the current rig logs nothing";
}

TEST(AnimGraphWindowModel, FollowsTheTargetKeepsACleanEditorPerRigAndTakesTextClipNames)
{
    ModelFixture f;
    EditorState& editor = f.make();
    f.bridge.inspectorAnswers["animation"] = {{"info", {{"clips", {"Idle", 3, "Wave"}}}}};
    f.bridge.inspectorAnswers["animatorGraph"] = {{"info", {{"states", {{{"name", "Idle"}}}}}}};
    AnimGraphWindowModel window(editor);
    window.refreshSelection();
    EXPECT_EQ(window.editor(), nullptr);
    // The window is not called here; it has to notice the new target by itself.
    editor.setAnimationTarget("1");
    f.scheduler.drain();
    ASSERT_NE(window.editor(), nullptr);
    EXPECT_EQ(window.editor()->entityUUID(), "1");
    EXPECT_EQ(window.clipNames, (std::vector<std::string> {"Idle", "Wave"}));
    EXPECT_EQ(window.editor()->clipNames, window.clipNames);
    EXPECT_TRUE(window.editor()->loaded());

    window.editor()->draft.addState();
    window.editor()->draftEdited();
    EXPECT_TRUE(editor.animationHasUnsavedChanges());
    // Applying clears the flag, so the switch to rig 2 starts from a clean editor.
    window.editor()->applyGraph();
    EXPECT_FALSE(editor.animationHasUnsavedChanges());
    editor.setAnimationTarget("2");
    f.scheduler.drain();
    EXPECT_EQ(window.editor()->entityUUID(), "2");
    editor.isPlaying.set(true);
    EXPECT_FALSE(window.controlsEnabled());
    // A target holding an empty string counts as no target, and the editor goes at once, without a
    // drain.
    editor.animationTargetUUID.set(std::string());
    EXPECT_EQ(window.editor(), nullptr);
    EXPECT_TRUE(window.clipNames.empty());
}

} // namespace
