#pragma once

#include <cstdint>

struct SVEntityParametersService;
struct SVEntityParametersServiceV2;

namespace Solvarin {

class Component;
class Entity;
class Scene;

/// The blackboard of named parameters per module entity: float and entity values that components
/// publish through getters, and plain floats that modules write. A bound entry does not hold its
/// component: every read finds it again by instance id and refuses once it is gone or being removed.
/// Names: 1 to 96 of letters, digits, ".", "_", "-"; at most 64 per entity. Scene execution thread
/// only; the registry has no lock.
/// Defined in `ModuleEntityParameters.cpp`, `ModuleEntityParameterServices.cpp` beside this header.
namespace ModuleEntityParameters {

/// Float getters of a bound parameter: by component, or by component and parameter name.
using Getter = float (*)(const Component*);
using NamedGetter = float (*)(const Component*, const char* name);
/// Getter of an entity parameter; null names no entity.
using EntityGetter = Entity* (*)(const Component*);

/// Binds `name` on the component's entity to the component's getters (the named one is called when
/// set). False for a null or removed component, a bad name, no getter, off the scene thread, an
/// entity module code may not change or that is editor-only, a name another live component holds, or
/// a 65th name.
bool bindNamed(Component* component, const char* name, Getter getter, NamedGetter namedGetter);
/// `bindNamed` with only one of the getters.
bool bindFloat(Component* component, const char* name, Getter getter);
bool bindFloat(Component* component, const char* name, NamedGetter namedGetter);
/// Binds an entity parameter under the same rules.
bool bindEntity(Component* component, const char* name, EntityGetter getter);

/// The float value of `entity`'s parameter: from its live provider or as written. False (out 0) for
/// none, an entity parameter, a provider that is gone, a throwing getter or a value that is not finite.
bool read(Entity* entity, const char* name, float& out);
/// Stores a plain finite value under `name`; false for a bad name or value, a name a live component
/// binds, or a 65th name. A binding whose component is gone or being removed is replaced.
bool write(Entity* entity, const char* name, float value);
/// Removes a written name, or a binding whose component is gone; the entity's record goes with its
/// last name. False for a missing name or one a live component binds.
bool clear(Entity* entity, const char* name);
/// The module handle of the entity an entity parameter names now (0 for none). False for a missing
/// or float name, a provider that is gone, a throwing getter, or an entity module code may not change,
/// that is editor-only or lies outside `entity`'s scene.
bool readEntity(Entity* entity, const char* name, uint64_t& handle);

/// Drops every parameter of the module entity `handle`.
void forgetOwner(uint64_t handle);
/// Drops the parameters of every entity last bound or inserted in `scene`; nothing for null.
void forgetScene(Scene* scene);

/// "Solvarin.EntityParameters" version 1 and version 2 (entity parameters too).
const SVEntityParametersService* api();
const SVEntityParametersServiceV2* v2();

} // namespace ModuleEntityParameters
} // namespace Solvarin
