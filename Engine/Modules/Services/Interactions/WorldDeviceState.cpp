/*
 * Holds one shared record of which targets are requested, open and in quick use, and raises a
 * revision with each write so that a reader comparing numbers notices it. The three setters count
 * every call, even one that stores the same target again, while releasing a target counts only
 * when something was cleared.
 */
#include "Modules/Services/Interactions/WorldDeviceState.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Component.h"

namespace Solvarin {

WorldDeviceState::State& WorldDeviceState::state()
{
    static State current;
    return current;
}

void WorldDeviceState::requestDevice(Target target)
{
    state().requested = target;
    ++state().revision;
}

void WorldDeviceState::setOpenDevice(Target target)
{
    state().open = target;
    ++state().revision;
}

void WorldDeviceState::setQuickUse(Target target)
{
    state().quickUse = target;
    ++state().revision;
}

void WorldDeviceState::release(uint64_t entity, uint64_t component)
{
    State& current = state();
    const Target target {entity, component};
    bool changed = false;
    // A request not yet opened is only withdrawn; the open device stays.
    if (!current.requested.empty() && current.requested == target) {
        current.requested = {};
        changed = true;
    } else if (!current.open.empty() && current.open == target) {
        current.open = {};
        changed = true;
    }
    if (component != 0 && current.quickUse == target) {
        current.quickUse = {};
        changed = true;
    }
    if (changed)
        ++current.revision;
}

void WorldDeviceState::release(const Component& component)
{
    const State& current = state();
    if (!component.getEntity()
        || (current.requested.empty() && current.open.empty() && current.quickUse.empty()))
        return;
    release(handleFor(component.getEntity()), component.getInstanceId());
}

// Empties the targets but carries the counter on: a reset at revision 7 leaves revision 8.
// Restarting at 0 could repeat a number the reader has already seen and hide the change.
void WorldDeviceState::reset()
{
    const uint64_t revision = state().revision;
    state() = {};
    state().revision = revision + 1;
}

} // namespace Solvarin
