#pragma once

struct SVComponentsService;
struct SVComponentLifetimesService;
struct SVComponentPoliciesService;
struct SVValue;

/// Module access to the module components of entities as components: find, add and list them by type
/// name, read their state, enable, disable and remove them, and read and write their registered
/// fields. Constant tables that live for the process; every slot answers only on the scene execution
/// thread and refuses silently with its outputs zeroed.
namespace Solvarin::ModuleComponents {

/// "Solvarin.Components" version 1. Engine code may call its slots directly. Finding takes a type's
/// name or its id; adding takes the id of a loaded type.
const SVComponentsService* api();
/// "Solvarin.ComponentLifetimes" version 1: lifetime flags of any component, built-in ones included.
const SVComponentLifetimesService* lifetimes();
/// "Solvarin.ComponentPolicies" version 3: the policy word registered for a module component's type.
const SVComponentPoliciesService* policies();

/// True when a field value may cross the boundary: a boolean of 0 or 1, any integer, a finite number
/// or vector, a text of at most 1 MiB, a valid entity or asset reference; never a record, an array or
/// an unknown kind. A null text fails every text kind.
bool valueValid(const SVValue& value);

} // namespace Solvarin::ModuleComponents
