#pragma once
// "SampleGame.Hands": the player's empty hands, a component type and the first-person equipment
// policy service of the same name.

#include "SolvarinModule.h"

#include <cstdint>

namespace SampleGame {

/// The component type; while one lives the policy answers.
SVComponentDescriptor handsDescriptor();
/// The policy's capability table of `version` (4 to 9, 11 or 13) as a project service.
SVProjectServiceDescriptor handsService(uint32_t version);

} // namespace SampleGame
