#pragma once

#include "Modules/SDK/SolvarinModule.h"

#include "Core/Math/Finite.h"

#include <cmath>

namespace Solvarin {

/// True when every component of a module's vector record is finite.
inline bool finiteRecord(const SVVec3& v)
{
    return Math::finiteXyz(v);
}

/// True when a module's value is finite and within 1,000,000 either way, as the host takes record fields.
inline bool moduleFloat(float v)
{
    return std::isfinite(v) && std::fabs(v) <= 1000000.0f;
}

} // namespace Solvarin
