/*
 * Checks the editable animator graph, from JSON through edits and back, and the editor model that
 * loads it, applies it and reports unapplied changes. Transitions and states refer to other
 * records by index, with -1 for any or none, so removals must renumber what is left. Records also
 * carry ids, which enter the signature and let an edit find its record after others have moved.
 * The editor tests share a fixture that has already loaded a graph with one state and one
 * parameter.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"

#include "UI/Animation/AnimatorGraphDraft.h"
#include "UI/Animation/AnimatorGraphEditorModel.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using json = nlohmann::json;

namespace {

// Builds drafts through load(), so the tests start from parsed JSON with defaults filled in, as
// the editor model does.
AnimatorGraphDraft draftOf(const json& graph)
{
    AnimatorGraphDraft draft;
    draft.load(graph);
    return draft;
}

/// States A, B, C and one transition A → C.
AnimatorGraphDraft abcDraft()
{
    // The transitions read 0 → 2, any → 2 and 2 → 1. Removing state 0 or 1 therefore always meets
    // a link to drop, an index to lower and a -1 to leave alone. In nlohmann JSON a braced list
    // whose items are all pairs starting with a string becomes an object, so the depth of the
    // braces decides between an object and an array.
    return draftOf({{"states", {{{"name", "A"}}, {{"name", "B"}}, {{"name", "C"}}}},
        {"transitions", {{{"from", 0}, {"to", 2}}, {{"from", -1}, {"to", 2}}, {{"from", 2}, {"to", 1}}}}});
}

// Lists the from and to indexes in stored order, so a test sees which transitions survive, how
// they were renumbered and whether their order held.
std::vector<std::pair<int64_t, int64_t>> ends(const AnimatorGraphDraft& draft)
{
    std::vector<std::pair<int64_t, int64_t>> list;
    for (const GraphTransition& t : draft.transitions)
        list.emplace_back(t.fromState, t.toState);
    return list;
}

TEST(AnimatorGraphDraft, MissingOrIllKindedKeysLoadTheRecordDefaults)
{
    // Mixes absent keys with values of the wrong kind: a numeric type for a state and a parameter,
    // a fraction for an integer and a number for a flag.
    const AnimatorGraphDraft draft = draftOf({{"states", {{{"name", "Idle"}}, {{"type", 3}}}},
        {"transitions", {json::object(), {{"conditions", {{{"parameter", "speed"}}}}}}},
        {"parameters", {{{"type", 1}, {"int", 2.9}, {"bool", 2}}}}, {"blendTrees", {{{"motions", {json::object()}}}}}});
    ASSERT_EQ(draft.states.size(), 2u);
    const GraphState& idle = draft.states[0];
    EXPECT_EQ(idle.name, "Idle");
    EXPECT_EQ(idle.type, "Clip");
    EXPECT_EQ(idle.clipIndex, -1);
    EXPECT_EQ(idle.blendTreeIndex, -1);
    EXPECT_EQ(idle.speed, 1.0f);
    EXPECT_TRUE(idle.loop);
    // The type was the number 3, which is not text, so the default is used as if the key were
    // absent.
    EXPECT_EQ(draft.states[1].type, "Clip");
    const GraphTransition& empty = draft.transitions[0];
    EXPECT_EQ(empty.fromState, -1);
    EXPECT_EQ(empty.toState, -1);
    EXPECT_EQ(empty.duration, 0.25f);
    EXPECT_FALSE(empty.hasExitTime);
    EXPECT_EQ(empty.exitTime, 0.9f);
    EXPECT_TRUE(empty.fixedDuration);
    EXPECT_TRUE(empty.conditions.empty());
    // The condition names only its parameter; the operator comes from the defaults.
    EXPECT_EQ(draft.transitions[1].conditions.at(0).op, "IfTrue");
    EXPECT_EQ(draft.parameters.at(0).type, "Float");
    // Numbers are converted rather than refused: 2.9 loses its fraction and gives 2, and the 2
    // given for the flag reads as true.
    EXPECT_EQ(draft.parameters[0].intValue, 2);
    EXPECT_TRUE(draft.parameters[0].boolValue);
    EXPECT_EQ(draft.blendTrees.at(0).type, "Blend1D");
    EXPECT_EQ(draft.blendTrees[0].motions.at(0).clipIndex, -1);

    // One string among the states empties that list only.
    const AnimatorGraphDraft mixed = draftOf({{"states", {{{"name", "Idle"}}, "Run"}}, {"parameters", {{{"name", "x"}}}}});
    EXPECT_TRUE(mixed.states.empty());
    EXPECT_EQ(mixed.parameters.size(), 1u);
}

TEST(AnimatorGraphDraft, TheGraphSentIsTheDraftAndReadsBackToTheSameFields)
{
    // The fractions here (0.25, 0.5, 0.75, 1.5) are exact in binary, so they survive a trip
    // through float unchanged. A value such as 0.9 would come back slightly different and break
    // the equality.
    const json graph = {{"parameters", {{{"name", "speed"}, {"type", "Float"}, {"float", 0.5}, {"int", 0}, {"bool", false}}}},
        {"blendTrees", {{{"name", "Move"}, {"type", "Blend1D"}, {"parameter", "speed"},
                           {"motions", {{{"clipIndex", 0}, {"threshold", 0.0}}, {{"clipIndex", 1}, {"threshold", 1.0}}}}}}},
        {"states", {{{"name", "Idle"}, {"type", "BlendTree"}, {"clipIndex", 2}, {"blendTree", 0}, {"speed", 1.5}, {"loop", false}}}},
        {"transitions", {{{"from", -1}, {"to", 0}, {"duration", 0.5}, {"hasExitTime", true}, {"exitTime", 0.75},
                            {"fixedDuration", false},
                            {"conditions", {{{"parameter", "speed"}, {"op", "Greater"}, {"threshold", 0.25},
                                               {"intThreshold", 3}, {"boolThreshold", true}}}}}}}};
    // Whole documents are compared, so graph() must write each key given above and add no other:
    // record ids and node positions stay out of what is sent.
    EXPECT_EQ(draftOf(graph).graph(), graph);
}

TEST(AnimatorGraphDraft, TheSignatureChangesWithEveryFieldAndId)
{
    using Edit = std::function<void(AnimatorGraphDraft&)>;
    // One entry per field, each changing a single value away from what base holds. An edit that
    // wrote the default again, such as loop = true, would leave the signature equal and fail. A
    // field added to a record needs its own entry here.
    const std::pair<const char*, Edit> edits[] = {
        {"parameter id", [](AnimatorGraphDraft& d) { d.parameters[0].id = AnimatorGraphDraft::newId(); }},
        {"parameter name", [](AnimatorGraphDraft& d) { d.parameters[0].name += "x"; }},
        {"parameter type", [](AnimatorGraphDraft& d) { d.parameters[0].type = "Int"; }},
        {"parameter float", [](AnimatorGraphDraft& d) { d.parameters[0].floatValue += 0.001f; }},
        {"parameter int", [](AnimatorGraphDraft& d) { d.parameters[0].intValue += 1; }},
        {"parameter bool", [](AnimatorGraphDraft& d) { d.parameters[0].boolValue = true; }},
        {"state id", [](AnimatorGraphDraft& d) { d.states[0].id = AnimatorGraphDraft::newId(); }},
        {"state name", [](AnimatorGraphDraft& d) { d.states[0].name = "B"; }},
        {"state type", [](AnimatorGraphDraft& d) { d.states[0].type = "BlendTree"; }},
        {"state clip", [](AnimatorGraphDraft& d) { d.states[0].clipIndex = 3; }},
        {"state tree", [](AnimatorGraphDraft& d) { d.states[0].blendTreeIndex = 0; }},
        {"state speed", [](AnimatorGraphDraft& d) { d.states[0].speed = 2.0f; }},
        {"state loop", [](AnimatorGraphDraft& d) { d.states[0].loop = false; }},
        {"tree id", [](AnimatorGraphDraft& d) { d.blendTrees[0].id = AnimatorGraphDraft::newId(); }},
        {"tree name", [](AnimatorGraphDraft& d) { d.blendTrees[0].name = "T"; }},
        {"tree type", [](AnimatorGraphDraft& d) { d.blendTrees[0].type = "Blend2D"; }},
        {"tree parameter", [](AnimatorGraphDraft& d) { d.blendTrees[0].parameter = "p"; }},
        {"motion id", [](AnimatorGraphDraft& d) { d.blendTrees[0].motions[0].id = AnimatorGraphDraft::newId(); }},
        {"motion clip", [](AnimatorGraphDraft& d) { d.blendTrees[0].motions[0].clipIndex = 1; }},
        {"motion threshold", [](AnimatorGraphDraft& d) { d.blendTrees[0].motions[0].threshold = 0.5f; }},
        {"transition id", [](AnimatorGraphDraft& d) { d.transitions[0].id = AnimatorGraphDraft::newId(); }},
        {"transition from", [](AnimatorGraphDraft& d) { d.transitions[0].fromState = 0; }},
        {"transition to", [](AnimatorGraphDraft& d) { d.transitions[0].toState = 1; }},
        {"transition duration", [](AnimatorGraphDraft& d) { d.transitions[0].duration = 0.3f; }},
        {"transition exit flag", [](AnimatorGraphDraft& d) { d.transitions[0].hasExitTime = true; }},
        {"transition exit", [](AnimatorGraphDraft& d) { d.transitions[0].exitTime = 0.5f; }},
        {"transition fixed", [](AnimatorGraphDraft& d) { d.transitions[0].fixedDuration = false; }},
        {"condition id", [](AnimatorGraphDraft& d) { d.transitions[0].conditions[0].id = AnimatorGraphDraft::newId(); }},
        {"condition parameter", [](AnimatorGraphDraft& d) { d.transitions[0].conditions[0].parameter = "q"; }},
        {"condition op", [](AnimatorGraphDraft& d) { d.transitions[0].conditions[0].op = "Less"; }},
        {"condition float", [](AnimatorGraphDraft& d) { d.transitions[0].conditions[0].threshold = 1.0f; }},
        {"condition int", [](AnimatorGraphDraft& d) { d.transitions[0].conditions[0].intThreshold = 1; }},
        {"condition bool", [](AnimatorGraphDraft& d) { d.transitions[0].conditions[0].boolThreshold = true; }},
        {"text boundary", [](AnimatorGraphDraft& d) {
             // Base holds name "a" and type ",b"; this edit makes them "a," and "b". Plain joining
             // gives "a,b" for both, and joining with a comma gives "a,,b" for both, so the
             // signature has to mark where each text ends.
             d.parameters[0].name = "a,";
             d.parameters[0].type = "b";
         }},
    };
    // Holds one record of each kind, with one motion and one condition, because the edits index
    // element 0 without checking.
    AnimatorGraphDraft base = draftOf({{"parameters", {{{"name", "a"}, {"type", ",b"}}}}, {"states", {{{"name", "A"}}}},
        {"blendTrees", {{{"motions", {json::object()}}}}}, {"transitions", {{{"conditions", {json::object()}}}}}});
    const std::string signature = base.signature();
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        // Each edit starts from a fresh copy, so a difference comes from that edit alone and not
        // from earlier ones.
        AnimatorGraphDraft changed = base;
        edit(changed);
        EXPECT_NE(changed.signature(), signature);
    }
    // Positions are no part of it.
    base.nodePositions[base.states[0].id] = {5, 5};
    EXPECT_EQ(base.signature(), signature);
}

TEST(AnimatorGraphDraft, RemovingAStateDropsItsTransitionsAndLowersLaterOnes)
{
    AnimatorGraphDraft withoutB = abcDraft();
    withoutB.removeState(1);
    // A → C now reads 0 → 1 (C moved up); C → B went with B; any → C follows C.
    EXPECT_EQ(ends(withoutB), (std::vector<std::pair<int64_t, int64_t>> {{0, 1}, {-1, 1}}));
    AnimatorGraphDraft withoutA = abcDraft();
    withoutA.removeState(0);
    // A → C went with A. Any → C becomes -1 → 1, its source left at -1 and not lowered to -2, and
    // C → B becomes 1 → 0.
    EXPECT_EQ(ends(withoutA), (std::vector<std::pair<int64_t, int64_t>> {{-1, 1}, {1, 0}}));
    // Index 7 is past the end, so nothing is removed and B and C stay.
    withoutA.removeState(7);
    EXPECT_EQ(withoutA.states.size(), 2u);
}

TEST(AnimatorGraphDraft, RemovingABlendTreeUnsetsItsStatesAndLowersLaterTrees)
{
    AnimatorGraphDraft draft = draftOf({{"blendTrees", {json::object(), json::object(), json::object()}},
        {"states", {{{"blendTree", 0}}, {{"blendTree", 1}}, {{"blendTree", 2}}, {{"blendTree", -1}}}}});
    // Unlike a removed state, which takes its transitions along, a removed tree leaves its states
    // in place. The state using tree 1 drops to -1, the one using tree 2 moves to 1, and 0 and -1
    // stay.
    draft.removeBlendTree(1);
    std::vector<int64_t> trees;
    for (const GraphState& state : draft.states)
        trees.push_back(state.blendTreeIndex);
    EXPECT_EQ(trees, (std::vector<int64_t> {0, -1, 1, -1}));
}

TEST(AnimatorGraphDraft, NewRecordsAndPickerListsFollowTheDraft)
{
    AnimatorGraphDraft draft;
    // With no states to point at, the new transition gets target -1; once states exist, as further
    // down, it gets the first state, index 0.
    draft.addTransition();
    EXPECT_EQ(draft.transitions[0].fromState, -1);
    EXPECT_EQ(draft.transitions[0].toState, -1);
    EXPECT_EQ(draft.fromStateOptions(), (std::vector<GraphOption> {{-1, "Any"}}));
    // "None" is offered as a target only while there are no states; the list for the filled draft
    // below starts at index 0.
    EXPECT_EQ(draft.toStateOptions(), (std::vector<GraphOption> {{-1, "None"}}));
    draft.addParameter();
    EXPECT_EQ(draft.parameters[0].type, "Float");
    EXPECT_EQ(draft.parameters[0].floatValue, 0.0f);

    draft = draftOf({{"states", {{{"name", "Idle"}}, json::object(), {{"name", "Run"}}}},
        {"parameters", {{{"name", "Speed"}, {"type", "Int"}}, {{"name", "Speed"}, {"type", "Float"}}}},
        {"blendTrees", {{{"name", "Move"}}, json::object()}}});
    // Each option pairs an index with a label. A state without a name is labelled by its index, so
    // the second one reads "State 1".
    EXPECT_EQ(draft.fromStateOptions(),
        (std::vector<GraphOption> {{-1, "Any"}, {0, "Idle"}, {1, "State 1"}, {2, "Run"}}));
    EXPECT_EQ(draft.toStateOptions(), (std::vector<GraphOption> {{0, "Idle"}, {1, "State 1"}, {2, "Run"}}));
    EXPECT_EQ(draft.blendTreeOptions(), (std::vector<GraphOption> {{-1, "None"}, {0, "Move"}, {1, "BlendTree 1"}}));
    // Clips get no such fallback: an empty clip name stays empty but keeps its index, 1.
    EXPECT_EQ(AnimatorGraphDraft::clipOptions({"Idle", ""}), (std::vector<GraphOption> {{-1, "None"}, {0, "Idle"}, {1, ""}}));
    draft.addTransition();
    EXPECT_EQ(draft.transitions.back().toState, 0);
    draft.addCondition(0);
    // A new condition takes the name of the first parameter.
    EXPECT_EQ(draft.transitions[0].conditions[0].parameter, "Speed");
    // Two parameters are called "Speed"; the first one, an Int, decides.
    EXPECT_EQ(draft.parameterType("Speed"), "Int");
    // The lookup respects case, so "speed" finds nothing and yields the default type, Float.
    EXPECT_EQ(draft.parameterType("speed"), "Float");

    // A threshold written for a removed condition changes nothing.
    const GraphRecordId id = draft.transitions[0].conditions[0].id;
    EXPECT_TRUE(draft.updateCondition(id, [](GraphCondition& c) { c.threshold = 2.0f; }));
    draft.removeCondition(0, 0);
    const std::string before = draft.signature();
    EXPECT_FALSE(draft.updateCondition(id, [](GraphCondition& c) { c.threshold = 3.0f; }));
    EXPECT_EQ(draft.signature(), before);
}

TEST(AnimatorGraphDraft, GridPositionsWrapAtTheCanvasWidthAndStopAboveItsFoot)
{
    AnimatorGraphDraft draft;
    for (int i = 0; i < 7; ++i)
        draft.addState();
    // Columns are 220 apart from x 120 and rows 120 apart from y 90. Width 700 holds three columns
    // (700 / 220 is 3.18). The seventh node starts a third row, which would lie at 330, but it is
    // held at 240, 80 above the foot of a canvas 320 high.
    const std::vector<GraphPoint> expected
        = {{120, 90}, {340, 90}, {560, 90}, {120, 210}, {340, 210}, {560, 210}, {120, 240}};
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draft.nodePoint(int64_t(i), 700, 320), expected[i]);
    }
    // One point short of 660 leaves two columns, so index 1 still sits in the first row and index
    // 2 wraps to the second.
    EXPECT_EQ(draft.nodePoint(1, 659, 320), (GraphPoint {340, 90}));
    EXPECT_EQ(draft.nodePoint(2, 659, 320), (GraphPoint {120, 210}));
    // Widths below one column, even 0, still give one column, so index 1 goes straight to the
    // second row.
    for (const double narrow : {219.0, 0.0})
        EXPECT_EQ(draft.nodePoint(1, narrow, 320), (GraphPoint {120, 210}));
    // Seven states end at index 6. Neither 7 nor -1, the any source, has a node, so there is no
    // point to return.
    EXPECT_EQ(draft.nodePoint(7, 700, 320), std::nullopt);
    EXPECT_EQ(draft.nodePoint(-1, 700, 320), std::nullopt);
    // This placement differs from the grid: it puts index 0 at y 100, where nodePoint() above gave
    // 90.
    EXPECT_EQ(draft.defaultPosition(0, 700, 320), (GraphPoint {120, 100}));

    // The layout runs once per load and keeps drags; a later state follows its grid cell.
    draft.initializePositionsIfNeeded(700, 320);
    // Stands for a drag. Positions are keyed by state id, not by index, and a stored one wins over
    // the grid. The second initialize call must leave it as it is.
    draft.nodePositions[draft.states[0].id] = {10, 10};
    draft.initializePositionsIfNeeded(700, 320);
    EXPECT_EQ(draft.nodePoint(0, 700, 320), (GraphPoint {10, 10}));
    draft.addState();
    // The layout has already run, so the new state gets no stored position and its place is worked
    // out when asked for.
    EXPECT_FALSE(draft.nodePositions.contains(draft.states.back().id));
    AnimatorGraphDraft empty;
    empty.initializePositionsIfNeeded(700, 320);
    // With no states the flag stays unset, so an early call on an empty draft does not use up the
    // single layout.
    EXPECT_FALSE(empty.didInitPositions);
}

TEST(AnimatorGraphDraft, CurvesNeedBothEndsOrAnAnySourceWithATarget)
{
    const AnimatorGraphDraft draft = draftOf({{"states", {json::object(), json::object()}},
        {"transitions", {{{"from", 0}, {"to", 1}}, {{"from", -1}, {"to", 1}}, {{"from", 0}, {"to", -1}},
                            {{"from", 0}, {"to", 2}}, {{"from", 5}, {"to", 1}}}}});
    // Only the first two transitions give curves. The third has no target, the fourth points at
    // state 2 of two states, and the fifth starts from 5, which is out of range and is not taken
    // for the any source.
    const std::vector<GraphCurve> curves = draft.curves(700, 320);
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_FALSE(curves[0].stub);
    EXPECT_EQ(curves[0].from, (GraphPoint {120, 90}));
    EXPECT_EQ(curves[0].to, (GraphPoint {340, 90}));
    EXPECT_TRUE(curves[1].stub);
    // A stub has no source node, so it starts at x 24, level with its target, state 1 at (340,
    // 90).
    EXPECT_EQ(curves[1].from, (GraphPoint {24, 90}));
}

// The editor is declared last and so destroyed first, while the reports its callback writes to
// still exist. The callback captures this, so the fixture must stay where it was built.
struct GraphEditorFixture {
    FakeEditorBridge bridge;
    ManualEditorScheduler scheduler;
    std::vector<bool> reports;
    std::unique_ptr<AnimatorGraphEditorModel> editor;

    GraphEditorFixture()
    {
        bridge.inspectorAnswers["animatorGraph"]
            = {{"info", {{"states", {{{"name", "Idle"}}}}, {"parameters", {{{"name", "speed"}}}}}}};
        editor = std::make_unique<AnimatorGraphEditorModel>(
            bridge, scheduler, "hero", std::vector<std::string> {"Idle"}, [this](bool dirty) { reports.push_back(dirty); });
        // The answer is planted before the load, and the drain lets the load finish, so tests
        // begin with a loaded, clean draft and one report already made.
        editor->loadGraph();
        scheduler.drain();
    }
    size_t graphWrites()
    {
        size_t count = 0;
        // Adds 1 for each call that matches. The space after hero keeps a longer entity id with
        // the same beginning from counting.
        for (const std::string& call : bridge.takeCalls())
            count += call.starts_with("setAnimatorGraph hero ");
        return count;
    }
};

TEST(AnimatorGraphEditorModel, EditsReportDirtyUntilUndoneAppliedOrReloaded)
{
    GraphEditorFixture f;
    ASSERT_TRUE(f.editor->loaded());
    EXPECT_EQ(f.reports, (std::vector<bool> {false}));
    // Draft fields are written directly, so draftEdited() must follow for the editor to notice.
    // The loaded state had the default speed 1.0, so writing 1.0 back returns to the loaded graph
    // and reports false.
    f.editor->draft.states[0].speed = 2.0f;
    f.editor->draftEdited();
    f.editor->draft.states[0].speed = 1.0f;
    f.editor->draftEdited();
    EXPECT_EQ(f.reports, (std::vector<bool> {false, true, false}));

    // A record replaced by an equal one is a change: it has a new id.
    f.editor->draft.removeParameter(0);
    f.editor->draft.addParameter();
    f.editor->draft.parameters[0].name = "speed";
    f.editor->draftEdited();
    EXPECT_TRUE(f.editor->isDirty());
    // Takes the calls made so far, so that the count below covers only the apply.
    f.bridge.takeCalls();
    ASSERT_TRUE(f.editor->applyGraph());
    EXPECT_EQ(f.graphWrites(), 1u);
    // The applied draft becomes the new clean state, new parameter id included.
    EXPECT_FALSE(f.editor->isDirty());
    EXPECT_EQ(f.reports.back(), false);

    f.editor->draft.addState();
    f.editor->draftEdited();
    // Reloading discards the added state: the bridge still answers with the single state Idle.
    f.editor->loadGraph();
    f.scheduler.drain();
    EXPECT_FALSE(f.editor->isDirty());
    EXPECT_EQ(f.editor->draft.states.size(), 1u);
}

TEST(AnimatorGraphEditorModel, ARefusedApplyKeepsTheDraftDirtyAndShowsWhy)
{
    GraphEditorFixture f;
    f.editor->draft.addState();
    f.editor->draftEdited();
    f.bridge.animatorGraphAccepted = false;
    EXPECT_FALSE(f.editor->applyGraph());
    EXPECT_EQ(f.editor->applyError(), std::string(AnimatorGraphEditorModel::kRejected));
    EXPECT_TRUE(f.editor->isDirty());
    // The loaded state and the added one are both still there, so the user loses nothing and can
    // apply again.
    EXPECT_EQ(f.editor->draft.states.size(), 2u);
    f.bridge.animatorGraphAccepted = true;
    // The same draft is sent again without another edit, which works because the refusal left it
    // dirty; success also clears the old error.
    EXPECT_TRUE(f.editor->applyGraph());
    EXPECT_EQ(f.editor->applyError(), std::nullopt);

    // An unreadable answer changes nothing.
    f.bridge.inspectorAnswers["animatorGraph"] = {{"info", "broken"}};
    // The info value is a string where an object belongs. The load must then leave the two applied
    // states in place rather than empty the draft.
    f.editor->loadGraph();
    f.scheduler.drain();
    EXPECT_EQ(f.editor->draft.states.size(), 2u);
}

} // namespace
