#include "Scene/Components/HLODProxy.h"

namespace Solvarin {

namespace {

// An end within this margin of the start is treated as no range at all.
constexpr float kRangeEpsilon = 0.01f;

} // namespace

float HLODProxy::switchDistance() const
{
    return lodEnd > lodStart + kRangeEpsilon ? lodEnd : lodStart;
}

bool HLODProxy::showsAt(float distance) const
{
    return enabled && distance >= switchDistance();
}

} // namespace Solvarin
