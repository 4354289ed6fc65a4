#pragma once

#include "Baker/BakeDriver.h"
#include "Baker/SceneTrace.h"

#include <vector>

namespace Solvarin::Baker {

/// A ray the integrator cast, kept for replaying the same work elsewhere.
struct RecordedRay {
    TraceRay ray;
    /// A shadow ray (`occluded`) rather than a path ray (`intersect`).
    bool shadow = false;
};

struct IntegratorOptions {
    /// Worker threads; 0 takes the machine's.
    int threads = 0;
    /// When set, every ray is appended here (the bake then runs on one thread).
    std::vector<RecordedRay>* record = nullptr;
};

/// Path-traces every covered texel of the driver's atlas and hands the values over in 16 x 16 tiles. A
/// texel's value is the mean over `samples` paths, each drawn from its own stream of (texel seed, sample),
/// so the result does not depend on the thread count.
void integrate_lightmap(const BakeScene& scene, LightmapOutputDriver& driver, ProgressReporter& progress,
    const IntegratorOptions& options = {});

/// `integrate_lightmap` as the bake driver's integrator.
TexelIntegrator path_integrator(IntegratorOptions options = {});

} // namespace Solvarin::Baker
