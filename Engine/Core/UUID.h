#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Solvarin {

/// 64-bit identifier of entities, scenes and assets. The text form is always
/// 16 lower-case hexadecimal digits.
class UUID {
public:
    /// Draws a new random value. Not synchronised: call from one thread at a
    /// time (the scene execution thread).
    UUID();
    /// Wraps a given value; 0 is allowed.
    constexpr explicit UUID(uint64_t value) : m_value(value) {}

    constexpr uint64_t value() const { return m_value; }
    constexpr operator uint64_t() const { return m_value; }

    /// Exactly 16 lower-case hex digits, most significant first.
    std::string toString() const;

    /// Parses an optional "0x"/"0X" prefix and 1 to 16 hex digits of either
    /// case. Returns false and leaves `out` untouched on anything else.
    static bool TryParse(std::string_view text, UUID& out);

    friend constexpr bool operator==(UUID a, UUID b) { return a.m_value == b.m_value; }

private:
    uint64_t m_value;
};

} // namespace Solvarin

template <>
struct std::hash<Solvarin::UUID> {
    size_t operator()(Solvarin::UUID id) const noexcept { return static_cast<size_t>(id.value()); }
};
