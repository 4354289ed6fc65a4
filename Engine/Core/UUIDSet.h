#pragma once

#include "Core/UUID.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Solvarin {

namespace UUIDTable {

/// The value of a canonical UUID text (exactly 16 lower-case hex digits); false for any other text, so a
/// lookup by text matches exactly the texts `UUID::toString` gives.
inline bool ParseCanonical(std::string_view text, UUID& out)
{
    if (text.size() != 16)
        return false;
    uint64_t value = 0;
    for (const char c : text) {
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else
            return false;
        value = (value << 4) | digit;
    }
    out = UUID(value);
    return true;
}

/// Open addressing with linear probing over power-of-two tables; the key 0 marks a free slot, so the
/// UUID 0 is kept beside the table.
class Slots {
public:
    size_t size() const { return m_size + (m_hasZero ? 1 : 0); }
    size_t capacity() const { return m_keys.size(); }

    /// Slot of `key` (not 0), or of the free slot where it would go. The table must not be empty.
    size_t probe(uint64_t key) const
    {
        size_t slot = home(key);
        while (m_keys[slot] != 0 && m_keys[slot] != key)
            slot = (slot + 1) & m_mask;
        return slot;
    }

    /// Room for `count` keys without growing: `grow(capacity)` is told the new size before `move(from, to)`
    /// is called for every key re-placed.
    template<typename Grow, typename Move> void reserve(size_t count, Grow&& grow, Move&& move)
    {
        size_t wanted = 16;
        while (wanted * 3 < count * 4 + 4)
            wanted *= 2;
        if (wanted <= m_keys.size())
            return;
        grow(wanted);
        std::vector<uint64_t> old(wanted, 0);
        old.swap(m_keys);
        m_mask = wanted - 1;
        m_shift = 64;
        for (size_t n = wanted; n > 1; n >>= 1)
            --m_shift;
        for (size_t from = 0; from < old.size(); ++from) {
            if (old[from] == 0)
                continue;
            const size_t to = probe(old[from]);
            m_keys[to] = old[from];
            move(from, to);
        }
    }

    /// Frees `slot` and shifts the run after it back, so probes never stop early. Calls `move(from, to)` for
    /// every key moved.
    template<typename Move> void erase(size_t slot, Move&& move)
    {
        --m_size;
        size_t hole = slot;
        for (size_t next = (hole + 1) & m_mask; m_keys[next] != 0; next = (next + 1) & m_mask) {
            const size_t want = home(m_keys[next]);
            // The key may fill the hole when its home does not lie in (hole, next].
            if (((next - want) & m_mask) >= ((next - hole) & m_mask)) {
                m_keys[hole] = m_keys[next];
                move(next, hole);
                hole = next;
            }
        }
        m_keys[hole] = 0;
    }

    void clear()
    {
        std::fill(m_keys.begin(), m_keys.end(), 0);
        m_size = 0;
        m_hasZero = false;
    }

    std::vector<uint64_t> m_keys;
    size_t m_mask = 0;
    int m_shift = 64;
    size_t m_size = 0;
    bool m_hasZero = false;

private:
    size_t home(uint64_t key) const
    {
        return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift) & m_mask;
    }
};

/// Free-standing keys: the flat table plus the UUID 0 beside it.
class Keys {
public:
    size_t size() const { return m_slots.size(); }

    /// Slot of a held key (`npos` for the UUID 0), or `kAbsent`.
    static constexpr size_t kAbsent = static_cast<size_t>(-2);
    static constexpr size_t kZero = static_cast<size_t>(-1);
    size_t find(uint64_t key) const
    {
        if (key == 0)
            return m_slots.m_hasZero ? kZero : kAbsent;
        if (m_slots.m_size == 0)
            return kAbsent;
        const size_t slot = m_slots.probe(key);
        return m_slots.m_keys[slot] != 0 ? slot : kAbsent;
    }

