#pragma once

#include <cstdint>

struct SVComponentActionsService;
struct SVComponentActorActionsService;
struct SVComponentHandle;

/// Module access to the named actions of other entities' module components. Scene execution thread
/// only; every refusal answers 0 with the out-record zeroed.
/// Defined in `ModuleActionServices.cpp` beside this header.
namespace Solvarin::Modules::Interactions {

/// "Solvarin.ComponentActions" version 1; a constant table that lives for the process.
const SVComponentActionsService* actionsApi();
/// Version 2: version 1's slots with native actions.
const SVComponentActionsService* nativeApi();
/// Version 3 (`SVComponentActionArgumentsService`): version 2 plus an invoke with an actor.
const void* argumentApi();
/// "Solvarin.ComponentActions" version 4 (native and actor actions included).
const SVComponentActorActionsService* actorApi();

/// Finds the single component of `target` that offers `name` and writes {target, its id}. 0 when the
/// owner or target may not be changed by module code, is editor-only, lies in another scene, for a bad
/// name or a null out, and when none or more than one offers it. With `actorActions` a declared actor
/// action offers the name too; with `native` a live native action does, which is ambiguous beside a
/// module component offering the same name.
int32_t bindAction(uint64_t owner, uint64_t target, const char* name, SVComponentHandle* out, bool native,
    bool actorActions);

/// Runs the named action of that component inside an iteration of its scene (entities created or
/// destroyed by the action are settled when the outermost one returns); the action's answer, 1 or
/// 0. 0 for the refusals of `bindAction`, a component that is gone, and re-entry on a component
/// whose action is running on this thread. With `actorActions` the component's actor action of that
/// name runs, for `actor`, when it declares one; a module component action runs only for actor 0. A
/// non-zero actor must pass the owner's tests and lie in its scene. With `native` the native action
/// bound by that component runs (an actor only reaches one bound with an argument); at most 64 native
/// actions nest on a thread and none re-enters its component, and one that throws or answers neither
/// 0 nor 1 disables its component.
int32_t invokeAction(uint64_t owner, const SVComponentHandle& component, const char* name, bool native,
    uint64_t actor, bool actorActions);

/// "Solvarin.ComponentActions" version 1 or 2; null for any other version.
const SVComponentActionsService* versionedActionsApi(uint32_t version);
/// "Solvarin.ComponentActions" version 3 (`SVComponentActionArgumentsService`) or 4
/// (`SVComponentActorActionsService`); null for any other version.
const void* actorActions(uint32_t version);

} // namespace Solvarin::Modules::Interactions
