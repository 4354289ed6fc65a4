#pragma once

#include <cstdint>

namespace Solvarin::PhysicsBackend {

/// Handle of a body in one backend world: low 23 bits are the slot index, the high
/// 9 bits a sequence number that changes when a slot is reused, so stale ids are caught.
class BodyId {
public:
    static constexpr uint32_t IndexBits = 23;
    static constexpr uint32_t IndexMask = (1u << IndexBits) - 1u;
    static constexpr uint32_t InvalidValue = 0xFFFFFFFFu;

    constexpr BodyId() = default;
    constexpr explicit BodyId(uint32_t value)
        : m_value(value)
    {
    }
    constexpr BodyId(uint32_t index, uint32_t sequence)
        : m_value((sequence << IndexBits) | (index & IndexMask))
    {
    }

    constexpr uint32_t value() const { return m_value; }
    /// Slot index (the low 23 bits).
    constexpr uint32_t index() const { return m_value & IndexMask; }
    constexpr uint32_t sequence() const { return m_value >> IndexBits; }
    constexpr bool isValid() const { return m_value != InvalidValue; }

    friend constexpr bool operator==(BodyId a, BodyId b) { return a.m_value == b.m_value; }

private:
    uint32_t m_value = InvalidValue;
};

} // namespace Solvarin::PhysicsBackend
