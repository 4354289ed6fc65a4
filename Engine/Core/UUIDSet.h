#pragma once

#include "Core/UUID.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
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

/// Walks the UUID 0 first (when held), then the occupied slots.
class KeyIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = UUID;
    using difference_type = std::ptrdiff_t;
    using pointer = const UUID*;
    using reference = UUID;

    KeyIterator() = default;
    KeyIterator(const Slots* slots, size_t position) : m_slots(slots), m_position(position) { skip(); }

    UUID operator*() const { return m_position == 0 ? UUID(0) : UUID(m_slots->m_keys[m_position - 1]); }
    /// Slot index of the current key; `npos` for the UUID 0.
    size_t slot() const { return m_position == 0 ? static_cast<size_t>(-1) : m_position - 1; }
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

private:
    void skip()
    {
        if (!m_slots)
            return;
        if (m_position == 0 && !m_slots->m_hasZero)
            ++m_position;
        while (m_position > 0 && m_position <= m_slots->m_keys.size() && m_slots->m_keys[m_position - 1] == 0)
            ++m_position;
    }

    const Slots* m_slots = nullptr;
    size_t m_position = 0;
};

} // namespace UUIDTable

/// A set of UUIDs in one flat table: inserts and look-ups hash a 64-bit value and allocate nothing once
/// reserved. Canonical UUID texts are accepted wherever a UUID is, and name the same member.
class UUIDSet {
public:
    using iterator = UUIDTable::KeyIterator;
    using const_iterator = UUIDTable::KeyIterator;

    UUIDSet() = default;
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

    size_t size() const { return m_slots.size(); }
    bool empty() const { return size() == 0; }
    void clear() { m_slots.clear(); }
    void reserve(size_t count)
    {
        m_slots.reserve(count, [](size_t) {}, [](size_t, size_t) {});
    }

    /// True when `id` was not held yet.
    bool insert(UUID id)
    {
        if (id.value() == 0) {
            const bool added = !m_slots.m_hasZero;
            m_slots.m_hasZero = true;
            return added;
        }
        if (m_slots.m_size + 1 > m_slots.capacity() * 3 / 4)
            reserve(m_slots.m_size + 1 > 8 ? (m_slots.m_size + 1) * 2 : 16);
        const size_t slot = m_slots.probe(id.value());
        if (m_slots.m_keys[slot] != 0)
            return false;
        m_slots.m_keys[slot] = id.value();
        ++m_slots.m_size;
        return true;
    }
    /// A text that is not a canonical UUID is not stored.
    bool insert(std::string_view text)
    {
        UUID id(0);
        return UUIDTable::ParseCanonical(text, id) && insert(id);
    }

    bool contains(UUID id) const
    {
        if (id.value() == 0)
            return m_slots.m_hasZero;
        return m_slots.m_size != 0 && m_slots.m_keys[m_slots.probe(id.value())] != 0;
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
        if (id.value() == 0) {
            const bool held = m_slots.m_hasZero;
            m_slots.m_hasZero = false;
            return held ? 1 : 0;
        }
        if (m_slots.m_size == 0)
            return 0;
        const size_t slot = m_slots.probe(id.value());
        if (m_slots.m_keys[slot] == 0)
            return 0;
        m_slots.erase(slot, [](size_t, size_t) {});
        return 1;
    }
    size_t erase(std::string_view text)
    {
        UUID id(0);
        return UUIDTable::ParseCanonical(text, id) ? erase(id) : 0;
    }

    iterator begin() const { return iterator(&m_slots, 0); }
    iterator end() const { return iterator(nullptr, m_slots.capacity() + 1); }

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
    UUIDTable::Slots m_slots;
};

/// A map from UUID to `T` in one flat table, with the look-ups of `UUIDSet`.
template<typename T> class UUIDMap {
public:
    size_t size() const { return m_slots.size(); }
    bool empty() const { return size() == 0; }
    void clear()
    {
        m_slots.clear();
        std::fill(m_values.begin(), m_values.end(), T {});
        m_zero = T {};
    }
    void reserve(size_t count)
    {
        std::vector<T> old;
        m_slots.reserve(
            count,
            [&](size_t capacity) {
                old.swap(m_values);
                m_values.assign(capacity, T {});
            },
            [&](size_t from, size_t to) { m_values[to] = std::move(old[from]); });
    }

    /// The value of `id`, default-made when new.
    T& operator[](UUID id)
    {
        if (id.value() == 0) {
            m_slots.m_hasZero = true;
            return m_zero;
        }
        if (m_slots.m_size + 1 > m_slots.capacity() * 3 / 4)
            reserve(m_slots.m_size + 1 > 8 ? (m_slots.m_size + 1) * 2 : 16);
        const size_t slot = m_slots.probe(id.value());
        if (m_slots.m_keys[slot] == 0) {
            m_slots.m_keys[slot] = id.value();
            m_values[slot] = T {};
            ++m_slots.m_size;
        }
        return m_values[slot];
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
        if (id.value() == 0)
            return m_slots.m_hasZero ? &m_zero : nullptr;
        if (m_slots.m_size == 0)
            return nullptr;
        const size_t slot = m_slots.probe(id.value());
        return m_slots.m_keys[slot] != 0 ? &m_values[slot] : nullptr;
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
        if (id.value() == 0) {
            const bool held = m_slots.m_hasZero;
            m_slots.m_hasZero = false;
            m_zero = T {};
            return held ? 1 : 0;
        }
        if (m_slots.m_size == 0)
            return 0;
        const size_t slot = m_slots.probe(id.value());
        if (m_slots.m_keys[slot] == 0)
            return 0;
        m_slots.erase(slot, [&](size_t from, size_t to) { m_values[to] = std::move(m_values[from]); });
        return 1;
    }

    /// Calls `visit(UUID, const T&)` for every entry.
    template<typename Visit> void forEach(Visit&& visit) const
    {
        if (m_slots.m_hasZero)
            visit(UUID(0), m_zero);
        for (size_t slot = 0; slot < m_slots.capacity(); ++slot) {
            if (m_slots.m_keys[slot] != 0)
                visit(UUID(m_slots.m_keys[slot]), m_values[slot]);
        }
    }

private:
    UUIDTable::Slots m_slots;
    std::vector<T> m_values;
    T m_zero {};
};

} // namespace Solvarin
