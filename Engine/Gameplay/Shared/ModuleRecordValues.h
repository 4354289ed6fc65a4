#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include <cmath>

namespace Solvarin {

/// True when every component of a module's vector record is finite.
inline bool finiteRecord(const SVVec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace Solvarin
