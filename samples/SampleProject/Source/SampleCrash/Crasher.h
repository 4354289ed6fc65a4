#pragma once
// "SampleCrash.Crasher": a component whose update writes through a null pointer.

#include "SolvarinModule.h"

namespace SampleCrash {

SVComponentDescriptor crasherDescriptor();

} // namespace SampleCrash
