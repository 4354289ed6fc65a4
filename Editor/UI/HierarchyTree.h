#pragma once

#include "UI/EditorRecords.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Solvarin {

/// One entity of the scene hierarchy with the entities listed under it, in entity-list order. Points into
/// the `HierarchyTree` that built it and stays valid until that tree's next rebuild.
struct HierarchyNode {
    const EntityInfo* entity = nullptr;
    std::span<const HierarchyNode> children;
};

/// One shown row: a node (with its whole subtree) at its depth, 0 for a root.
struct VisibleHierarchyRow {
    const HierarchyNode* node = nullptr;
    int depth = 0;
};

/// The scene hierarchy without its view: the forest and the parent map of the entity list last rebuilt
/// from, the set of expanded entities, the flattened rows and the reparent check. Main thread. Not
/// copyable: its maps point into its own copy of the list.
class HierarchyTree {
public:
    /// Hashes uuid texts and views alike, so look-ups take a `std::string_view`.
    struct UUIDHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };
    using UUIDSet = std::unordered_set<std::string, UUIDHash, std::equal_to<>>;

    HierarchyTree() = default;
    HierarchyTree(const HierarchyTree&) = delete;
    HierarchyTree& operator=(const HierarchyTree&) = delete;

    /// Takes a copy of `entities`, replaces the parent map and the forest by theirs, then syncs the
    /// expanded set: an empty set expands everything, otherwise entities that left the list are forgotten
    /// and newcomers start collapsed. A repeated uuid keeps only its first row in the map and the forest.
    void rebuildHierarchyCache(const std::vector<EntityInfo>& entities);

    /// Roots in list order: entities without a parent or whose parent is not listed. Entities whose parent
    /// links close a loop are reached from no root and are absent, with everything below them.
    std::span<const HierarchyNode> cachedHierarchyRoots() const { return {m_nodes.data(), m_rootCount}; }
    /// Depth-first pre-order rows, descending only into expanded nodes.
    std::vector<VisibleHierarchyRow> visibleHierarchyRows() const;
    /// The entity list of the last rebuild, in its order (the search runs over it).
    const std::vector<EntityInfo>& entities() const { return m_entities; }
    /// The listed entity's `parentUUID` ("" for a root), or none when the uuid is not listed.
    std::optional<std::string_view> parentOf(std::string_view uuid) const;

    const UUIDSet& expandedNodes() const { return m_expanded; }
    bool isExpanded(std::string_view uuid) const;
    /// A row's disclosure: removes an expanded uuid, inserts any other.
    void toggleExpanded(const std::string& uuid);

    /// True when `candidate` lies on the parent chain above `uuid` (never `uuid` itself). The walk reads
    /// only the parent map and ends after as many steps as there are listed entities, so a looping map
    /// cannot hang it.
    bool isAncestor(std::string_view candidate, std::string_view uuid) const;
    /// Whether the dragged entities may go under `target` (none: the scene root): nothing dragged, a
    /// dragged target or a target below a dragged entity is refused.
    bool canReparent(
        const std::vector<std::string>& dragging, const std::optional<std::string>& target) const;

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    /// `parentRow` marks the rows that repeat an earlier uuid.
    void syncExpandedNodes(const std::vector<uint32_t>& parentRow);
    uint32_t indexOf(std::string_view uuid) const;

    std::vector<EntityInfo> m_entities;
    /// uuid to its first row in `m_entities`; the keys view `m_entities`' strings.
    std::unordered_map<std::string_view, uint32_t, UUIDHash, std::equal_to<>> m_index;
    /// Breadth-first, so every node's children are contiguous; reserved up front, so never reallocated.
    std::vector<HierarchyNode> m_nodes;
    size_t m_rootCount = 0;
    UUIDSet m_expanded;
    /// Per row of `m_entities`: whether its uuid is in `m_expanded` (the flattening reads this).
    std::vector<char> m_expandedFlags;
};

} // namespace Solvarin