    /// Slot of `key` after adding it (`kZero` for the UUID 0); `added` tells whether it was new. `grow` and
    /// `move` follow `Slots::reserve`.
    template<typename Grow, typename Move> size_t add(uint64_t key, bool& added, Grow&& grow, Move&& move)
    {
        if (key == 0) {
            added = !m_slots.m_hasZero;
            m_slots.m_hasZero = true;
            return kZero;
        }
        if (m_slots.m_size + 1 > m_slots.capacity() * 3 / 4)
            m_slots.reserve(m_slots.m_size + 1 > 8 ? (m_slots.m_size + 1) * 2 : 16, grow, move);
        const size_t slot = m_slots.probe(key);
        added = m_slots.m_keys[slot] == 0;
        if (added) {
            m_slots.m_keys[slot] = key;
            ++m_slots.m_size;
        }
        return slot;
    }

    template<typename Move> void remove(size_t slot, Move&& move)
    {
        if (slot == kZero)
            m_slots.m_hasZero = false;
        else
            m_slots.erase(slot, move);
    }

    Slots m_slots;
};

} // namespace UUIDTable

/// A fixed list of distinct UUIDs with their positions, shared by the sets and maps built over the same
/// members: such a set keeps one bit per listed UUID instead of a table of its own.
class UUIDIndex {
public:
    /// Lists `ids` in order; a repeated UUID keeps its first position.
    explicit UUIDIndex(std::vector<UUID> ids)
        : m_ids(std::move(ids))
    {
        m_slots.reserve(m_ids.size(), [&](size_t capacity) { m_positions.assign(capacity, 0); },
            [&](size_t from, size_t to) { m_positions[to] = m_positions[from]; });
        for (size_t i = 0; i < m_ids.size(); ++i) {
            const uint64_t key = m_ids[i].value();
            if (key == 0) {
                if (!m_hasZero)
                    m_zeroPosition = static_cast<uint32_t>(i);
                else
                    m_repeats = true;
                m_hasZero = true;
                continue;
            }
            const size_t slot = m_slots.probe(key);
            if (m_slots.m_keys[slot] == 0) {
                m_slots.m_keys[slot] = key;
                m_positions[slot] = static_cast<uint32_t>(i);
                ++m_slots.m_size;
            } else {
                m_repeats = true;
            }
        }
    }

    size_t size() const { return m_ids.size(); }
    UUID at(size_t position) const { return m_ids[position]; }
    /// True when some UUID is listed more than once.
    bool repeats() const { return m_repeats; }
    /// Where the `i`th listed UUID is kept: `i` itself unless it repeats an earlier one.
    size_t positionOf(size_t i) const { return m_repeats ? static_cast<size_t>(find(m_ids[i])) : i; }

    /// Position of `id`, or -1.
    int64_t find(UUID id) const
    {
        if (id.value() == 0)
            return m_hasZero ? static_cast<int64_t>(m_zeroPosition) : int64_t(-1);
        if (m_slots.m_size == 0)
            return -1;
        const size_t slot = m_slots.probe(id.value());
        return m_slots.m_keys[slot] != 0 ? static_cast<int64_t>(m_positions[slot]) : int64_t(-1);
    }

private:
    std::vector<UUID> m_ids;
    UUIDTable::Slots m_slots;
    std::vector<uint32_t> m_positions;
    bool m_hasZero = false;
    bool m_repeats = false;
    uint32_t m_zeroPosition = 0;
};

namespace UUIDTable {

/// Members by bit over a shared index, the rest in a flat table.
class Membership {
public:
    Membership() = default;
    explicit Membership(std::shared_ptr<const UUIDIndex> index)
        : m_index(std::move(index))
        , m_bits(m_index ? (m_index->size() + 63) / 64 : 0, 0)
    {
    }

