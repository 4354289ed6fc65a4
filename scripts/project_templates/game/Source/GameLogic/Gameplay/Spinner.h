#pragma once
// "@MODULE@.Spinner": a first component to start from. Add it to an entity in the inspector; in play
// it turns the entity about the world Y axis.

#include "SolvarinModule.h"

namespace @MODULE@ {

SVComponentDescriptor spinnerDescriptor();

} // namespace @MODULE@
