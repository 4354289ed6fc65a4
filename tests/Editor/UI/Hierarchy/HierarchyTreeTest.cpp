#include "UI/Hierarchy/HierarchyTree.h"
#include "UI/Hierarchy/HierarchyDropDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

/// Entities from "uuid:parent" words ("A" is a root, "B:A" lies under A); the name is the uuid.
std::vector<EntityInfo> list(std::initializer_list<const char*> words)
{
    std::vector<EntityInfo> entities;
    for (std::string word : words) {
        EntityInfo entity;
        const size_t colon = word.find(':');
        entity.uuid = word.substr(0, colon);
        entity.name = entity.uuid;
        entity.parentUUID = colon == std::string::npos ? "" : word.substr(colon + 1);
        entities.push_back(entity);
    }
    return entities;
}

/// The forest as "A(B,D) C".
std::string forest(std::span<const HierarchyNode> nodes)
{
    std::string text;
    for (const HierarchyNode& node : nodes) {
        if (!text.empty())
            text += " ";
        text += node.entity->uuid;
        if (!node.children.empty()) {
            std::string inner = forest(node.children);
            std::replace(inner.begin(), inner.end(), ' ', ',');
            text += "(" + inner + ")";
        }
    }
    return text;
}

/// The visible rows as "A0 B1 D1 C0".
std::string rows(const HierarchyTree& tree)
{
    std::string text;
    for (const VisibleHierarchyRow& row : tree.visibleHierarchyRows())
        text += (text.empty() ? "" : " ") + row.node->entity->uuid + std::to_string(row.depth);
    return text;
}

} // namespace

