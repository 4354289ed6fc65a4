/*
 * Builds the entity forest from a flat list and flattens its expanded part into rows, using
 * standard hash containers for look-up. A rebuild fills the uuid index first, then links children
 * to parents by row number, and syncs expansion last. Expansion lives twice: a set of uuids that
 * carries over between lists, and a flag per row that spares the flattening a hash look-up. Both
 * have to be updated together.
 */
#include "UI/HierarchyTree.h"

#include <algorithm>

namespace Solvarin {

namespace {

/// Marks a row whose uuid an earlier row already holds.
constexpr uint32_t kRepeated = UINT32_MAX - 1;

} // namespace

// Repeats were never inserted, so the answer is the first row that holds the uuid.
uint32_t HierarchyTree::indexOf(std::string_view uuid) const
{
    const auto it = m_index.find(uuid);
    return it == m_index.end() ? kNone : it->second;
}

std::optional<std::string_view> HierarchyTree::parentOf(std::string_view uuid) const
{
    const uint32_t row = indexOf(uuid);
    if (row == kNone)
        return std::nullopt;
    return std::string_view(m_entities[row].parentUUID);
}

void HierarchyTree::rebuildHierarchyCache(const std::vector<EntityInfo>& entities)
{
    // The index and the nodes point into the old copy: drop them before it goes.
    m_index.clear();
    m_nodes.clear();
    m_rootCount = 0;
    m_entities = entities;
    const uint32_t count = static_cast<uint32_t>(m_entities.size());
    m_index.reserve(count);
    // The whole index is filled before any parent is resolved, because a child may be listed ahead
    // of its parent. `try_emplace` leaves an existing key alone, so the first row wins.
    for (uint32_t row = 0; row < count; ++row)
        m_index.try_emplace(std::string_view(m_entities[row].uuid), row);

    // Child lists in list order, packed into one array: count per parent, then fill.
    std::vector<uint32_t> parentRow(count, kNone);
    std::vector<uint32_t> childStart(size_t(count) + 1, 0);
    std::vector<uint32_t> roots;
    for (uint32_t row = 0; row < count; ++row) {
        const EntityInfo& entity = m_entities[row];
        // The index returns the first holder of a uuid; any other row with it is a repeat and gets
        // neither a node nor children.
        if (indexOf(entity.uuid) != row) {
            parentRow[row] = kRepeated;
            continue;
        }
        const uint32_t parent = entity.parentUUID.empty() ? kNone : indexOf(entity.parentUUID);
        parentRow[row] = parent;
        if (parent == kNone)
            roots.push_back(row);
        else
            ++childStart[parent + 1];
    }
    for (uint32_t row = 0; row < count; ++row)
        childStart[row + 1] += childStart[row];
    std::vector<uint32_t> childRows(childStart[count]);
    // Each parent's next free place in `childRows`, advanced as its children are filled in; the
    // starts themselves stay intact for the node pass.
    std::vector<uint32_t> cursor(childStart.begin(), childStart.end() - 1);
    for (uint32_t row = 0; row < count; ++row)
        if (parentRow[row] != kNone && parentRow[row] != kRepeated)
            childRows[cursor[parentRow[row]]++] = row;

    // Breadth first from the roots: a node's children are appended together, so they are contiguous, and
    // nothing on a parent loop is ever reached.
    m_nodes.reserve(count);
    for (uint32_t row : roots)
        m_nodes.push_back(HierarchyNode {&m_entities[row], {}});
    m_rootCount = roots.size();
    for (size_t k = 0; k < m_nodes.size(); ++k) {
        // Every node points into `m_entities`, so the distance from its start is the row.
        const auto row = static_cast<uint32_t>(m_nodes[k].entity - m_entities.data());
        const uint32_t begin = childStart[row];
        const uint32_t end = childStart[row + 1];
        const size_t first = m_nodes.size();
        for (uint32_t c = begin; c < end; ++c)
            m_nodes.push_back(HierarchyNode {&m_entities[childRows[c]], {}});
        m_nodes[k].children = std::span<const HierarchyNode>(m_nodes.data() + first, end - begin);
    }

    // Runs after the repeats are marked, since the sync has to skip them.
    syncExpandedNodes(parentRow);
}

// Brings the set and the row flags in line with the new list. An empty set opens everything,
// including when the last expanded entity was collapsed by hand.
void HierarchyTree::syncExpandedNodes(const std::vector<uint32_t>& parentRow)
{
    const size_t count = m_entities.size();
    m_expandedFlags.assign(count, 0);
    if (m_expanded.empty()) {
        m_expanded.reserve(count);
        for (size_t row = 0; row < count; ++row) {
            m_expanded.insert(m_entities[row].uuid);
            m_expandedFlags[row] = 1;
        }
        return;
    }
    size_t kept = 0;
    for (size_t row = 0; row < count; ++row) {
        // Counting a repeat would raise `kept` above the number of distinct uuids and spoil the
        // comparison with the set's size.
        if (parentRow[row] == kRepeated)
            continue;
        if (m_expanded.find(std::string_view(m_entities[row].uuid)) != m_expanded.end()) {
            m_expandedFlags[row] = 1;
            ++kept;
        }
    }
    // The set changes only when some expanded entity left the list.
    if (kept == m_expanded.size())
        return;
    // If A, B and C were expanded and B has left, `kept` is 2 against 3, and the set is rebuilt
    // from the flags as A and C.
    UUIDSet next;
    next.reserve(kept);
    for (size_t row = 0; row < count; ++row)
        if (m_expandedFlags[row])
            next.insert(m_entities[row].uuid);
    m_expanded.swap(next);
}

std::vector<VisibleHierarchyRow> HierarchyTree::visibleHierarchyRows() const
{
    std::vector<VisibleHierarchyRow> rows;
    rows.reserve(m_entities.size());
    // An explicit stack: a deep parent chain must not exhaust the thread's stack.
    std::vector<VisibleHierarchyRow> pending;
    // The stack hands back the last item pushed, so roots and children go on in reverse to come
    // out in list order.
    for (size_t root = m_rootCount; root-- > 0;)
        pending.push_back(VisibleHierarchyRow {&m_nodes[root], 0});
    while (!pending.empty()) {
        const VisibleHierarchyRow row = pending.back();
        pending.pop_back();
        rows.push_back(row);
        const HierarchyNode& node = *row.node;
        if (node.children.empty() || !m_expandedFlags[size_t(node.entity - m_entities.data())])
            continue;
        for (size_t child = node.children.size(); child-- > 0;)
            pending.push_back(VisibleHierarchyRow {&node.children[child], row.depth + 1});
    }
    return rows;
}

bool HierarchyTree::isExpanded(std::string_view uuid) const
{
    return m_expanded.find(uuid) != m_expanded.end();
}

// A uuid that is not listed still enters the set, but has no flag to change; the next rebuild
// drops it if it is still missing.
void HierarchyTree::toggleExpanded(const std::string& uuid)
{
    const auto it = m_expanded.find(std::string_view(uuid));
    const bool expand = it == m_expanded.end();
    if (expand)
        m_expanded.insert(uuid);
    else
        m_expanded.erase(it);
    if (const uint32_t row = indexOf(uuid); row != kNone)
        m_expandedFlags[row] = expand ? 1 : 0;
}

bool HierarchyTree::isAncestor(std::string_view candidate, std::string_view uuid) const
{
    std::string_view current = parentOf(uuid).value_or(std::string_view());
    // The step limit loses no ancestor: a chain without a loop has fewer listed ancestors than
    // there are entities, which leaves a step for an unlisted parent at its top.
    for (size_t steps = 0; !current.empty() && steps < m_entities.size(); ++steps) {
        if (current == candidate)
            return true;
        current = parentOf(current).value_or(std::string_view());
    }
    return false;
}

bool HierarchyTree::canReparent(
    const std::vector<std::string>& dragging, const std::optional<std::string>& target) const
{
    if (dragging.empty())
        return false;
    // The scene root lies below no entity, so no chain needs checking.
    if (!target)
        return true;
    if (std::find(dragging.begin(), dragging.end(), *target) != dragging.end())
        return false;
    for (const std::string& dragged : dragging)
        if (isAncestor(dragged, *target))
            return false;
    return true;
}

} // namespace Solvarin
