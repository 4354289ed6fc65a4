#pragma once

namespace Solvarin {

class Component;

/// How built-in components publish a float parameter on their entity for game modules to read. The
/// blackboard lives in the module floor, which installs the binder; without it nothing binds.
namespace ComponentParameters {

using Getter = float (*)(const Component*);
using Binder = bool (*)(Component* component, const char* name, Getter getter);

/// Installs the binder (null removes it). Done once by the module host as the library loads.
void installBinder(Binder binder);
/// Binds `name` on the component's entity to `getter`; false without a binder or when it refuses.
bool bindFloat(Component* component, const char* name, Getter getter);

} // namespace ComponentParameters
} // namespace Solvarin