    size_t size() const { return m_indexedCount + m_extra.size(); }
    const UUIDIndex* index() const { return m_index.get(); }
    bool hasBit(size_t position) const { return (m_bits[position >> 6] >> (position & 63)) & 1u; }
    /// True when the bit was clear.
    bool setBit(size_t position)
    {
        uint64_t& word = m_bits[position >> 6];
        const uint64_t mask = uint64_t(1) << (position & 63);
        if (word & mask)
            return false;
        word |= mask;
        ++m_indexedCount;
        return true;
    }
    /// Sets the bits of one 64-position word at once.
    void setWord(size_t word, uint64_t bits)
    {
        m_indexedCount += static_cast<size_t>(__builtin_popcountll(bits & ~m_bits[word]));
        m_bits[word] |= bits;
    }
    bool clearBit(size_t position)
    {
        uint64_t& word = m_bits[position >> 6];
        const uint64_t mask = uint64_t(1) << (position & 63);
        if (!(word & mask))
            return false;
        word &= ~mask;
        --m_indexedCount;
        return true;
    }
    void clear()
    {
        std::fill(m_bits.begin(), m_bits.end(), 0);
        m_indexedCount = 0;
        m_extra.m_slots.clear();
    }

    std::shared_ptr<const UUIDIndex> m_index;
    std::vector<uint64_t> m_bits;
    size_t m_indexedCount = 0;
    Keys m_extra;
};

/// Walks the indexed members, then the UUID 0 of the flat part, then its slots.
class KeyIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = UUID;
    using difference_type = std::ptrdiff_t;
    using pointer = const UUID*;
    using reference = UUID;

    KeyIterator() = default;
    KeyIterator(const Membership* members, size_t position) : m_members(members), m_position(position) { skip(); }

    UUID operator*() const
    {
        const size_t indexed = indexedSize();
        if (m_position < indexed)
            return m_members->m_index->at(m_position);
        if (m_position == indexed)
            return UUID(0);
        return UUID(m_members->m_extra.m_slots.m_keys[m_position - indexed - 1]);
    }
    KeyIterator& operator++()
    {
        ++m_position;
        skip();
        return *this;
    }
    KeyIterator operator++(int)
    {
        KeyIterator before = *this;
        ++*this;
        return before;
    }
    friend bool operator==(const KeyIterator& a, const KeyIterator& b) { return a.m_position == b.m_position; }

    static size_t endOf(const Membership& members)
    {
        return (members.m_index ? members.m_index->size() : 0) + 1 + members.m_extra.m_slots.capacity();
    }

private:
    size_t indexedSize() const { return m_members->m_index ? m_members->m_index->size() : 0; }
    void skip()
    {
        if (!m_members)
            return;
        const size_t indexed = indexedSize();
        const size_t end = endOf(*m_members);
        while (m_position < end) {
            if (m_position < indexed) {
                const uint64_t word = m_members->m_bits[m_position >> 6] >> (m_position & 63);
                if (word & 1u)
                    return;
                // Jump over the clear bits of this word.
                m_position = word ? m_position + static_cast<size_t>(__builtin_ctzll(word))
                                  : (m_position | 63) + 1;
                if (m_position > indexed)
                    m_position = indexed;
                continue;
            }
            if (m_position == indexed ? m_members->m_extra.m_slots.m_hasZero
                                      : m_members->m_extra.m_slots.m_keys[m_position - indexed - 1] != 0)
                return;
            ++m_position;
        }
    }

    const Membership* m_members = nullptr;
    size_t m_position = 0;
};

} // namespace UUIDTable

/// A set of UUIDs: inserts and look-ups hash a 64-bit value. Built over a `UUIDIndex`, the listed members are
/// bits and only the others take table slots. Canonical UUID texts are accepted wherever a UUID is, and name
/// the same member.
class UUIDSet {
public:
    using iterator = UUIDTable::KeyIterator;
    using const_iterator = UUIDTable::KeyIterator;

    UUIDSet() = default;
    /// An empty set whose members listed in `index` are kept as bits.
    explicit UUIDSet(std::shared_ptr<const UUIDIndex> index) : m_members(std::move(index)) { }
    UUIDSet(std::initializer_list<UUID> ids)
    {
        reserve(ids.size());
        for (const UUID id : ids)
            insert(id);
    }
    UUIDSet(std::initializer_list<std::string> texts)
    {
        reserve(texts.size());
        for (const std::string& text : texts)
            insert(text);
    }

    size_t size() const { return m_members.size(); }
    bool empty() const { return size() == 0; }
    void clear() { m_members.clear(); }
    /// Room for `count` members outside the index.
    void reserve(size_t count)
    {
        m_members.m_extra.m_slots.reserve(count, [](size_t) {}, [](size_t, size_t) {});
    }

