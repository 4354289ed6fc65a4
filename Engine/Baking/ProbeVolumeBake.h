#pragma once

// Internal to the static bakes: the probe-volume pass shared by the probe
// bake and the lightmap bake. Engine queue.

#include "Baking/StaticLightingBakeInputs.h"
#include "Core/Math/Vector3.h"

#include <string>
#include <vector>

namespace Solvarin {

class Scene;
struct SceneSettings;

/// Probe payload format.
inline constexpr uint32_t kProbePayloadVersion = 4;
inline constexpr uint32_t kProbeRecordBytes = 240;

/// Rebuilds the physics world's queued bodies and moves edit-mode bodies to
/// their entities, so that a bake right after a load sees the scene's colliders.
void PrepareBakePhysics(Scene* scene);

/// Bakes the scene's probe volume from `settings` (a copy the caller made):
/// the probe grid and the local volumetric samples through the offline baker,
/// the reflection captures and their manifest when asked for, then publishes
/// the "SPRB" payload and records the results in the scene's settings. False,
/// with the scene's settings unchanged, at the first failure. `lights` and
/// `surfaces` are passed along unread.
bool BakeProbeVolume(Scene* scene, const std::string& scenePath, const SceneSettings& settings,
    const std::vector<BakedDirectLight>& lights = {}, const std::vector<EmissiveTriangleSurface>& surfaces = {});

/// The probe data file of a scene: the confined output folder and
/// "<sanitised stem>_probes.bin"; empty (logged) when the folder leads
/// outside the project.
std::string BuildProbePayloadPath(const Scene& scene, const std::string& scenePath, const std::string& outputDirectory);

} // namespace Solvarin
