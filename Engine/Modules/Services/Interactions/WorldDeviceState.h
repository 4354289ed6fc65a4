#pragma once

#include <cstdint>

namespace Solvarin {

class Component;

/// What the runtime UI shows of module components: the world device it was asked to open, the one it has
/// open and the component the quick-use item panel targets. Game components close what names them when they
/// fault, are disabled or go away; the UI reads the state each frame and follows it. Scene execution thread.
class WorldDeviceState {
public:
    /// A module component: its entity's module handle and its instance id; zero is none.
    struct Target {
        uint64_t entity = 0;
        uint64_t component = 0;
        bool empty() const { return entity == 0 && component == 0; }
        bool operator==(const Target&) const = default;
    };

    static Target requestedDevice() { return state().requested; }
    static Target openDevice() { return state().open; }
    static Target quickUse() { return state().quickUse; }
    /// Rises with every change, so the UI notices a close it did not make.
    static uint64_t revision() { return state().revision; }

    /// Written by the runtime UI.
    static void requestDevice(Target target);
    static void setOpenDevice(Target target);
    static void setQuickUse(Target target);

    /// The component (entity, component) stops showing: a pending device request naming it is cleared, else
    /// an open device that is it is closed; a quick-use panel targeting it closes (not for component id 0).
    static void release(uint64_t entity, uint64_t component);
    /// `release` for a component on its entity; nothing without an entity, and no handle is issued while the
    /// UI shows nothing.
    static void release(const Component& component);
    /// Forgets everything (a project closes).
    static void reset();

private:
    struct State {
        Target requested;
        Target open;
        Target quickUse;
        uint64_t revision = 0;
    };
    static State& state();
};

} // namespace Solvarin