    /// Adds the member at `position` of the set's index.
    bool insertIndexed(size_t position) { return m_members.setBit(position); }
    /// Adds the members at positions 64 x `word` + b of the set's index for every bit b of `bits`.
    void insertIndexedWord(size_t word, uint64_t bits) { m_members.setWord(word, bits); }

    /// True when `id` was not held yet.
    bool insert(UUID id)
    {
        if (const UUIDIndex* index = m_members.index()) {
            if (const int64_t position = index->find(id); position >= 0)
                return m_members.setBit(static_cast<size_t>(position));
        }
        bool added = false;
        m_members.m_extra.add(id.value(), added, [](size_t) {}, [](size_t, size_t) {});
        return added;
    }
    /// A text that is not a canonical UUID is not stored.
    bool insert(std::string_view text)
    {
        UUID id(0);
        return UUIDTable::ParseCanonical(text, id) && insert(id);
    }

    bool contains(UUID id) const
    {
        if (const UUIDIndex* index = m_members.index()) {
            if (const int64_t position = index->find(id); position >= 0)
                return m_members.hasBit(static_cast<size_t>(position));
        }
        return m_members.m_extra.find(id.value()) != UUIDTable::Keys::kAbsent;
    }
    bool contains(std::string_view text) const
    {
        UUID id(0);
        return UUIDTable::ParseCanonical(text, id) && contains(id);
    }
    size_t count(UUID id) const { return contains(id) ? 1 : 0; }
    size_t count(std::string_view text) const { return contains(text) ? 1 : 0; }

    size_t erase(UUID id)
    {
        if (const UUIDIndex* index = m_members.index()) {
            if (const int64_t position = index->find(id); position >= 0)
                return m_members.clearBit(static_cast<size_t>(position)) ? 1 : 0;
        }
        const size_t slot = m_members.m_extra.find(id.value());
        if (slot == UUIDTable::Keys::kAbsent)
            return 0;
        m_members.m_extra.remove(slot, [](size_t, size_t) {});
        return 1;
    }
    size_t erase(std::string_view text)
    {
        UUID id(0);
        return UUIDTable::ParseCanonical(text, id) ? erase(id) : 0;
    }

    iterator begin() const { return iterator(&m_members, 0); }
    iterator end() const { return iterator(nullptr, UUIDTable::KeyIterator::endOf(m_members)); }

    friend bool operator==(const UUIDSet& a, const UUIDSet& b)
    {
        if (a.size() != b.size())
            return false;
        for (const UUID id : a) {
            if (!b.contains(id))
                return false;
        }
        return true;
    }

private:
    UUIDTable::Membership m_members;
};

