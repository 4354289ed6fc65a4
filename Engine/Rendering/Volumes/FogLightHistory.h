#pragma once

#include "Core/Math/Vector3.h"

#include <unordered_map>

namespace Solvarin {

class Light;

/// What a volumetric light looked like in the frame that filled the fog history.
struct FogLightHistoryState {
    Math::Vector3 colorStrength;
    Math::Vector3 position;
    Math::Vector3 direction;
};

/// Keyed by the light, compared, never dereferenced.
using FogLightHistory = std::unordered_map<const Light*, FogLightHistoryState>;

} // namespace Solvarin
