#pragma once

namespace Solvarin {
class Entity;
}

/// The refresh of `FirstPersonViewBinding`, installed as this code loads: the gameplay floor's
/// first-person controller cannot see module components, so the module floor re-reads their settings.
namespace Solvarin::Modules::Views {

/// Re-reads the entity's first-person view owner, then its locomotion owner, into its first-person
/// controller; a refusal faults that owner ("Cannot apply first-person view settings", "Cannot apply
/// first-person locomotion settings"). Installed as the controller's `FirstPersonViewBinding`.
void refreshFirstPersonView(Entity* entity);

} // namespace Solvarin::Modules::Views
