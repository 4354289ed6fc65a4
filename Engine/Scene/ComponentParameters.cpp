/*
 * Holds one process-wide binder in an atomic pointer and forwards float bindings to it, answering
 * false while none is installed.
 */
#include "Scene/ComponentParameters.h"

#include <atomic>

namespace Solvarin::ComponentParameters {

namespace {

std::atomic<Binder> s_binder {nullptr};

} // namespace

void installBinder(Binder binder)
{
    s_binder.store(binder);
}

bool bindFloat(Component* component, const char* name, Getter getter)
{
    const Binder binder = s_binder.load();
    return binder && binder(component, name, getter);
}

} // namespace Solvarin::ComponentParameters
