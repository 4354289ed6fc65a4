#pragma once

#include <cstdint>

namespace Solvarin {

/// Interface of door-like components (module components implement it beside `Component`). The renderer's
/// portal visibility and door-hierarchy test ask it whether a passage is open. Scene execution thread only.
class NavigationDoor {
public:
    /// Bits of the `passageVisibility` word.
    static constexpr uint32_t kPassageOpen = 1u << 0;
    /// The answer overrides other doors of the same entity.
    static constexpr uint32_t kPassageDecisive = 1u << 8;
    /// The door reports a passage state at all; without it the door has no say.
    static constexpr uint32_t kPassageReportsState = 1u << 16;

    virtual ~NavigationDoor() = default;

    /// The passage word: `kPassageOpen`, `kPassageDecisive` and `kPassageReportsState` OR-ed together.
    virtual uint32_t passageVisibility() const = 0;
};

} // namespace Solvarin
