/*
 * Turns a flat entity list into a forest of nodes and a flattened list of shown rows, and carries
 * expansion from one list to the next. A rebuild indexes the uuids in a hash table, resolves each
 * parent to a row number, packs the child lists and lays the nodes out breadth first. Look-ups by
 * uuid use that same index, so they answer for the last rebuilt list. Row numbers tie the
 * entities, hashes, expansion flags and parent rows together, so these arrays must change as one.
 */
#include "UI/Hierarchy/HierarchyTree.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Solvarin {

namespace {

// Copying the bytes allows any alignment; the caller must have eight readable bytes at `bytes`.
uint64_t load8(const char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// Folds the high half into the low half around the multiply, because the table picks its slot from
// the low bits alone.
uint64_t mix(uint64_t h)
{
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
}

} // namespace

uint64_t HierarchyTree::hashUUID(std::string_view text)
{
    const size_t size = text.size();
    uint64_t h = 0x9E3779B97F4A7C15ull ^ size;
    // A short text cannot fill an eight-byte load, so its bytes are packed into a zeroed word. The
    // size in the seed separates texts that differ only by trailing zero bytes.
    if (size < 8) {
        uint64_t tail = 0;
        for (size_t i = 0; i < size; ++i)
            tail |= uint64_t(uint8_t(text[i])) << (8 * i);
        return mix(h ^ tail);
    }
    // For a text of 36 characters this steps through offsets 0, 8, 16 and 24, and the final load
    // starts at 28.
    for (size_t at = 0; at + 8 <= size; at += 8)
        h = mix(h ^ load8(text.data() + at)) + 0x9E3779B97F4A7C15ull;
    // The last eight bytes, overlapping what came before: no byte-by-byte tail.
    return mix(h ^ load8(text.data() + size - 8));
}

uint32_t HierarchyTree::Listing::find(std::string_view uuid, uint64_t hash) const
{
    // Without a table the mask below would wrap around to the largest value.
    if (table.empty())
        return kNone;
    const size_t mask = table.size() - 1;
    // Linear probing: the size is a power of two, so the mask wraps the slot at the end of the
    // table. The loop ends because free slots always remain, and reaching one proves that the uuid
    // is not indexed.
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = table[slot];
        if (entry == 0)
            return kNone;
        const uint32_t row = entry - 1;
        // The hash check skips most string compares, but only the text decides, since two uuids
        // may share a hash.
        if (hashes[row] == hash && entities[row].uuid == uuid)
            return row;
    }
}

void HierarchyTree::indexUUIDs()
{
    const std::vector<EntityInfo>& entities = m_list.entities;
    const size_t count = entities.size();
    m_list.hashes.resize(count);
    // 100 rows ask for 200 slots and get 256; up to 8 rows get 16.
    m_list.table.assign(std::bit_ceil(std::max<size_t>(2 * count, 16)), 0);
    m_parentRow.assign(count, kNone);
    const size_t mask = m_list.table.size() - 1;
    for (size_t row = 0; row < count; ++row) {
        const uint64_t hash = hashUUID(entities[row].uuid);
        m_list.hashes[row] = hash;
        for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
            const uint32_t entry = m_list.table[slot];
            if (entry == 0) {
                m_list.table[slot] = static_cast<uint32_t>(row + 1);
                break;
            }
            // Only earlier rows are in the table yet, so a match means a repeat. It is not
            // inserted, and look-ups keep finding the first row.
            if (m_list.hashes[entry - 1] == hash && entities[entry - 1].uuid == entities[row].uuid) {
                m_parentRow[row] = kRepeated;
                break;
            }
        }
    }
}

std::optional<std::string_view> HierarchyTree::parentOf(std::string_view uuid) const
{
    const uint32_t row = indexOf(uuid);
    if (row == kNone)
        return std::nullopt;
    return std::string_view(m_list.entities[row].parentUUID);
}

