#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

/// The hierarchy's drag, shared by every drop target of the panel. Idle: nothing dragged, not dragging,
/// no target.
struct HierarchyDragState {
    /// The entities of the current drag, in the order they are sent.
    std::vector<std::string> draggingUUIDs;
    /// A drag has started, or has entered one of the panel's targets.
    bool isDragging = false;
    /// The row that last accepted the drag; none over the free list area.
    std::optional<std::string> dropTargetUUID;

    bool isIdle() const { return draggingUUIDs.empty() && !isDragging && !dropTargetUUID; }
    void reset() { *this = HierarchyDragState {}; }
};

/// What one drop target does while a drag of the panel's type passes over it: a row (`targetUUID` its
/// entity) or the root zone of the free list area (`targetUUID` none). Main thread.
struct HierarchyDropDelegate {
    std::optional<std::string> targetUUID;
    /// Whether the current drag may be dropped here.
    std::function<bool()> canDrop;
    /// Carries the drop out; its result is the drop's success.
    std::function<bool()> performDropAction;
    HierarchyDragState* state = nullptr;

    /// Asked when a drag reaches the target; the other calls come only for a drag it validated.
    bool validateDrop() const { return canDrop(); }
    /// Marks the target when the drag may land on it; the drag counts as running either way.
    void dropEntered() const
    {
        if (canDrop())
            state->dropTargetUUID = targetUUID;
        state->isDragging = true;
    }
    /// Clears only this target's mark, so an exit that arrives after the next target's entry keeps it.
    void dropExited() const
    {
        if (state->dropTargetUUID == targetUUID)
            state->dropTargetUUID.reset();
    }
    /// Runs the action, then puts the drag back to idle.
    bool performDrop() const
    {
        const bool result = performDropAction();
        state->dropTargetUUID.reset();
        state->isDragging = false;
        state->draggingUUIDs.clear();
        return result;
    }
};

} // namespace Solvarin
