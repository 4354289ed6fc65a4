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
    MaterialPipelineMap pipelineCache;
    SurfaceVariantPipelineMap surfaceVariantPipelines;
    MaterialPipelineFailureMap pipelineFailures;
    /// Project pipelines built on the calling thread because no background job held them.
    uint64_t synchronousProjectCompiles = 0;
    /// The compile worker, started by the first job.
    std::unique_ptr<JobSystem> jobs;
    std::vector<std::weak_ptr<MaterialPipelineJob>> jobList;
    std::shared_ptr<GPU::SamplerState> projectCoverageSampler;
    std::array<std::shared_ptr<GPU::SamplerState>, 4> projectImageSamplers {};
};

} // namespace Solvarin
