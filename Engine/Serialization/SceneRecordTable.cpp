/*
 * Collects pointers to the registered rows in one process-wide table, with two slot-sorted lists
 * for the rows that can write or read.
 */
#include "Serialization/SceneRecordTable.h"

#include <algorithm>

namespace Solvarin::SceneRecordTable {
namespace {

struct Table {
    std::vector<const SceneRecordType*> rows;
    std::vector<const SceneRecordType*> writers;
    std::vector<const SceneRecordType*> readers;
};

// Filled by static registrars of several files, so it is built on first use.
Table& table()
{
    static Table instance;
    return instance;
}

} // namespace

void add(std::span<const SceneRecordType> rows)
{
    Table& t = table();
    for (const SceneRecordType& row : rows) {
        // Only the address is stored, so the caller's rows must outlive the table.
        t.rows.push_back(&row);
        if (row.write)
            t.writers.push_back(&row);
        if (row.read)
            t.readers.push_back(&row);
    }
    // Each call sorts again, since a later file may add a lower slot: 200 arriving after 700 moves
    // ahead of it.
    std::stable_sort(t.writers.begin(), t.writers.end(),
        [](const SceneRecordType* a, const SceneRecordType* b) { return a->writeSlot < b->writeSlot; });
    std::stable_sort(t.readers.begin(), t.readers.end(),
        [](const SceneRecordType* a, const SceneRecordType* b) { return a->readSlot < b->readSlot; });
}

// This is the live vector, so a later add can invalidate iterators into it.
const std::vector<const SceneRecordType*>& rows()
{
    return table().rows;
}

const std::vector<const SceneRecordType*>& writers()
{
    return table().writers;
}

const std::vector<const SceneRecordType*>& readers()
{
    return table().readers;
}

} // namespace Solvarin::SceneRecordTable
