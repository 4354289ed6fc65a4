#pragma once

#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Materials/MaterialPipelineCache.h"
#include "Rendering/RendererFrameState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

namespace GPU {
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
} // namespace GPU

class JobSystem;
class Material;
class Renderer;
class Scene;
struct MaterialPipelineJob;

/// The renderer's main-pass material pipelines: the cache of built pipelines and their surface variants,
/// the cached failures of project keys, the background compile jobs of project shaders and the samplers
/// project materials bind (MaterialPipelines.cpp). Builds with the renderer's device and shader library.
/// Owned by the `Renderer`; engine thread only (the compile worker touches only its jobs).
class MaterialPipelines {
public:
    explicit MaterialPipelines(Renderer& renderer);
    /// Joins the compile worker.
    ~MaterialPipelines();
    MaterialPipelines(const MaterialPipelines&) = delete;
    MaterialPipelines& operator=(const MaterialPipelines&) = delete;

    // Cache (MaterialPipelines.cpp).
    /// The main-pass pipeline for the key (project keys normalised first), built and cached on first use;
    /// null when it cannot be built. Borrowed: valid until `clearPipelineCache` or an eviction. A failed
    /// project key stays failed until `clearPipelineCache`. Engine thread.
    GPU::RenderPipelineState* getPipelineState(const PipelineStateKey& key);
    /// The same as the cache's shared reference (empty when it cannot be built).
    const GPU::Ref<GPU::RenderPipelineState>& getPipelineStateRef(const PipelineStateKey& key);
    /// The pipeline of a built-in main-pass key in surface variant `variant` (see `MainPassSurfaceVariant`),
    /// built and cached on first use. Variant 0, a project key, or a variant that cannot be built give
    /// `getPipelineStateRef(key)`. Engine thread.
    const GPU::Ref<GPU::RenderPipelineState>& getMainPassPipelineRef(
        const PipelineStateKey& key, uint32_t variant);
    /// Records a built pipeline, or the failure of a project key; nothing when the key is cached already.
    void cachePipeline(const PipelineStateKey& key, const GPU::Ref<GPU::RenderPipelineState>& pipeline,
        uint32_t status, const std::string& message);
    /// Drops every cached material and prepass pipeline and every cached failure, and forgets the warm-up
    /// signature so the next frame warms up again; running jobs go on.
    void clearPipelineCache();
    /// The cached pipelines and the cached failures of project keys.
    const MaterialPipelineMap& pipelineCache() const { return m_pipelineCache; }
    const MaterialPipelineFailureMap& pipelineFailures() const { return m_pipelineFailures; }
    /// Project pipelines built on the calling thread because no background job held them.
    uint64_t getSynchronousProjectCompiles() const { return m_synchronousProjectCompiles; }
    /// Main-pass pipelines and surface variants built on the engine thread so far, failed builds included.
    uint64_t builtPipelineCount() const { return m_builtPipelines; }
    /// The surface variants built so far by key and bits (an empty reference: one that could not be built).
    const SurfaceVariantPipelineMap& surfaceVariantPipelines() const { return m_surfaceVariantPipelines; }
    /// What the last pipeline warm-up ran for (Frame/PipelineWarmup.cpp); `clearPipelineCache` forgets it.
    PipelineWarmupSignature& warmupSignature() { return m_warmupSignature; }

    // Background jobs.
    /// Rises at every shutdown; jobs of an older generation are ignored.
    uint64_t getPipelineGeneration() const { return m_generation; }
    /// Starts compiling the material's project shader variants on the background worker; empty when
    /// refused (nothing logged). Variants already cached finish at once.
    std::shared_ptr<MaterialPipelineJob> request(
        Scene* scene, const std::shared_ptr<Material>& material, const SVMaterialPipelineRequest& request);
    /// Publishes finished variants and copies the job's progress into `info`; false with `info` all zero
    /// for an empty, cancelled or foreign job or before `initialize`.
    bool poll(const std::shared_ptr<MaterialPipelineJob>& job, SVMaterialPipelineInfo* info);
    /// Marks the job cancelled; the worker stops at its next variant.
    void cancel(const std::shared_ptr<MaterialPipelineJob>& job);
    /// Moves newly finished job variants into the pipeline cache and forgets destroyed jobs.
    void publish();
    /// Jobs tracked now (destroyed ones count until the next publish).
    size_t jobCount() const { return m_jobList.size(); }

    // Project materials.
    /// True when the material's project shader yields a main-pass pipeline for that mesh kind (built now
    /// when no cache or job holds it).
    bool prepareProjectMaterial(
        Scene* scene, const std::shared_ptr<Material>& material, bool skinned, bool instanced);
    /// The sampler the depth-only passes alpha-test cutout project materials with; made on first call, null
    /// without a device.
    GPU::SamplerState* projectCoverageSampler();
    /// The same sampler as a shared reference, for encoders; null without a device.
    const std::shared_ptr<GPU::SamplerState>& projectCoverageSamplerRef();
    /// The sampler of a project image's sampler kind: 0 and 1 linear, 2 and 3 nearest, odd kinds repeat,
    /// even kinds clamp to edge, all with linear mip filtering. Made on first call and kept; null without a
    /// device or for a kind above 3.
    const std::shared_ptr<GPU::SamplerState>& projectImageSampler(uint32_t kind);
    /// Binds the 32-byte coverage block (fragment bytes 28), the coverage texture at `textureIndex` and,
    /// for a cutout project material, the coverage sampler at 0. False only when that sampler cannot be made.
    bool bindProjectCoverage(
        GPU::RenderCommandEncoder& encoder, const std::shared_ptr<Material>& material, uint32_t textureIndex);

    // Shutdown steps.
    /// Cancels every job, moves to the next generation and joins the compile worker.
    void stopJobs();
    /// Drops the project samplers, then everything `clearPipelineCache` drops.
    void release();

private:
    /// A finished variant for the key from a live job of this renderer, or nothing.
    std::optional<MaterialPipelineBuild> takeFinishedJobVariant(const PipelineStateKey& key);

    Renderer& m_renderer;
    /// Main-pass pipelines by key, their surface variants, and the project keys that failed.
    MaterialPipelineMap m_pipelineCache;
    SurfaceVariantPipelineMap m_surfaceVariantPipelines;
    MaterialPipelineFailureMap m_pipelineFailures;
    uint64_t m_synchronousProjectCompiles = 0;
    uint64_t m_builtPipelines = 0;
    /// The compile worker, started by the first job.
    std::unique_ptr<JobSystem> m_jobs;
    /// The jobs handed out (destroyed ones count until the next publish).
    std::vector<std::weak_ptr<MaterialPipelineJob>> m_jobList;
    /// Made on first request: the cutout coverage sampler and the four image sampler kinds.
    std::shared_ptr<GPU::SamplerState> m_projectCoverageSampler;
    std::array<std::shared_ptr<GPU::SamplerState>, 4> m_projectImageSamplers {};
    uint64_t m_generation = 1;
    PipelineWarmupSignature m_warmupSignature;
};

} // namespace Solvarin