TEST(HierarchyTree, ForestKeepsListOrderAndLeavesLoopsOut)
{
    struct Case {
        const char* what;
        std::vector<EntityInfo> entities;
        const char* forest;
    };
    const Case cases[] = {
        {"roots and children in list order", list({"A", "B:A", "C", "D:A"}), "A(B,D) C"},
        {"a child listed before its parent", list({"B:A", "A", "C:B"}), "A(B(C))"},
        {"an unknown parent makes a root in place", list({"A", "B:gone", "C"}), "A B C"},
        {"self and mutual parents with what hangs below them", list({"A", "S:S", "X:Y", "Y:X", "Z:X", "B:A"}),
            "A(B)"},
        {"a repeated uuid keeps its first row", list({"A", "B:A", "B", "C:B"}), "A(B(C))"},
        {"nothing listed", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HierarchyTree tree;
        tree.rebuildHierarchyCache(c.entities);
        EXPECT_EQ(forest(tree.cachedHierarchyRoots()), c.forest);
    }

    // The parent map holds every listed entity, loops and unknown parents included.
    HierarchyTree tree;
    tree.rebuildHierarchyCache(list({"A", "X:Y", "Y:X", "B:gone"}));
    EXPECT_EQ(tree.parentOf("A"), "");
    EXPECT_EQ(tree.parentOf("X"), "Y");
    EXPECT_EQ(tree.parentOf("B"), "gone");
    EXPECT_FALSE(tree.parentOf("gone"));
}

TEST(HierarchyTree, FirstRebuildExpandsAllAndNewcomersStartCollapsed)
{
    HierarchyTree tree;
    tree.rebuildHierarchyCache(list({"A", "B:A", "C:B", "D"}));
    EXPECT_EQ(rows(tree), "A0 B1 C2 D0");

    // A leaf expanded by the first rebuild shows a child added later; a newcomer with children is closed.
    tree.rebuildHierarchyCache(list({"A", "B:A", "C:B", "D", "E:D", "N:A", "M:N"}));
    EXPECT_EQ(rows(tree), "A0 B1 C2 N1 D0 E1");
    EXPECT_FALSE(tree.isExpanded("N"));

    // Collapsing hides the whole subtree whatever is expanded inside it.
    tree.toggleExpanded("A");
    EXPECT_EQ(rows(tree), "A0 D0 E1");
    tree.toggleExpanded("A");
    tree.toggleExpanded("N");
    EXPECT_EQ(rows(tree), "A0 B1 C2 N1 M2 D0 E1");

    // An entity that leaves the list is forgotten and comes back collapsed.
    tree.rebuildHierarchyCache(list({"A", "B:A", "C:B", "D"}));
    EXPECT_FALSE(tree.isExpanded("N"));
    tree.rebuildHierarchyCache(list({"A", "B:A", "C:B", "D", "N:A", "M:N"}));
    EXPECT_EQ(rows(tree), "A0 B1 C2 N1 D0");
}

TEST(HierarchyTree, ASameUUIDListMovesNodesAndKeepsTheExpansion)
{
    HierarchyTree tree;
    tree.rebuildHierarchyCache(list({"A", "B:A", "C", "D:C"}));
    tree.toggleExpanded("C");
    EXPECT_EQ(rows(tree), "A0 B1 C0");
    // A reparent and a rename publish the same uuids in the same order.
    std::vector<EntityInfo> moved = list({"A", "B:C", "C", "D:B"});
    moved[0].name = "Renamed";
    tree.rebuildHierarchyCache(moved);
    EXPECT_EQ(forest(tree.cachedHierarchyRoots()), "A C(B(D))");
    EXPECT_EQ(tree.cachedHierarchyRoots()[0].entity->name, "Renamed");
    EXPECT_EQ(rows(tree), "A0 C0");
    EXPECT_EQ(tree.parentOf("D"), "B");
    tree.toggleExpanded("C");
    EXPECT_EQ(rows(tree), "A0 C0 B1 D2");
}

TEST(HierarchyTree, AnEmptiedExpansionSetExpandsTheNextListFully)
{
    HierarchyTree tree;
    tree.rebuildHierarchyCache(list({"A", "B:A"}));
    // A list that shares no uuid empties the set and shows fully collapsed...
    tree.rebuildHierarchyCache(list({"P", "Q:P", "R:Q"}));
    EXPECT_EQ(tree.expandedCount(), 0u);
    EXPECT_EQ(rows(tree), "P0");
    // ...and the next published change expands every node again.
    tree.rebuildHierarchyCache(list({"P", "Q:P", "R:Q", "S"}));
    EXPECT_EQ(rows(tree), "P0 Q1 R2 S0");

    // Forgetting the expansion (a newly opened scene) makes the next rebuild the first again, also for
    // the same uuids.
    tree.toggleExpanded("P");
    tree.forgetExpansion();
    EXPECT_EQ(tree.expandedCount(), 0u);
    tree.rebuildHierarchyCache(list({"P", "Q:P", "R:Q", "S"}));
    EXPECT_EQ(rows(tree), "P0 Q1 R2 S0");
}

TEST(HierarchyTree, ReparentCheckRefusesItselfAndEveryDescendant)
{
    HierarchyTree tree;
    // A > B > C > D, E > F, G
    tree.rebuildHierarchyCache(list({"A", "B:A", "C:B", "D:C", "E", "F:E", "G"}));
    struct Case {
        std::vector<std::string> dragging;
        std::optional<std::string> target;
        bool allowed;
    };
    const Case cases[] = {
        {{"A"}, "A", false},
        {{"A"}, "B", false},
        {{"A"}, "D", false},
        {{"C"}, "B", true},
        {{"C"}, "A", true},
        {{"A"}, "G", true},
        {{"A", "E", "G"}, "F", false},
        {{"A", "E", "G"}, "C", false},
        {{"B", "E"}, "A", true},
        {{}, "G", false},
        {{}, std::nullopt, false},
        {{"D"}, std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            ::testing::Message() << c.dragging.size() << " dragged onto " << c.target.value_or("(root)"));
        EXPECT_EQ(tree.canReparent(c.dragging, c.target), c.allowed);
    }
    EXPECT_TRUE(tree.isAncestor("A", "D"));
    EXPECT_FALSE(tree.isAncestor("D", "D"));
    EXPECT_FALSE(tree.isAncestor("E", "D"));
}

TEST(HierarchyTree, LoopingParentMapEndsTheWalkAndDeepChainsStayWhole)
{
    HierarchyTree tree;
    tree.rebuildHierarchyCache(list({"X:Y", "Y:X", "Z", "W:X"}));
    // The walk above W circles X, Y, X, ... : it must end, finding no Z on the way.
    EXPECT_FALSE(tree.isAncestor("Z", "W"));
    EXPECT_TRUE(tree.isAncestor("Y", "W"));
    EXPECT_TRUE(tree.canReparent({"Z"}, std::string("W")));
    EXPECT_FALSE(tree.canReparent({"Y"}, std::string("W")));

    // A chain as long as the list: the step limit still reaches the top, and flattening holds the depth.
    const int depth = 100000;
    std::vector<EntityInfo> chain(depth);
    for (int i = 0; i < depth; ++i) {
        chain[size_t(i)].uuid = "e" + std::to_string(i);
        chain[size_t(i)].parentUUID = i == 0 ? "" : "e" + std::to_string(i - 1);
    }
    HierarchyTree deep;
    deep.rebuildHierarchyCache(chain);
    EXPECT_TRUE(deep.isAncestor("e0", "e" + std::to_string(depth - 1)));
    const std::vector<VisibleHierarchyRow> shown = deep.visibleHierarchyRows();
    ASSERT_EQ(shown.size(), size_t(depth));
    EXPECT_EQ(shown.back().depth, depth - 1);
}

TEST(HierarchyDropDelegate, ExitClearsOnlyItsOwnTargetAndADropEndsIdle)
{
    HierarchyDragState state;
    state.draggingUUIDs = {"A"};
    bool allowed = true;
    std::vector<std::string> actions;
    auto row = [&](const char* uuid) {
        return HierarchyDropDelegate {std::string(uuid), [&] { return allowed; },
            [&, uuid] {
                actions.push_back(uuid);
                return state.dropTargetUUID == std::string(uuid);
            },
            &state};
    };
    const HierarchyDropDelegate root {std::nullopt, [&] { return !state.draggingUUIDs.empty(); },
        [&] {
            actions.push_back("root");
            return true;
        },
        &state};

    row("B").dropEntered();
    EXPECT_EQ(state.dropTargetUUID, "B");
    // C's entry arrives before B's exit: the late exit keeps C.
    row("C").dropEntered();
    row("B").dropExited();
    EXPECT_EQ(state.dropTargetUUID, "C");
    row("C").dropExited();
    EXPECT_FALSE(state.dropTargetUUID);

    // A refused row is not marked, yet the drag counts as running (the root hint shows).
    allowed = false;
    state.isDragging = false;
    row("D").dropEntered();
    EXPECT_FALSE(state.dropTargetUUID);
    EXPECT_TRUE(state.isDragging);

    // The action runs before the reset: it still sees the target.
    allowed = true;
    row("E").dropEntered();
    EXPECT_TRUE(row("E").performDrop());
    EXPECT_TRUE(state.isIdle());
    EXPECT_FALSE(root.validateDrop());
    EXPECT_EQ(actions, std::vector<std::string> {"E"});
}
