#pragma once

// Internal to the static probe bake: placement of reflection captures and
// light probes out of nearby geometry, and the reflection-capture manifest.

#include "Baking/CyclesLightmapBaker.h"
#include "Core/Math/Vector3.h"

#include <string>
#include <vector>

namespace Solvarin {

class Scene;
struct SceneStaticLightingSettings;

/// `position` clamped into the box and pushed out of geometry by up to four
/// moves of six axis rays and a sphere overlap against the scene's physics
/// world. `validity` gets how open the point is, 0.024 to 1 (1 without a world).
Math::Vector3 RelocateProbePosition(const Scene* scene, const Math::Vector3& position,
    const Math::Vector3& boundsMin, const Math::Vector3& boundsMax, float clearance, float searchDistance,
    float& validity);

/// The reflection captures of the scene's visibility cells (1 to 3 per cell,
/// at most 64), or one global capture for the probe volume's box when no cell
/// gives one; empty when `localReflectionProbes` is off.
std::vector<CyclesLightmapBaker::ReflectionProbeCapture> BuildReflectionProbeCaptures(const Scene* scene,
    const SceneStaticLightingSettings& settings, const Math::Vector3& boundsMin, const Math::Vector3& boundsMax);

/// "<folder>/<stem without _probes>_reflection_probes.json" beside the probe data.
std::string BuildReflectionProbeManifestPath(const std::string& probeDataPath);

/// Publishes the manifest atomically (sorted keys, two-space indentation,
/// shortest round-trip numbers). False for an empty or mismatched list, a
/// folder that cannot be made or a failed write; an existing manifest then stays.
bool WriteReflectionProbeManifest(const std::string& manifestPath,
    const std::vector<CyclesLightmapBaker::ReflectionProbeCapture>& captures, const std::vector<std::string>& sources,
    uint32_t faceResolution);

} // namespace Solvarin
