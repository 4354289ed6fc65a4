#pragma once

#include <cstdint>
#include <utility>

namespace Solvarin {

class Entity;

/// Interface of door-like components (module components implement it beside `Component`). The renderer's
/// portal visibility and door-hierarchy test ask it whether a passage is open; creature navigation asks
/// whether it can pass and asks it to open. Scene execution thread only.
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
    /// False for a component that implements the interface without being a door (a module component whose
    /// type has no doorway): it then has no say and makes no door hierarchy, whatever happens later.
    virtual bool actsAsDoor() const { return true; }

    /// The door takes part in navigation now. A door that only reports its passage word does not.
    virtual bool navigationAvailable() const { return false; }
    virtual bool navigationLocked() { return false; }
    virtual bool navigationFullyOpen() { return false; }
    /// 0 closed to 1 fully open.
    virtual float navigationOpenFraction() { return 0.0f; }
    /// The one or two entities of the door's moving leaves; each may be null.
    virtual std::pair<Entity*, Entity*> navigationLeaves() { return {nullptr, nullptr}; }
    /// Asks the door to open for `opener` (null for nobody in particular); true when the request is taken.
    virtual bool requestNavigationOpen([[maybe_unused]] Entity* opener) { return false; }
};

} // namespace Solvarin
