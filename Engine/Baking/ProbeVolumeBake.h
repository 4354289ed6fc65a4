#pragma once

// Internal to the static bakes: the probe-volume pass shared by the probe
// bake and the lightmap bake. Engine queue.

#include "Baking/CyclesLightmapBaker.h"
#include "Baking/StaticLightingBakeInputs.h"
#include "Core/Math/Vector3.h"

#include <array>
#include <string>
#include <utility>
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

/// What a probe-volume bake hands the offline baker, worked out before any
/// baker job: the grid, its probes placed out of the geometry, the local
/// volumetric sample points and the reflection captures.
struct ProbeVolumePlan {
    std::array<int, 3> counts {};
    int samples = 0;
    Math::Vector3 boundsMin;
    Math::Vector3 boundsMax;
    float search = 0.0f;
    /// The probe data file; the probe jobs lie beside it.
    std::string payloadPath;
    std::vector<Math::Vector3> positions;
    std::vector<float> validity;
    /// Six free distances per probe.
    std::vector<float> freeDistances;
    /// Boxes of the local volumetric fields and, per box, its sample counts and first sample.
    std::vector<std::pair<Math::Vector3, Math::Vector3>> volumes;
    std::vector<std::array<uint32_t, 4>> volumeCounts;
    std::vector<Math::Vector3> volumetricPoints;
    float volumetricSpacing = 0.0f;
    std::string volumetricPath;
    int volumetricSamples = 0;
    /// Empty while the scene's local reflection probes are off.
    std::vector<CyclesLightmapBaker::ReflectionProbeCapture> captures;
};

/// Works out the probe-volume plan from `settings`. False when the probe
/// volume is off, has no bounds, its folder leads outside the project or the
/// volumetric field is too large (logged).
bool PlanProbeVolume(Scene* scene, const std::string& scenePath, const SceneSettings& settings, ProbeVolumePlan& plan);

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
