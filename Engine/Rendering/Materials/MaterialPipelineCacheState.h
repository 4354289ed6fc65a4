#pragma once

// What the material pipeline cache, its background jobs and the project samplers keep
// (Rendering/Materials/MaterialPipelineCache.cpp, MaterialPipelineJobs.cpp).
#include "Core/JobSystem.h"
#include "Rendering/Materials/MaterialPipelineCache.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Solvarin {

namespace GPU {
class SamplerState;
}

struct MaterialPipelineJob;

/// The cached main-pass pipelines and failures, the compile worker with its jobs and the samplers of
/// project materials.
struct MaterialPipelineCacheState {
    /// Main-pass pipelines by key, their surface variants, and the project keys that failed.
    MaterialPipelineMap pipelineCache;
    SurfaceVariantPipelineMap surfaceVariantPipelines;
    MaterialPipelineFailureMap pipelineFailures;
    /// Project pipelines built on the calling thread because no background job held them.
    uint64_t synchronousProjectCompiles = 0;
    /// The compile worker, started by the first job.
    std::unique_ptr<JobSystem> jobs;
    /// The jobs handed out (destroyed ones count until the next publish).
    std::vector<std::weak_ptr<MaterialPipelineJob>> jobList;
    /// Made on first request: the cutout coverage sampler and the four image sampler kinds.
    std::shared_ptr<GPU::SamplerState> projectCoverageSampler;
    std::array<std::shared_ptr<GPU::SamplerState>, 4> projectImageSamplers {};
};

} // namespace Solvarin
