#pragma once
// "SampleGame.Pistol": the first-person equipment policy of a player holding a pistol, and its component.

#include "SolvarinModule.h"

namespace SampleGame {

/// The component type; while one lives the policy answers.
SVComponentDescriptor pistolDescriptor();
/// The policy's capability table of `version` (3, 8, 9, 10, 16, 17, 18 or 20) as a project service.
SVProjectServiceDescriptor pistolService(uint32_t version);

} // namespace SampleGame
