#pragma once

// Checks of the records and profiles an actor driver's callbacks hand the host, before anything of
// them reaches the creature. Each answers true when every rule of its record holds.

#include "Modules/SDK/SolvarinModule.h"

namespace Solvarin {

bool validGroundImpactProfile(const SVActorGroundImpactProfile& profile);

namespace Modules::Actors {

bool validSettings(const SVActorDriverSettings& settings);
bool validCombat(const SVActorCombatSettings& combat);
bool validPresentation(const SVActorPresentationProfile& profile);
bool validMotor(const SVActorMotorProfile& profile);
bool validMotionPolicy(const SVActorMotionPolicy& policy);
bool validContactRig(const SVActorContactRig& rig);
bool validEnvironmentContacts(const SVActorEnvironmentContacts& contacts);
bool validPlayable(const SVActorPlayableProfile& profile);

} // namespace Modules::Actors
} // namespace Solvarin
