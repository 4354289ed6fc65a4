#pragma once

#include "UI/State/EditorRecords.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
/// from, the expanded entities, the flattened rows and the reparent check. Main thread. Not copyable: its
/// nodes point into its own copy of the list.
class HierarchyTree {
public:
    HierarchyTree() = default;
    HierarchyTree(const HierarchyTree&) = delete;
    HierarchyTree& operator=(const HierarchyTree&) = delete;

    /// Takes a copy of `entities`, replaces the parent map and the forest by theirs, then syncs the
    /// expansion: with nothing expanded everything is, otherwise entities that left the list are forgotten
    /// and newcomers start collapsed. A repeated uuid keeps only its first row in the map and the forest.
    void rebuildHierarchyCache(const std::vector<EntityInfo>& entities);

    /// Roots in list order: entities without a parent or whose parent is not listed. Entities whose parent
    /// links close a loop are reached from no root and are absent, with everything below them.
    std::span<const HierarchyNode> cachedHierarchyRoots() const { return {m_nodes.data(), m_rootCount}; }
    /// Depth-first pre-order rows, descending only into expanded nodes.
    std::vector<VisibleHierarchyRow> visibleHierarchyRows() const;
    /// The entity list of the last rebuild, in its order (the search runs over it).
    const std::vector<EntityInfo>& entities() const { return m_list.entities; }
    /// The listed entity's `parentUUID` ("" for a root), or none when the uuid is not listed.
    std::optional<std::string_view> parentOf(std::string_view uuid) const;

    /// How many listed entities are expanded. Expansion is kept only for listed entities: one that
    /// leaves the list is forgotten.
    size_t expandedCount() const { return m_expandedCount; }
    bool isExpanded(std::string_view uuid) const;
    /// Forgets every expanded entity, so the next rebuild expands everything as the first one does (the
    /// first list of a newly opened scene). Until then every node shows collapsed.
    void forgetExpansion();
    /// A row's disclosure: collapses an expanded entity, expands any other listed one.
    void toggleExpanded(std::string_view uuid);

    /// True when `candidate` lies on the parent chain above `uuid` (never `uuid` itself). The walk reads
    /// only the parent map and ends after as many steps as there are listed entities, so a looping map
    /// cannot hang it.
    bool isAncestor(std::string_view candidate, std::string_view uuid) const;
    /// Whether the dragged entities may go under `target` (none: the scene root): nothing dragged, a
    /// dragged target or a target below a dragged entity is refused.
    bool canReparent(
        const std::vector<std::string>& dragging, const std::optional<std::string>& target) const;

    /// The hash of a uuid text, eight bytes a step (every listed uuid is hashed on a rebuild).
    static uint64_t hashUUID(std::string_view text);

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    /// In `m_parentRow`: the row repeats an earlier row's uuid.
    static constexpr uint32_t kRepeated = UINT32_MAX - 1;

    /// A list with its uuid index: open addressing over rows (row + 1; 0 is free), at most half full.
    struct Listing {
        std::vector<EntityInfo> entities;
        std::vector<uint64_t> hashes;
        std::vector<uint32_t> table;
        /// Per row: expanded or not.
        std::vector<char> expanded;
        uint32_t find(std::string_view uuid, uint64_t hash) const;
    };

    /// Indexes `m_list`'s uuids, marking repeats in `m_parentRow`.
    void indexUUIDs();
    uint32_t indexOf(std::string_view uuid) const { return m_list.find(uuid, hashUUID(uuid)); }
    void setExpanded(size_t row, bool expanded);

    Listing m_list;
    /// The list before the last rebuild, kept to carry expansion over and to recycle its buffers.
    Listing m_previous;
    /// Per row: its parent's row, `kNone` for a root (no parent or an unlisted one), or `kRepeated`.
    std::vector<uint32_t> m_parentRow;
    /// Breadth-first, so every node's children are contiguous; reserved up front, so never reallocated.
    std::vector<HierarchyNode> m_nodes;
    size_t m_rootCount = 0;
    size_t m_expandedCount = 0;
};

} // namespace Solvarin