/// A map from UUID to `T` with the look-ups of `UUIDSet`; over a `UUIDIndex`, listed keys keep their values
/// by position.
template<typename T> class UUIDMap {
public:
    UUIDMap() = default;
    explicit UUIDMap(std::shared_ptr<const UUIDIndex> index)
        : m_members(std::move(index))
        , m_indexedValues(m_members.index() ? m_members.index()->size() : 0)
    {
    }

    size_t size() const { return m_members.size(); }
    bool empty() const { return size() == 0; }
    void clear()
    {
        m_members.clear();
        std::fill(m_indexedValues.begin(), m_indexedValues.end(), T {});
        std::fill(m_values.begin(), m_values.end(), T {});
        m_zero = T {};
    }
    /// Room for `count` keys outside the index.
    void reserve(size_t count)
    {
        m_members.m_extra.m_slots.reserve(count, grower(), mover());
        std::vector<T>().swap(m_oldValues);
    }

    /// Sets the value of the key at `position` of the map's index.
    void assignIndexed(size_t position, T value)
    {
        m_members.setBit(position);
        m_indexedValues[position] = std::move(value);
    }
    /// Marks the keys at positions 64 x `word` + b of the map's index held, for every bit b of `bits`, with the
    /// values `values` gives by position.
    template<typename Value> void assignIndexedWord(size_t word, uint64_t bits, Value&& values)
    {
        m_members.setWord(word, bits);
        for (uint64_t rest = bits; rest; rest &= rest - 1) {
            const size_t position = word * 64 + static_cast<size_t>(__builtin_ctzll(rest));
            m_indexedValues[position] = values(position);
        }
    }

    /// The value of `id`, default-made when new.
    T& operator[](UUID id)
    {
        if (const UUIDIndex* index = m_members.index()) {
            if (const int64_t position = index->find(id); position >= 0) {
                if (m_members.setBit(static_cast<size_t>(position)))
                    m_indexedValues[static_cast<size_t>(position)] = T {};
                return m_indexedValues[static_cast<size_t>(position)];
            }
        }
        bool added = false;
        const size_t slot = m_members.m_extra.add(id.value(), added, grower(), mover());
        if (!m_oldValues.empty())
            std::vector<T>().swap(m_oldValues);
        T& value = slot == UUIDTable::Keys::kZero ? m_zero : m_values[slot];
        if (added)
            value = T {};
        return value;
    }
    T& operator[](std::string_view text)
    {
        UUID id(0);
        UUIDTable::ParseCanonical(text, id);
        return (*this)[id];
    }

    /// The value of `id`, or null.
    const T* get(UUID id) const
    {
        if (const UUIDIndex* index = m_members.index()) {
            if (const int64_t position = index->find(id); position >= 0)
                return m_members.hasBit(static_cast<size_t>(position)) ? &m_indexedValues[static_cast<size_t>(position)]
                                                                       : nullptr;
        }
        const size_t slot = m_members.m_extra.find(id.value());
        if (slot == UUIDTable::Keys::kAbsent)
            return nullptr;
        return slot == UUIDTable::Keys::kZero ? &m_zero : &m_values[slot];
    }
    const T* get(std::string_view text) const
    {
        UUID id(0);
        return UUIDTable::ParseCanonical(text, id) ? get(id) : nullptr;
    }
    size_t count(UUID id) const { return get(id) ? 1 : 0; }
    size_t count(std::string_view text) const { return get(text) ? 1 : 0; }
    bool contains(UUID id) const { return get(id) != nullptr; }
    bool contains(std::string_view text) const { return get(text) != nullptr; }

    /// The value of a held key; an absent key is a caller's fault and gives a default value.
    const T& at(UUID id) const
    {
        static const T none {};
        const T* value = get(id);
        return value ? *value : none;
    }
    const T& at(std::string_view text) const
    {
        static const T none {};
        const T* value = get(text);
        return value ? *value : none;
    }

    size_t erase(UUID id)
    {
        if (const UUIDIndex* index = m_members.index()) {
            if (const int64_t position = index->find(id); position >= 0) {
                if (!m_members.clearBit(static_cast<size_t>(position)))
                    return 0;
                m_indexedValues[static_cast<size_t>(position)] = T {};
                return 1;
            }
        }
        const size_t slot = m_members.m_extra.find(id.value());
        if (slot == UUIDTable::Keys::kAbsent)
            return 0;
        if (slot == UUIDTable::Keys::kZero)
            m_zero = T {};
        m_members.m_extra.remove(slot, [&](size_t from, size_t to) { m_values[to] = std::move(m_values[from]); });
        return 1;
    }

    /// Calls `visit(UUID, const T&)` for every entry.
    template<typename Visit> void forEach(Visit&& visit) const
    {
        for (auto it = UUIDTable::KeyIterator(&m_members, 0), end = UUIDTable::KeyIterator(nullptr,
                  UUIDTable::KeyIterator::endOf(m_members));
             it != end; ++it)
            visit(*it, *get(*it));
    }

private:
    auto grower()
    {
        return [this](size_t capacity) {
            m_oldValues.swap(m_values);
            m_values.assign(capacity, T {});
        };
    }
    auto mover()
    {
        return [this](size_t from, size_t to) { m_values[to] = std::move(m_oldValues[from]); };
    }

    UUIDTable::Membership m_members;
    std::vector<T> m_indexedValues;
    std::vector<T> m_values;
    std::vector<T> m_oldValues;
    T m_zero {};
};

} // namespace Solvarin