void HierarchyTree::rebuildHierarchyCache(const std::vector<EntityInfo>& entities)
{
    const size_t count = entities.size();
    // Order counts as well: the same uuids in another order would put the hashes and flags on the
    // wrong rows.
    const bool sameUUIDs = count == m_list.entities.size()
        && std::equal(entities.begin(), entities.end(), m_list.entities.begin(),
            [](const EntityInfo& a, const EntityInfo& b) { return a.uuid == b.uuid; });
    // The nodes point into the old copy: drop them before it changes.
    m_nodes.clear();
    m_rootCount = 0;
    // Nothing expanded (the first list, a forgotten expansion, or after a list that shared no expanded
    // uuid): everything opens.
    // Otherwise expansion is kept for the entities still listed, and newcomers start collapsed.
    const bool expandAll = m_expandedCount == 0;
    if (sameUUIDs) {
        // A rename or a reparent: the index and the expansion still hold.
        m_list.entities = entities;
    } else {
        // The old list becomes the previous one (the copy recycles its buffers), and expansion is carried
        // over by looking each uuid up in the old index.
        std::swap(m_list, m_previous);
        m_list.entities = entities;
        indexUUIDs();
        m_list.expanded.assign(count, 0);
        // `setExpanded` counts up again from zero; `expandAll` was taken from the old count before
        // this reset.
        m_expandedCount = 0;
        if (!expandAll) {
            for (size_t row = 0; row < count; ++row) {
                if (m_parentRow[row] == kRepeated)
                    continue;
                const uint32_t old = m_previous.find(m_list.entities[row].uuid, m_list.hashes[row]);
                if (old != kNone && m_previous.expanded[old])
                    setExpanded(row, true);
            }
        }
    }
    if (expandAll)
        for (size_t row = 0; row < count; ++row)
            if (m_parentRow[row] != kRepeated)
                setExpanded(row, true);

    // Parent rows. Siblings are usually listed together: the last answer is reused for the same parent.
    std::string_view lastParent;
    uint32_t lastParentRow = kNone;
    for (size_t row = 0; row < count; ++row) {
        // When the uuids are unchanged these marks come from an earlier rebuild, so they must
        // survive this pass.
        if (m_parentRow[row] == kRepeated)
            continue;
        const std::string& parent = m_list.entities[row].parentUUID;
        if (parent.empty()) {
            m_parentRow[row] = kNone;
            continue;
        }
        if (parent != lastParent) {
            lastParent = parent;
            // An unlisted parent yields `kNone`, which turns the row into a root. That answer is
            // reused too.
            lastParentRow = indexOf(parent);
        }
        m_parentRow[row] = lastParentRow;
    }

    // Child lists in list order, packed into one array: count per parent, then fill.
    std::vector<uint32_t> childStart(count + 1, 0);
    std::vector<uint32_t> roots;
    for (size_t row = 0; row < count; ++row) {
        const uint32_t parent = m_parentRow[row];
        if (parent == kNone)
            roots.push_back(static_cast<uint32_t>(row));
        else if (parent != kRepeated)
            ++childStart[parent + 1];
    }
    // Running sums turn counts into offsets: with 2, 0 and 1 children, 0 2 0 1 becomes 0 2 2 3,
    // and row r owns the range from `childStart[r]` up to `childStart[r + 1]`.
    for (size_t row = 0; row < count; ++row)
        childStart[row + 1] += childStart[row];
    std::vector<uint32_t> childRows(childStart[count]);
    std::vector<uint32_t> cursor(childStart.begin(), childStart.end() - 1);
    for (size_t row = 0; row < count; ++row) {
        const uint32_t parent = m_parentRow[row];
        if (parent != kNone && parent != kRepeated)
            childRows[cursor[parent]++] = static_cast<uint32_t>(row);
    }

    // Breadth first from the roots: a node's children are appended together, so they are contiguous, and
    // nothing on a parent loop is ever reached.
    const EntityInfo* first = m_list.entities.data();
    // Each row is appended at most once, so this capacity suffices. A reallocation would leave the
    // child spans already stored dangling.
    m_nodes.reserve(count);
    for (uint32_t row : roots)
        m_nodes.push_back(HierarchyNode {first + row, {}});
    m_rootCount = roots.size();
    // The array is its own queue: the size is read again each time, as the body appends the
    // children still to be visited.
    for (size_t k = 0; k < m_nodes.size(); ++k) {
        const auto row = static_cast<size_t>(m_nodes[k].entity - first);
        const uint32_t begin = childStart[row];
        const uint32_t end = childStart[row + 1];
        const size_t start = m_nodes.size();
        for (uint32_t c = begin; c < end; ++c)
            m_nodes.push_back(HierarchyNode {first + childRows[c], {}});
        m_nodes[k].children = std::span<const HierarchyNode>(m_nodes.data() + start, end - begin);
    }
}

// The early return keeps `m_expandedCount` equal to the number of set flags when the state does
// not change.
void HierarchyTree::setExpanded(size_t row, bool expanded)
{
    char& flag = m_list.expanded[row];
    if (bool(flag) == expanded)
        return;
    flag = expanded ? 1 : 0;
    if (expanded)
        ++m_expandedCount;
    else
        --m_expandedCount;
}

std::vector<VisibleHierarchyRow> HierarchyTree::visibleHierarchyRows() const
{
    std::vector<VisibleHierarchyRow> rows;
    rows.reserve(m_list.entities.size());
    const EntityInfo* first = m_list.entities.data();
    // An explicit stack: a deep parent chain must not exhaust the thread's stack.
    std::vector<VisibleHierarchyRow> pending;
    // Pushed last to first, so the first root is popped first. Children go the same way, which
    // places a node's whole subtree before its next sibling.
    for (size_t root = m_rootCount; root-- > 0;)
        pending.push_back(VisibleHierarchyRow {&m_nodes[root], 0});
    while (!pending.empty()) {
        const VisibleHierarchyRow row = pending.back();
        pending.pop_back();
        rows.push_back(row);
        const HierarchyNode& node = *row.node;
        if (node.children.empty() || !m_list.expanded[size_t(node.entity - first)])
            continue;
        for (size_t child = node.children.size(); child-- > 0;)
            pending.push_back(VisibleHierarchyRow {&node.children[child], row.depth + 1});
    }
    return rows;
}

bool HierarchyTree::isExpanded(std::string_view uuid) const
{
    const uint32_t row = indexOf(uuid);
    return row != kNone && m_list.expanded[row];
}

void HierarchyTree::forgetExpansion()
{
    std::fill(m_list.expanded.begin(), m_list.expanded.end(), 0);
    m_expandedCount = 0;
}

void HierarchyTree::toggleExpanded(std::string_view uuid)
{
    const uint32_t row = indexOf(uuid);
    if (row != kNone)
        setExpanded(row, !m_list.expanded[row]);
}

// Climbs by uuid text, so an unlisted parent named at the top of the chain can still match
// `candidate` before the walk ends.
bool HierarchyTree::isAncestor(std::string_view candidate, std::string_view uuid) const
{
    std::string_view current = parentOf(uuid).value_or(std::string_view());
    for (size_t steps = 0; !current.empty() && steps < m_list.entities.size(); ++steps) {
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
    if (!target)
        return true;
    if (std::find(dragging.begin(), dragging.end(), *target) != dragging.end())
        return false;
    // With A above B above C, dropping A on C is refused because the chain above C holds A;
    // dropping C on A passes.
    for (const std::string& dragged : dragging)
        if (isAncestor(dragged, *target))
            return false;
    return true;
}

} // namespace Solvarin
