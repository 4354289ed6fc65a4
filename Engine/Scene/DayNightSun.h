#pragma once

#include "Core/Math/Vector3.h"

namespace Solvarin {

class Light;
class Scene;
struct SceneEnvironmentSettings;

/// Keeps `Light::s_MainLight` when it is an enabled directional light of an entity of this scene that is
/// active in the hierarchy; otherwise makes it the first such light in the scene's entity order (or null).
/// Returns it. A null scene leaves the global alone and returns null.
Light* SelectMainLight(Scene* scene);

/// The direction towards the sun of the day-night cycle at the environment's time of day (advanced by
/// `playTime` when the cycle is animated): on the horizon towards the azimuth at 6:00, overhead at 12:00.
Math::Vector3 DayNightSunDirection(const SceneEnvironmentSettings& environment, float playTime);

/// Turns the light's transform to look along -`sun` (up (0, 1, 0), or the forward axis when the sun stands
/// nearly overhead or underfoot), and records in `Light::sunPlacement` the rotation it replaced.
void AimLightAtSun(Light& light, const Math::Vector3& sun);

/// The unit direction in which the frame lights with `light`: away from the sun of the scene's time of day
/// (`DayNightSunDirection` at play time 0) for the scene's main light (as `SelectMainLight` would choose it,
/// without changing `Light::s_MainLight`) while the scene's environment runs the day-night cycle, else the
/// forward axis of the light's transform (straight down without one). A bake lights with the sun the frame
/// shows, also before any frame has aimed it.
Math::Vector3 FrameLightDirection(const Light& light);

} // namespace Solvarin
