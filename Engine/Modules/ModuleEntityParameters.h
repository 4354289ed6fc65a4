#pragma once

#include <cstdint>

namespace Solvarin {

class Component;
class Entity;

/// The blackboard of named float parameters per module entity that components publish. Scene
/// execution thread only.
namespace ModuleEntityParameters {

/// Float getters of a bound parameter: by component, or by component and parameter name.
using Getter = float (*)(const Component*);
using NamedGetter = float (*)(const Component*, const char* name);

/// Binds `name` on the component's entity to the component's getters. False for a null or removed
/// component, a bad name (1 to 96 of letters, digits, ".", "_", "-"), no getter, off the scene
/// thread, an entity module code may not change, a name another live component holds, or a 65th name.
bool bindNamed(Component* component, const char* name, Getter getter, NamedGetter namedGetter);
/// The value of a bound parameter of `entity` from its live provider; false when there is none.
bool read(Entity* entity, const char* name, float& out);
/// Drops every parameter of the module entity `handle`.
void forgetOwner(uint64_t handle);

} // namespace ModuleEntityParameters
} // namespace Solvarin
