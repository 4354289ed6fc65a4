#pragma once

// The built-in records a creature uses when its module supplies none: the motor profiles, the contact rig
// and the environment contacts.

#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"

namespace Solvarin {

namespace LegacyActorMotor {

enum class Kind { Humanoid, Heavy };

/// `Humanoid` (flags 32: sole offset from the mesh bounds) or `Heavy` (flags 31); otherwise equal.
const SVActorMotorProfile& profile(Kind kind);

} // namespace LegacyActorMotor

namespace LegacyActorContactRig {

/// The rig of every creature without one.
const SVActorContactRig& profile();
/// The environment contacts of every creature without them.
const SVActorEnvironmentContacts& environment();

} // namespace LegacyActorContactRig

namespace LegacyActorGroundImpact {

/// The landing and footstep tuning of every creature without one: a plain landing {intensity 0.6, quiet
/// 0.25 s, noise 6 of kind 2}, an attack landing {1.0, 0.35 s, 9, kind 2}, footsteps noise 3 of kind 2.
const SVActorGroundImpactProfile& profile();

} // namespace LegacyActorGroundImpact

/// The two arm chains of a rig's contact groups: each group's six names taken in pairs as the upper arm,
/// forearm and hand candidates; null names are skipped.
SkinnedMeshRenderer::AttackChains attackContactChains(const SVActorContactRig& rig);

} // namespace Solvarin
